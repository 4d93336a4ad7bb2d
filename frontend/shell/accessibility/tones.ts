// Feedback tones synthesised on one audio context for the whole page.

type AudioContextCtor = new () => AudioContext;

let sharedContext: AudioContext | null = null;
let contextUnavailable = false;

function audioContext(): AudioContext | null {
  if (sharedContext) return sharedContext;
  if (contextUnavailable) return null;
  try {
    const w = window as Window & {
      AudioContext?: AudioContextCtor;
      webkitAudioContext?: AudioContextCtor;
    };
    const Ctor = w.AudioContext ?? w.webkitAudioContext;
    if (!Ctor) {
      contextUnavailable = true;
      return null;
    }
    sharedContext = new Ctor();
    return sharedContext;
  } catch {
    contextUnavailable = true;
    return null;
  }
}

/** Forgets the page's audio context (tests install a new stand-in per case). */
export function resetAudioForTests(): void {
  sharedContext = null;
  contextUnavailable = false;
}

export function playFeedbackTone(frequency: number, durationMs: number, peakGain: number): void {
  const ctx = audioContext();
  if (!ctx) return;
  try {
    if (ctx.state === "suspended") {
      // resume() may never settle without a user gesture; the tone is scheduled regardless.
      void Promise.resolve(ctx.resume()).catch(() => {});
    }
    const t = ctx.currentTime;
    const end = t + durationMs / 1000;
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.type = "sine";
    osc.frequency.setValueAtTime(frequency, t);
    gain.gain.setValueAtTime(0, t);
    gain.gain.linearRampToValueAtTime(peakGain, t + 0.005);
    gain.gain.exponentialRampToValueAtTime(0.0001, end);
    osc.connect(gain);
    gain.connect(ctx.destination);
    osc.start(t);
    osc.stop(end + 0.02);
  } catch {
    // No audio: tones are skipped silently.
  }
}

export function playClickTone(): void {
  playFeedbackTone(880, 80, 0.15);
}

export function playSuccessTone(): void {
  playFeedbackTone(1000, 90, 0.18);
  setTimeout(() => playFeedbackTone(1400, 110, 0.18), 90);
}

export function playErrorTone(): void {
  playFeedbackTone(220, 180, 0.2);
}

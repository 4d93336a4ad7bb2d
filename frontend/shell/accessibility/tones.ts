// Feedback tones synthesised on one audio context for the whole page.
//
// A running context keeps the engine's audio output open and rendering silence,
// so the context is suspended once no tone has played for a moment and resumed
// for the next one.

type AudioContextCtor = new () => AudioContext;

/** How long the output stays open after the last tone, so a run of taps does not reopen it per tap. */
export const TONE_IDLE_SUSPEND_MS = 1000;

let sharedContext: AudioContext | null = null;
let contextUnavailable = false;
// Tones started and not yet ended, and whether a suspend was asked since the last resume: a
// context being suspended still reads "running", and a tone then needs a resume all the same.
let sounding = 0;
let suspendAsked = false;
let suspendTimer: ReturnType<typeof setTimeout> | null = null;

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
  sounding = 0;
  suspendAsked = false;
  if (suspendTimer) clearTimeout(suspendTimer);
  suspendTimer = null;
}

function wake(ctx: AudioContext): void {
  if (suspendTimer) clearTimeout(suspendTimer);
  suspendTimer = null;
  if (ctx.state === "suspended" || suspendAsked) {
    suspendAsked = false;
    // The context's clock stands still until it runs again, so a tone scheduled now plays
    // once the resume lands; resume() may never settle, which leaves the tone unplayed but
    // breaks nothing.
    void Promise.resolve(ctx.resume()).catch(() => {});
  }
}

function toneEnded(ctx: AudioContext): void {
  sounding = Math.max(0, sounding - 1);
  if (sounding > 0 || suspendTimer) return;
  suspendTimer = setTimeout(() => {
    suspendTimer = null;
    if (sounding > 0 || ctx.state === "closed") return;
    suspendAsked = true;
    void Promise.resolve(ctx.suspend()).catch(() => {});
  }, TONE_IDLE_SUSPEND_MS);
}

export function playFeedbackTone(frequency: number, durationMs: number, peakGain: number): void {
  const ctx = audioContext();
  if (!ctx) return;
  try {
    wake(ctx);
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
    osc.onended = () => {
      osc.disconnect();
      gain.disconnect();
      toneEnded(ctx);
    };
    osc.start(t);
    osc.stop(end + 0.02);
    sounding += 1;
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

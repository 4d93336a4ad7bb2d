// Speaks one utterance at a time through the web view's speech synthesis.
//
// WebKitGTK's engine leaves the second utterance of a process pending forever
// unless the engine is cancelled and given a short pause before every speak().
// Each utterance also gets a time-out, so that an utterance whose end is never
// reported cannot hold up the ones behind it.

import type { LanguageCode } from "../i18n";

export const SPEECH_LOCALES: Record<LanguageCode, string> = {
  ko: "ko-KR",
  en: "en-US",
  zh: "zh-CN",
  ja: "ja-JP",
};

export const DEFAULT_SPEECH_VOLUME = 0.9;
export const DEFAULT_SPEECH_RATE = 1;
export const MIN_SPEECH_RATE = 0.7;
export const MAX_SPEECH_RATE = 1.4;

export const SPEECH_SETTLE_MS = 100;

export function speechLocale(lang: string): string {
  return (SPEECH_LOCALES as Record<string, string>)[lang] ?? "en-US";
}

export function clampVolume(volume: number): number {
  if (!Number.isFinite(volume)) return DEFAULT_SPEECH_VOLUME;
  return Math.min(1, Math.max(0, volume));
}

export function clampRate(rate: number): number {
  if (!Number.isFinite(rate)) return DEFAULT_SPEECH_RATE;
  return Math.min(MAX_SPEECH_RATE, Math.max(MIN_SPEECH_RATE, rate));
}

/** Longest time an utterance may take before the queue moves on without it. */
export function utteranceTimeoutMs(text: string, rate = DEFAULT_SPEECH_RATE): number {
  return Math.min(45_000, Math.round((3000 + text.length * 250) / clampRate(rate)));
}

export interface VoiceLike {
  lang: string;
  name?: string;
}

/** The first voice of the exact locale, else the first of the language; none while no voice is known. */
export function pickVoice<V extends VoiceLike>(voices: readonly V[], lang: string): V | null {
  if (voices.length === 0) return null;
  const locale = speechLocale(lang).toLowerCase();
  const exact = voices.find((v) => (v.lang ?? "").toLowerCase() === locale);
  if (exact) return exact;
  const code = lang.toLowerCase().slice(0, 2);
  return voices.find((v) => (v.lang ?? "").toLowerCase().startsWith(code)) ?? null;
}

export interface UtteranceLike {
  text: string;
  lang: string;
  volume: number;
  rate: number;
  pitch: number;
  voice: unknown;
  onend: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
}

export interface SynthLike {
  speak(u: UtteranceLike): void;
  cancel(): void;
}

export interface SpeechItem {
  text: string;
  locale: string;
  voice: unknown | null;
  volume: number;
  rate: number;
}

export class SpeechQueue {
  private queue: SpeechItem[] = [];
  private current: UtteranceLike | null = null;
  private busy = false;
  private settleTimer: ReturnType<typeof setTimeout> | null = null;
  private limitTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly synth: SynthLike,
    private readonly makeUtterance: (text: string) => UtteranceLike,
    private readonly settleMs = SPEECH_SETTLE_MS,
  ) {}

  enqueue(item: SpeechItem, interrupt: boolean): void {
    if (interrupt) {
      this.halt();
      this.queue = [item];
    } else {
      this.queue.push(item);
    }
    this.pump();
  }

  /** Silences everything now and forgets what was queued. */
  stop(): void {
    this.halt();
    this.queue = [];
  }

  private halt(): void {
    if (this.settleTimer) clearTimeout(this.settleTimer);
    if (this.limitTimer) clearTimeout(this.limitTimer);
    this.settleTimer = null;
    this.limitTimer = null;
    this.current = null;
    this.busy = false;
    this.cancelEngine();
  }

  private cancelEngine(): void {
    try {
      this.synth.cancel();
    } catch {
      // An engine that refuses to cancel has nothing to cancel.
    }
  }

  private pump(): void {
    if (this.busy) return;
    const item = this.queue.shift();
    if (!item) return;
    this.busy = true;
    this.cancelEngine();
    this.settleTimer = setTimeout(() => {
      this.settleTimer = null;
      this.start(item);
    }, this.settleMs);
  }

  private start(item: SpeechItem): void {
    let u: UtteranceLike;
    try {
      u = this.makeUtterance(item.text);
      u.lang = item.locale;
      u.volume = item.volume;
      u.rate = item.rate;
      u.pitch = 1;
      if (item.voice) u.voice = item.voice;
    } catch {
      this.busy = false;
      this.pump();
      return;
    }
    const finish = () => {
      if (this.current !== u) return;
      if (this.limitTimer) clearTimeout(this.limitTimer);
      this.limitTimer = null;
      this.current = null;
      this.busy = false;
      this.pump();
    };
    u.onend = finish;
    u.onerror = finish;
    this.current = u;
    this.limitTimer = setTimeout(
      () => {
        this.limitTimer = null;
        if (this.current !== u) return;
        this.cancelEngine();
        finish();
      },
      utteranceTimeoutMs(item.text, item.rate),
    );
    try {
      this.synth.speak(u);
    } catch {
      finish();
    }
  }
}

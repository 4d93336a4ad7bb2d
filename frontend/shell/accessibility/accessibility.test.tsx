import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LanguageProvider, useLanguage } from "../i18n/LanguageProvider";
import {
  AccessibilityProvider,
  CLICK_SOUND_KEY,
  PANEL_ENABLED_KEY,
  readStoredSwitch,
  scaleSize,
  useAccessibility,
} from "./AccessibilityProvider";
import { SpeechProvider, useSpeech } from "./SpeechProvider";
import { SpeechQueue, pickVoice, utteranceTimeoutMs, type UtteranceLike } from "./speechEngine";
import { playErrorTone, playSuccessTone, resetAudioForTests } from "./tones";

class FakeUtterance implements UtteranceLike {
  lang = "";
  volume = 1;
  rate = 1;
  pitch = 1;
  voice: unknown = null;
  onend: ((ev: unknown) => void) | null = null;
  onerror: ((ev: unknown) => void) | null = null;
  constructor(public text: string) {}
}

/** A speech engine that records what it is told and ends utterances only when asked. */
function recordingSynth(voices: Array<{ lang: string; name: string }> = []) {
  const log: string[] = [];
  let speaking: FakeUtterance | null = null;
  const listeners = new Set<() => void>();
  const synth = {
    speak(u: FakeUtterance) {
      log.push(`speak:${u.lang}:${u.text}`);
      speaking = u;
    },
    cancel() {
      log.push("cancel");
      const u = speaking;
      speaking = null;
      u?.onerror?.({ error: "interrupted" });
    },
    getVoices: () => voices,
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
    finish() {
      const u = speaking;
      speaking = null;
      u?.onend?.({});
    },
  };
  return { synth, log };
}

describe("stored switches and sizes", () => {
  afterEach(() => localStorage.clear());

  it.each([
    [null, true],
    ["1", true],
    ["0", false],
    ["true", false],
    ["", false],
  ])("stored %j reads as %s", (stored, on) => {
    if (stored !== null) localStorage.setItem(PANEL_ENABLED_KEY, stored);
    expect(readStoredSwitch(PANEL_ENABLED_KEY)).toBe(on);
  });

  it.each([
    [16, 26],
    [14, 22],
    [32, 51],
    [15, 24],
    [13, 21],
  ])("senior mode scales %i to %i", (size, want) => expect(scaleSize(size, 1.6)).toBe(want));

  it("publishes the font scale and the high-contrast class, and stores the two switches", () => {
    let ctx!: ReturnType<typeof useAccessibility>;
    const Probe = () => ((ctx = useAccessibility()), null);
    render(
      <AccessibilityProvider>
        <Probe />
      </AccessibilityProvider>,
    );
    act(() => ctx.toggleSeniorMode());
    act(() => ctx.toggleHighContrast());
    act(() => ctx.toggleClickSoundEnabled());
    expect(document.documentElement.style.getPropertyValue("--kiosk-font-scale")).toBe("1.6");
    expect(document.body.classList.contains("kiosk-hc")).toBe(true);
    expect(ctx.scaled(16)).toBe(26);
    expect(localStorage.getItem(CLICK_SOUND_KEY)).toBe("0");
    act(() => ctx.toggleHighContrast());
    expect(document.body.classList.contains("kiosk-hc")).toBe(false);
  });
});

describe("voice choice", () => {
  const voices = [
    { lang: "en-GB", name: "uk" },
    { lang: "en-US", name: "us" },
    { lang: "KO-kr", name: "ko" },
    { lang: "ja", name: "ja" },
  ];
  it.each([
    ["en", "us"],
    ["ko", "ko"],
    ["ja", "ja"],
    ["zh", null],
  ])("%s picks %s", (lang, name) => expect(pickVoice(voices, lang)?.name ?? null).toBe(name));
  it("has no voice while none is known", () => expect(pickVoice([], "ko")).toBeNull());
});

describe("speech queue", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const item = (text: string) => ({ text, locale: "ko-KR", voice: null, volume: 0.9, rate: 1 });

  it("cancels and waits 100 ms before every utterance, one at a time", async () => {
    const { synth, log } = recordingSynth();
    const q = new SpeechQueue(synth, (t) => new FakeUtterance(t));
    q.enqueue(item("하나"), false);
    q.enqueue(item("둘"), false);
    await vi.advanceTimersByTimeAsync(99);
    expect(log).toEqual(["cancel"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(log).toEqual(["cancel", "speak:ko-KR:하나"]);
    synth.finish();
    await vi.advanceTimersByTimeAsync(100);
    expect(log).toEqual(["cancel", "speak:ko-KR:하나", "cancel", "speak:ko-KR:둘"]);
  });

  it("moves on when an utterance never reports its end", async () => {
    const { synth, log } = recordingSynth();
    const q = new SpeechQueue(synth, (t) => new FakeUtterance(t));
    q.enqueue(item("멈춘 문장"), false);
    q.enqueue(item("다음"), false);
    await vi.advanceTimersByTimeAsync(100 + utteranceTimeoutMs("멈춘 문장") + 100);
    expect(log.at(-1)).toBe("speak:ko-KR:다음");
  });

  it("an interruption replaces what is said and queued", async () => {
    const { synth, log } = recordingSynth();
    const q = new SpeechQueue(synth, (t) => new FakeUtterance(t));
    q.enqueue(item("첫째"), false);
    await vi.advanceTimersByTimeAsync(100);
    q.enqueue(item("둘째"), false);
    q.enqueue(item("새 문장"), true);
    await vi.advanceTimersByTimeAsync(100);
    synth.finish();
    await vi.advanceTimersByTimeAsync(1000);
    expect(log.filter((l) => l.startsWith("speak"))).toEqual([
      "speak:ko-KR:첫째",
      "speak:ko-KR:새 문장",
    ]);
  });
});

describe("speech provider", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  function mount(voices: Array<{ lang: string; name: string }>) {
    const rec = recordingSynth(voices);
    vi.stubGlobal("speechSynthesis", rec.synth);
    vi.stubGlobal("SpeechSynthesisUtterance", FakeUtterance);
    const ctx: { speech?: ReturnType<typeof useSpeech>; lang?: ReturnType<typeof useLanguage> } =
      {};
    const Probe = () => {
      ctx.speech = useSpeech();
      ctx.lang = useLanguage();
      return null;
    };
    render(
      <LanguageProvider>
        <SpeechProvider>
          <Probe />
        </SpeechProvider>
      </LanguageProvider>,
    );
    return { ...rec, ctx: ctx as Required<typeof ctx> };
  }

  it("speaks only while on, in the interface language, and replays the last text", async () => {
    const { log, ctx } = mount([
      { lang: "ko-KR", name: "ko" },
      { lang: "en-US", name: "en" },
    ]);
    ctx.speech.speak("꺼진 상태", { interrupt: true });
    ctx.speech.replay();
    await vi.advanceTimersByTimeAsync(200);
    expect(log).toEqual([]);
    act(() => ctx.speech.toggleEnabled());
    act(() => ctx.lang.setLang("en"));
    ctx.speech.speak("  Hello  ", { interrupt: true });
    await vi.advanceTimersByTimeAsync(100);
    ctx.speech.replay();
    await vi.advanceTimersByTimeAsync(100);
    expect(log.filter((l) => l.startsWith("speak"))).toEqual([
      "speak:en-US:Hello",
      "speak:en-US:Hello",
    ]);
    act(() => ctx.speech.toggleEnabled());
    expect(log.at(-1)).toBe("cancel");
  });

  it("stays silent and logs when no voice of the language is installed", async () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const { log, ctx } = mount([
      { lang: "ko-KR", name: "ko" },
      { lang: "en-US", name: "en" },
    ]);
    act(() => ctx.speech.toggleEnabled());
    act(() => ctx.lang.setLang("zh"));
    ctx.speech.speak("你好", { interrupt: true });
    await vi.advanceTimersByTimeAsync(200);
    expect(log).toEqual([]);
    expect(info).toHaveBeenCalledWith(
      "[TTS] 이 기기에 'zh' 음성이 설치되지 않아 음성 안내를 건너뜁니다.",
    );
    expect(ctx.speech.isVoiceAvailable).toBe(false);
    info.mockRestore();
  });

  it("uses the engine's default voice while no voice is listed yet", async () => {
    const { log, ctx } = mount([]);
    act(() => ctx.speech.toggleEnabled());
    ctx.speech.speak("안녕하세요", { interrupt: true });
    await vi.advanceTimersByTimeAsync(100);
    expect(log).toContain("speak:ko-KR:안녕하세요");
    expect(ctx.speech.isVoiceAvailable).toBe(true);
  });
});

describe("feedback tones", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    resetAudioForTests();
  });

  /** An audio context that records the oscillators and gain ramps it is asked for. */
  function recordingAudio(state = "running") {
    const events: string[] = [];
    let contexts = 0;
    class Ctx {
      state = state;
      currentTime = 10;
      destination = {};
      constructor() {
        contexts += 1;
      }
      resume() {
        events.push("resume");
        return new Promise(() => {});
      }
      createOscillator() {
        return {
          type: "",
          frequency: { setValueAtTime: (v: number) => events.push(`freq ${v}`) },
          connect() {},
          start: (t: number) => events.push(`start ${t}`),
          stop: (t: number) => events.push(`stop ${t.toFixed(3)}`),
        };
      }
      createGain() {
        return {
          gain: {
            setValueAtTime: (v: number, t: number) => events.push(`gain ${v}@${t}`),
            linearRampToValueAtTime: (v: number, t: number) =>
              events.push(`lin ${v}@${t.toFixed(3)}`),
            exponentialRampToValueAtTime: (v: number, t: number) =>
              events.push(`exp ${v}@${t.toFixed(3)}`),
          },
          connect() {},
        };
      }
    }
    vi.stubGlobal("AudioContext", Ctx);
    return { events, contexts: () => contexts };
  }

  it("shapes the error tone on the context clock and resumes a suspended context", () => {
    const { events } = recordingAudio("suspended");
    playErrorTone();
    expect(events).toEqual([
      "resume",
      "freq 220",
      "gain 0@10",
      "lin 0.2@10.005",
      "exp 0.0001@10.180",
      "start 10",
      "stop 10.200",
    ]);
  });

  it("plays the success tone's second half 90 ms later on the same context", () => {
    vi.useFakeTimers();
    const audio = recordingAudio();
    playSuccessTone();
    expect(audio.events.filter((e) => e.startsWith("freq"))).toEqual(["freq 1000"]);
    vi.advanceTimersByTime(90);
    expect(audio.events.filter((e) => e.startsWith("freq"))).toEqual(["freq 1000", "freq 1400"]);
    expect(audio.contexts()).toBe(1);
    vi.useRealTimers();
  });

  it("skips tones without audio", () => {
    expect(() => playErrorTone()).not.toThrow();
  });
});

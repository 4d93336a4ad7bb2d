import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import type { LanguageCode } from "../i18n";
import { useLanguage } from "../i18n/LanguageProvider";
import {
  DEFAULT_SPEECH_RATE,
  DEFAULT_SPEECH_VOLUME,
  SpeechQueue,
  clampRate,
  clampVolume,
  pickVoice,
  speechLocale,
  type SynthLike,
  type UtteranceLike,
} from "./speechEngine";

export interface SpeakOptions {
  lang?: LanguageCode;
  interrupt?: boolean;
}

export interface SpeechContextValue {
  enabled: boolean;
  toggleEnabled: () => void;
  speak: (text: string, options?: SpeakOptions) => void;
  replay: () => void;
  stop: () => void;
  isSupported: boolean;
  isVoiceAvailable: boolean;
  volume: number;
  rate: number;
  setVolume: (volume: number) => void;
  setRate: (rate: number) => void;
}

const noop = () => {};

const DEFAULT_CONTEXT: SpeechContextValue = {
  enabled: false,
  toggleEnabled: noop,
  speak: noop,
  replay: noop,
  stop: noop,
  isSupported: false,
  isVoiceAvailable: true,
  volume: DEFAULT_SPEECH_VOLUME,
  rate: DEFAULT_SPEECH_RATE,
  setVolume: noop,
  setRate: noop,
};

const SpeechContext = createContext<SpeechContextValue>(DEFAULT_CONTEXT);

interface SpeechPlatform {
  synth: SpeechSynthesis;
  Utterance: typeof SpeechSynthesisUtterance;
}

function detectPlatform(): SpeechPlatform | null {
  try {
    const w = window as Window & { SpeechSynthesisUtterance?: typeof SpeechSynthesisUtterance };
    if (w.speechSynthesis && typeof w.SpeechSynthesisUtterance === "function") {
      return { synth: w.speechSynthesis, Utterance: w.SpeechSynthesisUtterance };
    }
  } catch {
    // Treated as unsupported.
  }
  return null;
}

function readVoices(platform: SpeechPlatform | null): SpeechSynthesisVoice[] {
  if (!platform) return [];
  try {
    return Array.from(platform.synth.getVoices() ?? []);
  } catch {
    return [];
  }
}

export function SpeechProvider({ children }: { children: ReactNode }) {
  const { lang } = useLanguage();
  const [platform] = useState(detectPlatform);
  const [enabled, setEnabled] = useState(false);
  const [voices, setVoices] = useState<SpeechSynthesisVoice[]>(() => readVoices(platform));
  const [volume, setVolumeState] = useState(DEFAULT_SPEECH_VOLUME);
  const [rate, setRateState] = useState(DEFAULT_SPEECH_RATE);
  const [queue] = useState(() =>
    platform
      ? new SpeechQueue(
          platform.synth as unknown as SynthLike,
          (text) => new platform.Utterance(text) as unknown as UtteranceLike,
        )
      : null,
  );

  // The callbacks below stay stable for the screens; they read the latest values here.
  const live = useRef({ enabled, lang, voices, volume, rate });
  live.current = { enabled, lang, voices, volume, rate };
  const last = useRef<{ text: string; lang: LanguageCode } | null>(null);

  useEffect(() => {
    if (!platform) return;
    const refresh = () => setVoices(readVoices(platform));
    refresh();
    const synth = platform.synth as SpeechSynthesis & EventTarget;
    if (typeof synth.addEventListener === "function") {
      synth.addEventListener("voiceschanged", refresh);
      return () => synth.removeEventListener("voiceschanged", refresh);
    }
    return undefined;
  }, [platform]);

  useEffect(() => () => queue?.stop(), [queue]);

  const say = useCallback(
    (text: string, speakLang: LanguageCode, interrupt: boolean) => {
      if (!queue) return;
      const known = live.current.voices;
      const voice = pickVoice(known, speakLang);
      if (!voice && known.length > 0) {
        console.info(`[TTS] 이 기기에 '${speakLang}' 음성이 설치되지 않아 음성 안내를 건너뜁니다.`);
        return;
      }
      queue.enqueue(
        {
          text,
          locale: speechLocale(speakLang),
          voice,
          volume: live.current.volume,
          rate: live.current.rate,
        },
        interrupt,
      );
    },
    [queue],
  );

  const speak = useCallback(
    (text: string, options: SpeakOptions = {}) => {
      if (!queue || !live.current.enabled) return;
      const trimmed = typeof text === "string" ? text.trim() : "";
      if (trimmed === "") return;
      const speakLang = options.lang ?? live.current.lang;
      last.current = { text: trimmed, lang: speakLang };
      say(trimmed, speakLang, Boolean(options.interrupt));
    },
    [queue, say],
  );

  const replay = useCallback(() => {
    if (!queue || !live.current.enabled || !last.current) return;
    say(last.current.text, last.current.lang, true);
  }, [queue, say]);

  const stop = useCallback(() => queue?.stop(), [queue]);

  const toggleEnabled = useCallback(() => {
    const next = !live.current.enabled;
    live.current.enabled = next;
    if (!next) queue?.stop();
    setEnabled(next);
  }, [queue]);

  const setVolume = useCallback((v: number) => setVolumeState(clampVolume(v)), []);
  const setRate = useCallback((r: number) => setRateState(clampRate(r)), []);

  const isSupported = platform !== null;
  const isVoiceAvailable = voices.length === 0 || pickVoice(voices, lang) !== null;

  const value = useMemo(
    () => ({
      enabled,
      toggleEnabled,
      speak,
      replay,
      stop,
      isSupported,
      isVoiceAvailable,
      volume,
      rate,
      setVolume,
      setRate,
    }),
    [
      enabled,
      toggleEnabled,
      speak,
      replay,
      stop,
      isSupported,
      isVoiceAvailable,
      volume,
      rate,
      setVolume,
      setRate,
    ],
  );
  return <SpeechContext.Provider value={value}>{children}</SpeechContext.Provider>;
}

export function useSpeech(): SpeechContextValue {
  return useContext(SpeechContext);
}

import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useState,
  type ReactNode,
} from "react";

export const SENIOR_FONT_SCALE = 1.6;
export const PANEL_ENABLED_KEY = "kiosk_a11y_panel_enabled";
export const CLICK_SOUND_KEY = "kiosk_a11y_click_sound";

export interface AccessibilityContextValue {
  isSeniorMode: boolean;
  toggleSeniorMode: () => void;
  isHighContrast: boolean;
  toggleHighContrast: () => void;
  isPanelEnabled: boolean;
  togglePanelEnabled: () => void;
  isClickSoundEnabled: boolean;
  toggleClickSoundEnabled: () => void;
  fontScale: number;
  scaled: (size: number) => number;
}

/** "1" on, "0" off, missing on, anything else off; unreadable storage counts as missing. */
export function readStoredSwitch(key: string): boolean {
  let raw: string | null = null;
  try {
    raw = window.localStorage.getItem(key);
  } catch {
    return true;
  }
  return raw === null || raw === "1";
}

function writeStoredSwitch(key: string, on: boolean): void {
  try {
    window.localStorage.setItem(key, on ? "1" : "0");
  } catch {
    // The switch still applies to this page.
  }
}

export function scaleSize(size: number, fontScale: number): number {
  return Math.round(size * fontScale);
}

const identity = (size: number) => size;

const DEFAULT_CONTEXT: AccessibilityContextValue = {
  isSeniorMode: false,
  toggleSeniorMode: () => {},
  isHighContrast: false,
  toggleHighContrast: () => {},
  isPanelEnabled: true,
  togglePanelEnabled: () => {},
  isClickSoundEnabled: true,
  toggleClickSoundEnabled: () => {},
  fontScale: 1,
  scaled: identity,
};

const AccessibilityContext = createContext<AccessibilityContextValue>(DEFAULT_CONTEXT);

export function AccessibilityProvider({ children }: { children: ReactNode }) {
  const [isSeniorMode, setSeniorMode] = useState(false);
  const [isHighContrast, setHighContrast] = useState(false);
  const [isPanelEnabled, setPanelEnabled] = useState(() => readStoredSwitch(PANEL_ENABLED_KEY));
  const [isClickSoundEnabled, setClickSoundEnabled] = useState(() =>
    readStoredSwitch(CLICK_SOUND_KEY),
  );
  const fontScale = isSeniorMode ? SENIOR_FONT_SCALE : 1;

  useEffect(() => {
    document.documentElement.style.setProperty("--kiosk-font-scale", String(fontScale));
  }, [fontScale]);
  useEffect(() => {
    document.body.classList.toggle("kiosk-hc", isHighContrast);
  }, [isHighContrast]);

  const toggleSeniorMode = useCallback(() => setSeniorMode((v) => !v), []);
  const toggleHighContrast = useCallback(() => setHighContrast((v) => !v), []);
  const togglePanelEnabled = useCallback(() => {
    setPanelEnabled((v) => {
      writeStoredSwitch(PANEL_ENABLED_KEY, !v);
      return !v;
    });
  }, []);
  const toggleClickSoundEnabled = useCallback(() => {
    setClickSoundEnabled((v) => {
      writeStoredSwitch(CLICK_SOUND_KEY, !v);
      return !v;
    });
  }, []);
  const scaled = useCallback((size: number) => scaleSize(size, fontScale), [fontScale]);

  const value = useMemo(
    () => ({
      isSeniorMode,
      toggleSeniorMode,
      isHighContrast,
      toggleHighContrast,
      isPanelEnabled,
      togglePanelEnabled,
      isClickSoundEnabled,
      toggleClickSoundEnabled,
      fontScale,
      scaled,
    }),
    [
      isSeniorMode,
      toggleSeniorMode,
      isHighContrast,
      toggleHighContrast,
      isPanelEnabled,
      togglePanelEnabled,
      isClickSoundEnabled,
      toggleClickSoundEnabled,
      fontScale,
      scaled,
    ],
  );
  return <AccessibilityContext.Provider value={value}>{children}</AccessibilityContext.Provider>;
}

export function useAccessibility(): AccessibilityContextValue {
  return useContext(AccessibilityContext);
}

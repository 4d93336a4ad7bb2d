import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { UI_STRINGS, type LanguageCode, type UiStrings } from "./index";

export interface LanguageContextValue {
  lang: LanguageCode;
  setLang: (code: LanguageCode) => void;
  t: UiStrings;
  resetLang: () => void;
}

const DEFAULT_CONTEXT: LanguageContextValue = {
  lang: "ko",
  setLang: () => {},
  t: UI_STRINGS.ko,
  resetLang: () => {},
};

const LanguageContext = createContext<LanguageContextValue>(DEFAULT_CONTEXT);

export function LanguageProvider({ children }: { children: ReactNode }) {
  const [lang, setLangState] = useState<LanguageCode>("ko");
  const setLang = useCallback((code: LanguageCode) => {
    if (Object.prototype.hasOwnProperty.call(UI_STRINGS, code)) setLangState(code);
  }, []);
  const resetLang = useCallback(() => setLangState("ko"), []);
  const value = useMemo(
    () => ({ lang, setLang, t: UI_STRINGS[lang], resetLang }),
    [lang, setLang, resetLang],
  );
  return <LanguageContext.Provider value={value}>{children}</LanguageContext.Provider>;
}

export function useLanguage(): LanguageContextValue {
  return useContext(LanguageContext);
}

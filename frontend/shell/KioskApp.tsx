import { useEffect, useState } from "react";
import { CartStore } from "../ordering/cartStore";
import { initPrinter } from "../printing/initPrinter";
import { AccessibilityProvider } from "./accessibility/AccessibilityProvider";
import { SpeechProvider } from "./accessibility/SpeechProvider";
import { AppGate } from "./AppGate";
import { ConnectivityProvider } from "./ConnectivityProvider";
import { LanguageProvider } from "./i18n/LanguageProvider";
import { isNativeShell } from "./native";
import { RealtimeBrokerProvider } from "./RealtimeBrokerProvider";
import { SCREEN_FIT_CHANGED_EVENT, applyScreenFit } from "./screenFit";
import { StoreConnectionProvider } from "./storeConnection/StoreConnectionProvider";

export const SCREEN_FIT_RESIZE_DELAY_MS = 200;

export function useScreenFit(): void {
  useEffect(() => {
    applyScreenFit();
    let timer: ReturnType<typeof setTimeout> | null = null;
    const onResize = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        applyScreenFit();
      }, SCREEN_FIT_RESIZE_DELAY_MS);
    };
    const onModeChanged = () => applyScreenFit();
    window.addEventListener("resize", onResize);
    window.addEventListener(SCREEN_FIT_CHANGED_EVENT, onModeChanged);
    return () => {
      if (timer) clearTimeout(timer);
      window.removeEventListener("resize", onResize);
      window.removeEventListener(SCREEN_FIT_CHANGED_EVENT, onModeChanged);
    };
  }, []);
}

/** Opens the receipt printer at start inside the native shell; the outcome is only logged. */
export function usePrinterStart(): void {
  useEffect(() => {
    if (!isNativeShell()) return;
    void initPrinter().then((status) => {
      if (status.connected) console.info(`프린터 연결됨: ${status.port} @ ${status.baud_rate}bps`);
      else console.warn("프린터 연결 실패:", status.error);
    });
  }, []);
}

export function KioskApp() {
  const [cartStore] = useState(() => new CartStore());
  useScreenFit();
  usePrinterStart();
  return (
    <ConnectivityProvider>
      <AccessibilityProvider>
        <LanguageProvider>
          <SpeechProvider>
            <RealtimeBrokerProvider>
              <StoreConnectionProvider>
                <AppGate cartStore={cartStore} />
              </StoreConnectionProvider>
            </RealtimeBrokerProvider>
          </SpeechProvider>
        </LanguageProvider>
      </AccessibilityProvider>
    </ConnectivityProvider>
  );
}

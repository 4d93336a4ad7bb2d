import { useEffect, useState } from "react";
import { checkPaymentModuleReadiness } from "../shared/payment/paymentModuleReadiness";
import { useRefundAutomation } from "../refund/refundAutomation";
import { CartStore } from "../ordering/cartStore";
import { initPrinter } from "../printing/printerCommands";
import { AccessibilityProvider } from "../shell/accessibility/AccessibilityProvider";
import { SpeechProvider } from "../shell/accessibility/SpeechProvider";
import { AppGate } from "./AppGate";
import { ConnectivityProvider } from "../shell/ConnectivityProvider";
import { LanguageProvider } from "../shell/i18n/LanguageProvider";
import { isNativeShell } from "../shell/native";
import { RealtimeBrokerProvider } from "../shell/RealtimeBrokerProvider";
import { SCREEN_FIT_CHANGED_EVENT, applyScreenFit } from "../shell/screenFit";
import { StoreConnectionProvider } from "../shell/storeConnection/StoreConnectionProvider";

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

/**
 * Inside the native shell: opens the receipt printer and starts the payment
 * agent's programs that are not running. Neither is awaited; both are only logged.
 */
export function useNativeStart(): void {
  useEffect(() => {
    if (!isNativeShell()) return;
    void initPrinter().then((status) => {
      if (status.connected) console.info(`프린터 연결됨: ${status.port} @ ${status.baud_rate}bps`);
      else console.warn("프린터 연결 실패:", status.error);
    });
    checkPaymentModuleReadiness().then(
      (readiness) => {
        if (readiness.needsAttention) console.warn("[KICC] 부팅 점검 경고:", readiness.summary);
        else console.info("[KICC] 부팅 점검:", readiness.summary);
      },
      (error: unknown) => console.error("[KICC] 부팅 점검 실패:", error),
    );
  }, []);
}

export function KioskApp() {
  const [cartStore] = useState(() => new CartStore());
  useScreenFit();
  useNativeStart();
  useRefundAutomation();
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

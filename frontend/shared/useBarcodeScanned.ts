// Lines of the serial barcode scanner while `active`: the subscription ends
// when it turns off or the component goes, also when that happens before the
// subscription itself was set up.

import { useEffect, useRef } from "react";
import { listenBarcodeScanned } from "./scanner";

export function useBarcodeScanned(active: boolean, onCode: (code: string) => void): void {
  const latest = useRef(onCode);
  useEffect(() => {
    latest.current = onCode;
  });
  useEffect(() => {
    if (!active) return;
    let stopped = false;
    let stop: (() => void) | null = null;
    listenBarcodeScanned((code) => {
      if (!stopped) latest.current(code);
    }).then(
      (unsubscribe) => {
        if (stopped) unsubscribe();
        else stop = unsubscribe;
      },
      (reason: unknown) => console.warn("[Kiosk] 바코드 리더 이벤트 구독 실패:", reason),
    );
    return () => {
      stopped = true;
      stop?.();
    };
  }, [active]);
}

import { useEffect, useRef } from "react";
import { listenBarcodeScanned } from "../../shared/scanner";

/**
 * The serial scanner's codes while `active`. A subscription that arrives
 * after the dialog closed is ended at once.
 */
export function useSerialScans(active: boolean, onCode: (code: string) => void): void {
  const handler = useRef(onCode);
  useEffect(() => {
    handler.current = onCode;
  });
  useEffect(() => {
    if (!active) return;
    let ended = false;
    let stop: (() => void) | null = null;
    listenBarcodeScanned((code) => {
      if (!ended) handler.current(code);
    }).then(
      (unsubscribe) => (ended ? unsubscribe() : (stop = unsubscribe)),
      () => {},
    );
    return () => {
      ended = true;
      stop?.();
    };
  }, [active]);
}

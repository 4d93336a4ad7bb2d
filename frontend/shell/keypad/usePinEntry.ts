import { useCallback, useRef, useState } from "react";

/** Every staff PIN on the kiosk has four digits. */
export const PIN_LENGTH = 4;

export interface PinKeys {
  /** The key that takes back the last digit. */
  deleteKey: string;
  /** The key that starts over, on pads that have one. */
  clearKey?: string;
}

/** One key applied to the digits typed so far; a fifth digit and unknown keys change nothing. */
export function applyPinEntryKey(pin: string, key: string, keys: PinKeys): string {
  if (keys.clearKey !== undefined && key === keys.clearKey) return "";
  if (key === keys.deleteKey) return pin.slice(0, -1);
  if (/^[0-9]$/.test(key) && pin.length < PIN_LENGTH) return pin + key;
  return pin;
}

/**
 * The digits of a 4-digit PIN pad. `press` answers the digits after the key at
 * once, from a ref rather than the last render, so that a screen can start its
 * check on the fourth digit even when two keys come before React renders again.
 */
export function usePinEntry(keys: PinKeys) {
  const [pin, setPinState] = useState("");
  const current = useRef("");
  const { deleteKey, clearKey } = keys;
  const setPin = useCallback((next: string) => {
    current.current = next;
    setPinState(next);
  }, []);
  const press = useCallback(
    (key: string) => {
      const before = current.current;
      const after = applyPinEntryKey(before, key, { deleteKey, clearKey });
      if (after !== before) setPin(after);
      return { before, after };
    },
    [deleteKey, clearKey, setPin],
  );
  const clear = useCallback(() => setPin(""), [setPin]);
  return { pin, press, clear };
}

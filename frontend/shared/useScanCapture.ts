// The scan capture of the dialogs that read barcodes. While active it keeps the
// keyboard focus on a hidden, read-only field of the page (so wedge keystrokes
// never land in another window or an on-screen keyboard), gathers the keys of
// one scan, ends it, drops an immediate repeat and hands the code on.
//
// Two ways to end a scan:
// - "enter-or-settle": Enter, or 150 ms without a key; keys go through the
//   key-to-character rule (a scan in Korean input mode still reads as Latin),
//   with a trace for diagnostics. Serial scanner lines can be taken as well.
// - "enter-only": only Enter; each key's own character is taken as typed, and
//   the dialog's validator decides what counts as a code.

import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type CSSProperties,
  type RefObject,
} from "react";
import {
  SCANNER_INTER_KEY_TIMEOUT_MS,
  SCANNER_SETTLE_TIMEOUT_MS,
  appendScannerKey,
  describeScannerTrace,
  getCompletedScannerValue,
  isDuplicateScannerValue,
  scannerCharFromKeyEvent,
  traceScannerKey,
  type ScanEndReason,
  type ScanTrace,
} from "./scanner";
import { useBarcodeScanned } from "./useBarcodeScanned";

export const SCAN_FIELD_REFOCUS_MS = 800;

export type ScanCaptureMode = "enter-or-settle" | "enter-only";

export interface CapturedScan {
  value: string;
  reason: ScanEndReason;
  /** The trace text of the scan, for incident records ("scan=enter,k10,t90"). */
  traceText: string;
}

export interface ScanCaptureOptions {
  /** Capture runs only while true; turning it off drops the scan in progress. */
  active: boolean;
  mode: ScanCaptureMode;
  onScan: (scan: CapturedScan) => void;
  /** Called after each accepted key with the buffer so far. */
  onKey?: (buffer: string) => void;
  validate?: (value: string) => boolean;
  minLength?: number;
  /** Also take the serial scanner's lines ("enter-or-settle" dialogs that offer it). */
  serial?: boolean;
  /** The form in which two codes count as the same for the repeat rule (default: as read). */
  compareAs?: (value: string) => string;
}

export interface ScanCaptureFieldProps {
  ref: RefObject<HTMLInputElement | null>;
  readOnly: true;
  inputMode: "none";
  tabIndex: -1;
  "aria-hidden": true;
  autoComplete: "off";
  value: "";
  onBlur: () => void;
  style: CSSProperties;
}

export interface ScanCapture {
  /** Spread onto an <input> rendered while the capture is active. */
  fieldProps: ScanCaptureFieldProps;
  /** The characters of the scan in progress (for a preview). */
  buffer: string;
  /** Forgets the scan in progress. */
  reset: () => void;
}

const HIDDEN_FIELD_STYLE: CSSProperties = {
  position: "absolute",
  left: 0,
  top: 0,
  width: 1,
  height: 1,
  opacity: 0,
  border: 0,
  padding: 0,
  pointerEvents: "none",
};

interface CaptureState {
  buffer: string;
  lastKeyAt: number;
  trace: ScanTrace | null;
  lastValue: string | null;
  lastValueAt: number;
}

const NO_SCAN = { buffer: "", lastKeyAt: 0, trace: null } as const;

export function useScanCapture(options: ScanCaptureOptions): ScanCapture {
  const { active, mode, serial = false } = options;
  const fieldRef = useRef<HTMLInputElement | null>(null);
  const latest = useRef(options);
  const state = useRef<CaptureState>({ ...NO_SCAN, lastValue: null, lastValueAt: 0 });
  const settleTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [buffer, setBuffer] = useState("");

  useEffect(() => {
    latest.current = options;
  });

  const cancelSettle = useCallback(() => {
    if (settleTimer.current !== null) clearTimeout(settleTimer.current);
    settleTimer.current = null;
  }, []);

  const reset = useCallback(() => {
    cancelSettle();
    Object.assign(state.current, NO_SCAN);
    setBuffer("");
  }, [cancelSettle]);

  // Completion and the repeat rule, for keyboard and serial scans alike.
  const complete = useCallback((raw: string, reason: ScanEndReason, trace: ScanTrace | null) => {
    const { validate, minLength = 1, compareAs = (v: string) => v, onScan } = latest.current;
    const value = getCompletedScannerValue({ buffer: raw, minLength, validate });
    if (value === null) return;
    const traceText = describeScannerTrace(reason, trace);
    if (trace) trace.finalized = true;
    const s = state.current;
    const now = Date.now();
    const key = compareAs(value);
    if (
      isDuplicateScannerValue({
        lastProcessedValue: s.lastValue,
        nextValue: key,
        lastProcessedAt: s.lastValueAt,
        now,
      })
    )
      return;
    s.lastValue = key;
    s.lastValueAt = now;
    onScan({ value, reason, traceText });
  }, []);

  const endScan = useCallback(
    (reason: ScanEndReason) => {
      cancelSettle();
      const { buffer: raw, trace } = state.current;
      state.current.buffer = "";
      setBuffer("");
      complete(raw, reason, trace);
    },
    [cancelSettle, complete],
  );

  useEffect(() => {
    if (!active) return;
    reset();
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Enter") {
        endScan("enter");
        return;
      }
      if (event.ctrlKey || event.altKey || event.metaKey) return;
      const s = state.current;
      const now = Date.now();
      let char: string | null;
      if (mode === "enter-only") {
        char = event.key.length === 1 ? event.key : null;
      } else {
        char = scannerCharFromKeyEvent({
          key: event.key,
          code: event.code,
          shiftKey: event.shiftKey,
          capsLock: event.getModifierState?.("CapsLock") ?? false,
        });
      }
      if (char === null) return;
      if (mode === "enter-or-settle") {
        event.preventDefault();
        s.trace = traceScannerKey(s.trace, {
          bufferBefore: s.buffer,
          now,
          lastKeyAt: s.lastKeyAt,
        });
      }
      s.buffer = appendScannerKey({
        buffer: s.buffer,
        key: char,
        now,
        lastKeyAt: s.lastKeyAt,
        timeoutMs: SCANNER_INTER_KEY_TIMEOUT_MS,
      });
      s.lastKeyAt = now;
      setBuffer(s.buffer);
      if (mode === "enter-or-settle") {
        cancelSettle();
        settleTimer.current = setTimeout(() => endScan("idle"), SCANNER_SETTLE_TIMEOUT_MS);
      }
      latest.current.onKey?.(s.buffer);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      reset();
    };
  }, [active, mode, endScan, cancelSettle, reset]);

  useBarcodeScanned(active && serial, (code) => complete(code, "serial", null));

  // The field holds the focus: at once, every 800 ms, and right after it loses it.
  useEffect(() => {
    if (!active) return;
    const focus = () => fieldRef.current?.focus({ preventScroll: true });
    focus();
    const timer = setInterval(focus, SCAN_FIELD_REFOCUS_MS);
    return () => clearInterval(timer);
  }, [active]);

  const onBlur = useCallback(() => {
    setTimeout(() => {
      if (latest.current.active) fieldRef.current?.focus({ preventScroll: true });
    }, 0);
  }, []);

  return {
    fieldProps: {
      ref: fieldRef,
      readOnly: true,
      inputMode: "none",
      tabIndex: -1,
      "aria-hidden": true,
      autoComplete: "off",
      value: "",
      onBlur,
      style: HIDDEN_FIELD_STYLE,
    },
    buffer,
    reset,
  };
}

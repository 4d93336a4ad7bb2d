// The state of the simple-pay dialog: its views, the barcode capture while
// scanning, the handling of a scanned code (Onnuri, barcode rule, voucher
// detection), the charge and the delivery of an approval to the checkout.

import { useCallback, useEffect, useEffectEvent, useRef, useState } from "react";
import { beginCriticalWork } from "../../shell/criticalWork";
import { isNativeShell } from "../../shell/native";
import type { PaymentResponse } from "../../shell/commands";
import { recordTerminalIncident } from "../../shared/payment/appIncidentReporter";
import {
  requestCardPayment,
  requestSimplePayment,
  resendLastTransaction,
} from "../../shared/payment/paymentBridge";
import { ensurePaymentModuleReady } from "../../shared/payment/paymentModuleReadiness";
import {
  NEW_SALE_RELEASE_REASON,
  releaseStaleWithCheck,
} from "../../shared/payment/terminalCheckedRelease";
import {
  getSimplePayBarcodeValidationError,
  isOnnuriSimplePayBarcode,
  ONNURI_SIMPLE_PAY_BLOCK_MESSAGE,
} from "../../shared/payment/paymentRules";
import { describeSimplePayBarcodeShape } from "../../shared/scanner";
import { useScanCapture, type CapturedScan, type ScanCapture } from "../../shared/useScanCapture";
import { runSimplePayCharge, type ChargeDeps, type ChargeOutcome } from "./simplePayCharge";
import { isTapBrand } from "./simplePayBrands";
import { SIMPLE_PAY_SUCCESS_DELAY_MS } from "./simplePayTexts";

export type SimplePayView = "scan" | "checking" | "processing" | "success" | "error";

export interface SimplePayInput {
  open: boolean;
  amount: number;
  brandKey: string;
  /** Always true at this kiosk; the other mode is not built. */
  productionCompatibility?: boolean;
  dispatchGeneration: number | null;
  isDispatchSessionActive: (generation: number) => boolean;
  detectGifticon?: (code: string) => Promise<boolean>;
  onComplete: (
    response: PaymentResponse,
    generation: number,
    amount: number,
    method: "easy" | "card",
  ) => void;
  onCancel: () => void;
  onBlocked: (message: string) => void;
}

export interface SimplePayState {
  view: SimplePayView;
  errorText: string;
  blocked: boolean;
  preview: string;
  capture: ScanCapture;
  retry: () => void;
}

const EASY = "easy";

const chargeDeps: ChargeDeps = {
  isNativeShell,
  ensureReady: () => ensurePaymentModuleReady(),
  requestSimplePayment,
  requestCardPayment,
  resendLastTransaction,
  settleLeftoverSale: () => releaseStaleWithCheck(NEW_SALE_RELEASE_REASON),
  recordIncident: (state, amount, result) =>
    void recordTerminalIncident(state, amount, EASY, result),
  now: () => Date.now(),
};

export function useSimplePay(input: SimplePayInput): SimplePayState {
  const { open, brandKey } = input;
  const tap = isTapBrand(brandKey);
  const initialView: SimplePayView = tap ? "processing" : "scan";
  const [view, setView] = useState<SimplePayView>(initialView);
  const [errorText, setErrorText] = useState("");
  const [blocked, setBlocked] = useState(false);
  const [preview, setPreview] = useState("");
  const busy = useRef(false);
  const deliverTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The approval shown in the success view and not yet handed to the checkout.
  const undelivered = useRef<{ response: PaymentResponse; amount: number } | null>(null);
  const latest = useRef(input);
  const generation = useRef<number | null>(null);
  useEffect(() => {
    latest.current = input;
    generation.current = input.open ? input.dispatchGeneration : null;
  });

  const isCurrent = useCallback((g: number | null) => {
    return g !== null && g === generation.current && latest.current.isDispatchSessionActive(g);
  }, []);

  const showError = useCallback((message: string, isBlocked = false) => {
    busy.current = false;
    setErrorText(message);
    setBlocked(isBlocked);
    setView("error");
  }, []);

  const deliver = useCallback(
    (outcome: Extract<ChargeOutcome, { kind: "approved" }>) => {
      setView("success");
      // The amount charged, not the one shown now: the checkout compares the two.
      const { amount } = outcome;
      undelivered.current = { response: outcome.response, amount };
      deliverTimer.current = setTimeout(() => {
        deliverTimer.current = null;
        undelivered.current = null;
        const g = outcome.generation;
        if (g === null || !isCurrent(g)) {
          void recordTerminalIncident("detached_approval", amount, EASY, outcome.response);
          return;
        }
        latest.current.onComplete(outcome.response, g, amount, outcome.method);
      }, SIMPLE_PAY_SUCCESS_DELAY_MS);
    },
    [isCurrent],
  );

  const charge = useCallback(
    async (barcode?: { code: string; shape: string; trace: string }) => {
      setView("processing");
      const { amount, brandKey: key } = latest.current;
      const outcome = await runSimplePayCharge(chargeDeps, {
        amount,
        brandKey: key,
        generation: generation.current,
        isCurrent,
        barcode,
      });
      if (outcome.kind === "approved") {
        deliver(outcome);
        return;
      }
      showError(outcome.message, outcome.blocked);
      if (outcome.notify !== null) latest.current.onBlocked(outcome.notify);
    },
    [deliver, isCurrent, showError],
  );

  const handleCode = useCallback(
    async (scan: CapturedScan) => {
      const c = scan.value;
      if (busy.current) return;
      setBlocked(false);
      const { brandKey: key, amount, detectGifticon } = latest.current;
      if (key === "kakaopay" && isOnnuriSimplePayBarcode(c)) {
        showError(ONNURI_SIMPLE_PAY_BLOCK_MESSAGE);
        return;
      }
      const shape = describeSimplePayBarcodeShape(c);
      const invalid = getSimplePayBarcodeValidationError(c);
      if (invalid) {
        const state = `barcode_rejected:${key}:${shape}`.slice(0, 128);
        void recordTerminalIncident(state, amount, EASY);
        showError(invalid);
        return;
      }
      busy.current = true;
      if (detectGifticon) {
        setView("checking");
        try {
          if (await detectGifticon(c)) return;
        } catch (err) {
          console.warn("[Kiosk] 기프티콘 판별 실패 — 간편결제로 진행", err);
        }
      }
      await charge({ code: c, shape, trace: scan.traceText });
    },
    [charge, showError],
  );

  const capture = useScanCapture({
    active: open && !tap && view === "scan",
    mode: "enter-or-settle",
    serial: true,
    onScan: (scan) => {
      setPreview(scan.value);
      void handleCode(scan);
    },
  });

  const startTap = useCallback(() => {
    busy.current = true;
    setErrorText("");
    setBlocked(false);
    void charge();
  }, [charge]);

  // Each opening starts afresh; a tap brand charges at once (only a new opening
  // starts a charge). Closing forgets everything.
  const openOrClose = useEffectEvent((opened: boolean) => {
    if (!opened) {
      if (deliverTimer.current !== null) clearTimeout(deliverTimer.current);
      deliverTimer.current = null;
      // Closed during the success view: the approval exists but reaches no order.
      const left = undelivered.current;
      undelivered.current = null;
      if (left) void recordTerminalIncident("detached_approval", left.amount, EASY, left.response);
      busy.current = false;
      setView(initialView);
      setErrorText("");
      setBlocked(false);
      setPreview("");
      return;
    }
    if (tap) startTap();
  });
  useEffect(() => openOrClose(open), [open]);

  useEffect(() => {
    if (view === "scan") setPreview("");
  }, [view]);

  // While the kiosk has the next move (a look-up, a charge, an approval on its
  // way to the checkout) the idle countdown must not take the customer away.
  const kioskMoves = open && (view === "checking" || view === "processing" || view === "success");
  useEffect(() => {
    if (!kioskMoves) return;
    return beginCriticalWork("payment");
  }, [kioskMoves]);

  const retry = useCallback(() => {
    if (tap) {
      startTap();
      return;
    }
    busy.current = false;
    setErrorText("");
    setBlocked(false);
    capture.reset();
    setView("scan");
  }, [tap, startTap, capture]);

  return { view, errorText, blocked, preview, capture, retry };
}

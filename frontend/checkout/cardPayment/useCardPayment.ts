// What the card dialog does: bring the payment module up, let the checkout
// write its purchase record, send exactly one charge per dispatch, settle an
// ambiguous failure with one query of the terminal's last transaction, and
// hand the outcome to the checkout. Every asynchronous step checks that its
// dispatch is still the checkout's before it acts; a late answer only leaves
// evidence.

import { useCallback, useEffect, useEffectEvent, useRef, useState } from "react";
import type { PaymentRequest, PaymentResponse } from "../../shell/commands";
import { beginCriticalWork } from "../../shell/criticalWork";
import { isNativeShell } from "../../shell/native";
import { recordTerminalIncident } from "../../shared/payment/appIncidentReporter";
import { answeredAnotherCharge } from "../../shared/payment/chargeAnswers";
import { requestCardPayment, resendLastTransaction } from "../../shared/payment/paymentBridge";
import {
  ensurePaymentModuleReady,
  type PaymentModuleReadiness,
} from "../../shared/payment/paymentModuleReadiness";
import {
  isAmbiguousCardChargeFailure,
  isRecoveredLastTransaction,
} from "../../shared/payment/paymentRules";
import { isCheckoutStageTimeout } from "../../shared/stageDeadline";
import { isTerminalUnchecked } from "../../shared/payment/terminalCheckedRelease";
import { CARD_TEXTS, declineText, moduleNotReadyText, readinessErrorText } from "./cardTexts";

export type CardView = "checking" | "insert" | "success" | "error";

/** The success view stays this long before the approval goes to the checkout. */
export const SUCCESS_DELIVERY_MS = 1_500;

export interface CardPaymentOps {
  isNative: () => boolean;
  ensureReady: () => Promise<PaymentModuleReadiness>;
  charge: (request: PaymentRequest) => Promise<PaymentResponse>;
  lastTransaction: () => Promise<PaymentResponse>;
  record: (state: string, amount: number, response?: PaymentResponse | null) => void;
  now: () => number;
  log: (message: string, detail?: unknown) => void;
}

export const nativeCardPaymentOps: CardPaymentOps = {
  isNative: isNativeShell,
  ensureReady: () => ensurePaymentModuleReady(),
  charge: requestCardPayment,
  lastTransaction: resendLastTransaction,
  record: (state, amount, response) => void recordTerminalIncident(state, amount, "card", response),
  now: Date.now,
  log: (message, detail) => console.error(message, detail),
};

export interface CardPaymentInputs {
  open: boolean;
  amount: number;
  paymentMethod?: string;
  dispatchGeneration: number | null;
  onComplete: (response: PaymentResponse, generation: number, amount: number) => void;
  onCancel: () => void;
  onBlocked: (message: string) => void;
  onBeforeDispatch: () => Promise<void>;
  onDefinitiveFailure: () => void;
  ops?: CardPaymentOps;
}

const TERMINAL_SETTLED_ELSEWHERE = new Set([
  "TERMINAL_CHECKOUT_TIMEOUT",
  "TERMINAL_APPROVAL_UNCONFIRMED",
]);

export function useCardPayment(inputs: CardPaymentInputs) {
  const { open, dispatchGeneration } = inputs;
  const ops = inputs.ops ?? nativeCardPaymentOps;
  const [view, setView] = useState<CardView>("checking");
  const [errorText, setErrorText] = useState("");
  const [cancelledAtTerminal, setCancelled] = useState(false);
  const [locked, setLocked] = useState(false);
  const [round, setRound] = useState(0);

  // The live copy of the checkout's dispatch number: null while closed.
  const live = useRef<number | null>(null);
  live.current = open ? dispatchGeneration : null;
  const viewRef = useRef(view);
  viewRef.current = view;
  const dispatchStarted = useRef(false);
  const latest = useRef(inputs);
  latest.current = inputs;
  const opsRef = useRef(ops);
  opsRef.current = ops;

  const stale = (g: number | null) => g === null || g !== live.current;

  const showError = useCallback((text: string, isLocked: boolean) => {
    setErrorText(text);
    setLocked(isLocked);
    setView("error");
  }, []);

  // The checkout is handed the amount this dispatch charged, never the one shown
  // when the answer arrives: only then can it tell a total that moved meanwhile.
  const deliverLater = useCallback((response: PaymentResponse, g: number, charged: number) => {
    setView("success");
    setTimeout(() => {
      if (g === null || g !== live.current) {
        opsRef.current.record("detached_approval", charged, response);
        return;
      }
      latest.current.onComplete(response, g, charged);
    }, SUCCESS_DELIVERY_MS);
  }, []);

  // Readiness, on every entry into "checking" while open.
  useEffect(() => {
    if (!open || view !== "checking") return;
    const o = opsRef.current;
    if (!o.isNative()) {
      showError(CARD_TEXTS.outsideShell, false);
      return;
    }
    dispatchStarted.current = false;
    let current = true;
    const dropped = () => !current || viewRef.current !== "checking";
    o.ensureReady().then(
      (readiness) => {
        if (dropped()) return;
        if (readiness.needsAttention) showError(moduleNotReadyText(readiness.summary), false);
        else setView("insert");
      },
      (error: unknown) => {
        if (dropped()) return;
        if (isCheckoutStageTimeout(error)) {
          o.record("preparation_timeout", latest.current.amount);
          latest.current.onBlocked(CARD_TEXTS.preparationTimeout);
          return;
        }
        showError(readinessErrorText(error), false);
      },
    );
    return () => {
      current = false;
    };
  }, [open, view, round, showError]);

  // One dispatch per entry into "insert"; later renders must not send again.
  const dispatch = useEffectEvent(() => {
    const o = opsRef.current;
    const inp = latest.current;
    const g = inp.dispatchGeneration;
    if (g === null || g !== live.current) {
      showError(CARD_TEXTS.dispatchExpired, true);
      inp.onBlocked(CARD_TEXTS.dispatchExpired);
      return;
    }
    dispatchStarted.current = true;

    const lastTransactionCheck = async (sentAt: number): Promise<boolean> => {
      if (stale(g)) return false;
      try {
        const answer = await o.lastTransaction();
        if (stale(g)) return false;
        const window = { expectedAmount: inp.amount, sentAtMs: sentAt, nowMs: o.now() };
        if (!isRecoveredLastTransaction(answer, window)) return false;
        if (answeredAnotherCharge(answer)) {
          o.log("[Kiosk] 직전거래는 이미 다른 결제의 승인입니다", answer.approval_no);
          return false;
        }
        deliverLater(answer, g, inp.amount);
        return true;
      } catch (error) {
        o.log("[Kiosk] 직전거래 복구 실패", error);
        return false;
      }
    };

    void (async () => {
      let sentAt: number | null = null;
      try {
        await inp.onBeforeDispatch();
        sentAt = o.now();
        if (stale(g)) return;
        const answer = await o.charge({
          amount: inp.amount,
          payment_method: inp.paymentMethod ?? "card",
          installment: 0,
        });
        if (stale(g)) {
          o.record("detached_result", inp.amount, answer);
          return;
        }
        const code = (answer.error_code ?? "").trim();
        if (TERMINAL_SETTLED_ELSEWHERE.has(code)) {
          showError(answer.message, false);
          latest.current.onBlocked(answer.message);
          return;
        }
        if (answer.success) {
          deliverLater(answer, g, inp.amount);
          return;
        }
        const ambiguous = isAmbiguousCardChargeFailure(answer.error_code);
        if (ambiguous) {
          if (await lastTransactionCheck(sentAt)) return;
          if (stale(g)) return;
          showError(CARD_TEXTS.blocked, true);
          latest.current.onBlocked(CARD_TEXTS.blocked);
          return;
        }
        setCancelled(code === "01");
        showError(declineText(answer), false);
        latest.current.onDefinitiveFailure();
      } catch (error) {
        if (stale(g)) return;
        if (isCheckoutStageTimeout(error)) {
          const charged = sentAt !== null;
          o.record(charged ? "checkout_io_timeout" : "preparation_timeout", inp.amount);
          const text = charged ? CARD_TEXTS.processingTimeout : CARD_TEXTS.preparationTimeout;
          showError(text, true);
          latest.current.onBlocked(text);
          return;
        }
        const message = error instanceof Error ? error.message : String(error);
        if (message.startsWith("PURCHASE_WAL_")) {
          dispatchStarted.current = false;
          showError(
            isTerminalUnchecked(error)
              ? CARD_TEXTS.previousSaleUnchecked
              : CARD_TEXTS.purchaseRecordFailed,
            false,
          );
          return;
        }
        o.log("[Kiosk] 카드 결제 처리 실패", error);
        if (sentAt !== null && (await lastTransactionCheck(sentAt))) return;
        if (stale(g)) return;
        showError(CARD_TEXTS.blocked, true);
        latest.current.onBlocked(CARD_TEXTS.blocked);
      }
    })();
  });
  useEffect(() => {
    if (open && view === "insert" && !dispatchStarted.current) dispatch();
  }, [open, view, round]);

  // Leaving the screen abandons the dispatch: a late answer only leaves evidence.
  useEffect(
    () => () => {
      live.current = null;
    },
    [],
  );

  // Closing resets everything.
  useEffect(() => {
    if (open) return;
    setView("checking");
    setErrorText("");
    setCancelled(false);
    setLocked(false);
    dispatchStarted.current = false;
  }, [open]);

  // The idle countdown stands still while the kiosk prepares, sends or confirms a charge.
  const working = open && view !== "error";
  useEffect(() => {
    if (!working) return;
    return beginCriticalWork("payment");
  }, [working]);

  const retry = useCallback(() => {
    setCancelled(false);
    setErrorText("");
    setLocked(false);
    setView("checking");
    setRound((r) => r + 1);
  }, []);

  return { view, errorText, cancelledAtTerminal, locked, retry };
}

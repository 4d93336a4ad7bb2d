// The completion screen's printouts: the order ticket, printed by itself once
// the screen is ready, and the receipt, printed when the customer asks. Only
// one printout runs at a time; each is printed at most once per visit, and a
// ticket that failed is tried again on the retry button or after a receipt.

import { useCallback, useEffect, useRef, useState } from "react";
import { supabase, isSupabaseConfigured } from "../shell/backendClient";
import { useClickSound } from "../shell/accessibility/useClickSound";
import { useSpeech } from "../shell/accessibility/SpeechProvider";
import { useLanguage } from "../shell/i18n/LanguageProvider";
import { isNativeShell } from "../shell/native";
import { useStoreConnection } from "../shell/storeConnection/StoreConnectionProvider";
import type { CompletePrintingProps } from "../shared/completeRoute";
import { isOrderTicketEnabled, isOrderTicketMessageImageEnabled } from "./printSettings";
import { printOrderTicket, printReceipt } from "./printerCommands";
import { buildOrderTicketRequest, buildReceiptData } from "./receiptAssembly";
import { getTerminalNo, nextBillSeq } from "./receiptNumbers";
import { loadStoreReceiptInfo, type StoreReceiptInfo } from "./storeReceiptInfo";

/** How long the ticket waits for the store's row (its Wi-Fi block) once the screen is ready. */
export const ORDER_TICKET_FALLBACK_MS = 1200;

export type ReceiptPrintState = "idle" | "printing" | "printed" | "failed";

function useStoreReceiptInfo(): { info: StoreReceiptInfo | null; savedStoreName: string | null } {
  const { resolvedStoreId, connection } = useStoreConnection();
  const savedStoreName = connection?.storeName ?? null;
  const [info, setInfo] = useState<StoreReceiptInfo | null>(null);
  useEffect(() => {
    if (!resolvedStoreId || !isSupabaseConfigured()) return;
    let live = true;
    void loadStoreReceiptInfo(supabase, resolvedStoreId, savedStoreName).then((loaded) => {
      if (live && loaded) setInfo(loaded);
    });
    return () => {
      live = false;
    };
  }, [resolvedStoreId, savedStoreName]);
  return { info, savedStoreName };
}

export interface CompletionPrinting {
  receipt: ReceiptPrintState;
  ticketPrinting: boolean;
  ticketFailed: boolean;
  /** A ticket or a receipt is printing. */
  busy: boolean;
  printReceiptNow: () => void;
  retryTicket: () => void;
}

export function useCompletionPrinting(props: CompletePrintingProps): CompletionPrinting {
  const { t } = useLanguage();
  const { speak } = useSpeech();
  const sound = useClickSound();
  const { info: store, savedStoreName } = useStoreReceiptInfo();

  const [receipt, setReceipt] = useState<ReceiptPrintState>("idle");
  const [ticketPrinting, setTicketPrinting] = useState(false);
  const [ticketFailed, setTicketFailed] = useState(false);
  const [retry, setRetry] = useState(0);
  // The guards are refs: a second press or trigger in the same tick must see them.
  const running = useRef({ ticket: false, receipt: false });
  const done = useRef({ ticket: false, receipt: false });
  const failed = useRef({ ticket: false, receipt: false });
  const latest = useRef({ props, store, savedStoreName });
  latest.current = { props, store, savedStoreName };

  // Told at each change, in the same call as the change: a countdown tick
  // between a press and the next render must already find the screen held.
  const reportHold = useCallback(() => {
    const r = running.current;
    const f = failed.current;
    latest.current.props.onHoldChange({
      printing: r.ticket || r.receipt,
      errorShown: f.ticket || f.receipt,
    });
  }, []);

  const printTicket = useCallback(async () => {
    if (done.current.ticket || running.current.ticket || running.current.receipt) return;
    running.current.ticket = true;
    setTicketPrinting(true);
    reportHold();
    const { props: p, store: s } = latest.current;
    try {
      await printOrderTicket(
        buildOrderTicketRequest({
          orderNumber: p.orderNumber,
          cartLines: p.cartLines,
          pagerNumber: p.pagerNumber,
          store: s,
          messageImageEnabled: isOrderTicketMessageImageEnabled(),
        }),
      );
      done.current.ticket = true;
      failed.current.ticket = false;
      setTicketFailed(false);
    } catch (error) {
      console.error("주문번호표 출력 실패:", error);
      failed.current.ticket = true;
      setTicketFailed(true);
    } finally {
      running.current.ticket = false;
      setTicketPrinting(false);
      reportHold();
    }
  }, [reportHold]);

  const { ready, cartLines, orderNumber, pagerNumber } = props;
  const receiptPrinting = receipt === "printing";
  useEffect(() => {
    if (!ready || !isNativeShell() || !isOrderTicketEnabled()) return;
    if (store) {
      void printTicket();
      return;
    }
    const timer = setTimeout(() => void printTicket(), ORDER_TICKET_FALLBACK_MS);
    return () => clearTimeout(timer);
  }, [ready, store, retry, receiptPrinting, cartLines, orderNumber, pagerNumber, printTicket]);

  const printReceiptNow = useCallback(() => {
    if (done.current.receipt || running.current.receipt || running.current.ticket) return;
    running.current.receipt = true;
    failed.current.receipt = false;
    setReceipt("printing");
    reportHold();
    sound.click();
    speak(t.complete.tts.printing, { interrupt: true });
    const finish = (state: ReceiptPrintState) => {
      done.current.receipt = state === "printed";
      failed.current.receipt = state === "failed";
      running.current.receipt = false;
      setReceipt(state);
      reportHold();
    };
    if (!isNativeShell()) {
      finish("printed");
      return;
    }
    const { props: p, store: s, savedStoreName: name } = latest.current;
    void (async () => {
      try {
        await printReceipt(
          buildReceiptData({
            orderNumber: p.orderNumber,
            route: p.route,
            cartLines: p.cartLines,
            cartTotal: p.cartTotal,
            fallbackPaymentMethod: p.fallbackPaymentMethod,
            pagerNumber: p.pagerNumber,
            store: s,
            savedStoreName: name,
            terminalNo: getTerminalNo(),
            billNo: nextBillSeq(),
          }),
        );
        finish("printed");
      } catch (error) {
        console.error("Print failed:", error);
        finish("failed");
      }
    })();
  }, [sound, speak, t, reportHold]);

  const retryTicket = useCallback(() => {
    if (!latest.current.props.ready || running.current.ticket || running.current.receipt) return;
    setRetry((n) => n + 1);
  }, []);

  const busy = receiptPrinting || ticketPrinting;
  return { receipt, ticketPrinting, ticketFailed, busy, printReceiptNow, retryTicket };
}

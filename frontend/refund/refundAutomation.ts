// Loaded only while the host is driven by WebDriver (`navigator.webdriver`):
// the end-to-end tests list refundable orders, build the request and run the
// refund the way the refund screen does, and read the recovery journal. It
// offers a page script nothing beyond what the screen already can do.

import { useEffect } from "react";
import { isSupabaseConfigured, supabase } from "../shell/backendClient";
import { refundJournal } from "./refundJournal";
import { fetchRefundOrders } from "./refundOrders";
import type { RefundOrderView } from "./refundOrderView";
import { buildRefundRequest, type RefundReason } from "./refundRequest";
import { isRefundRunActive } from "./refundRunGate";
import { runRefundReversal, type RefundOperator, type RefundRunContext } from "./reversalRunner";

declare global {
  interface Window {
    __kioskRefundAutomation?: unknown;
  }
}

export function useRefundAutomation(): void {
  useEffect(() => {
    if (typeof navigator === "undefined" || navigator.webdriver !== true) return;
    window.__kioskRefundAutomation = {
      listOrders: (context: RefundRunContext, search: string) =>
        fetchRefundOrders(
          isSupabaseConfigured() ? supabase : null,
          context.storeId,
          context.deviceOrderToken,
          context.operator,
          search,
        ),
      buildRequest: (
        order: RefundOrderView,
        reason: RefundReason,
        memo: string,
        operator: RefundOperator,
      ) => buildRefundRequest(order, reason, memo, operator),
      run: runRefundReversal,
      listJobs: () => refundJournal.listRefundJobs(),
      sweep: () => refundJournal.sweepDispatchingRefundJobs(),
      isRunActive: isRefundRunActive,
    };
  }, []);
}

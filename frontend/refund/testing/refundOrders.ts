// Rows of `kiosk_refund_order_rows` for the refund tests: by default a card
// order of 12,500 won in two lines, paid and not refunded.

import type { PaymentResponse } from "../../shell/commands";
import { ORDER_ID } from "./refundFixtures";

export interface OrderRowOptions {
  payment?: Record<string, unknown>;
  history?: Record<string, unknown>[];
  [key: string]: unknown;
}

export function orderRow({
  payment = {},
  history = [],
  ...row
}: OrderRowOptions): Record<string, unknown> {
  return {
    id: ORDER_ID,
    order_number: "A-017",
    display_number: 17,
    total: 12500,
    created_at: "2026-01-01T03:04:00.000Z",
    refund_status: history.length > 0 ? "partial" : "none",
    status: "completed",
    channel: "kiosk",
    payments: [
      {
        method: "card",
        amount: 12500,
        paid_at: "2026-01-01T03:04:05.000Z",
        pg_provider: "kicc",
        card_info: {},
        kicc_raw_response: { cancel_history: history },
        ...payment,
      },
    ],
    order_items: [
      { id: "item-1", menu_name: "아메리카노", quantity: 2, unit_price: 4500, total_price: 9000 },
      { id: "item-2", menu_name: "크루아상", quantity: 1, unit_price: 3500, total_price: 3500 },
    ],
    ...row,
  };
}

/** A simple payment whose approval number never reached the kiosk. */
export const LOST_EASY_PAYMENT = {
  method: "easy",
  card_info: {
    kicc_terminal: {
      transaction_id: "TE1",
      transaction_date: "260101120000",
      payment_method: "easy",
    },
  },
};

/** The terminal's last transaction proving that payment, with `over` and `raw` changed. */
export function provenLastTransaction(
  over: Partial<PaymentResponse> = {},
  raw: Record<string, string> = {},
): PaymentResponse {
  return {
    success: true,
    approval_no: "E1234567",
    transaction_id: "TE1",
    transaction_date: "260101120000",
    card_name: null,
    card_no: null,
    message: "직전거래 재전송 완료",
    raw_response: {
      SUC: "00",
      RS04: "0000",
      RQ01: "D1",
      RS07: "260101120000",
      RS08: "TE1",
      RS09: "E1234567",
      RQ07: "12500",
      ...raw,
    },
    ...over,
  };
}

/** Card information with one terminal approval, as the kiosk commits it. */
export const terminal = (approval: string, method = "credit") => ({
  kicc_terminal: {
    approval_no: approval,
    transaction_id: `T${approval}`,
    transaction_date: "260101120000",
    payment_method: method,
  },
});

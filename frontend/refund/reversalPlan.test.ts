import { describe, expect, it } from "vitest";
import { toRefundOrderView } from "./refundOrderView";
import {
  findEasyPayApprovalProbe,
  matchLastTransactionApproval,
  PLAN_REFUSALS,
  planRefundEffects,
} from "./reversalPlan";
import {
  LOST_EASY_PAYMENT,
  orderRow,
  provenLastTransaction,
  terminal,
} from "./testing/refundOrders";

const plan = (
  payment: Record<string, unknown>,
  extra: Record<string, unknown> = {},
  native = true,
) => planRefundEffects(toRefundOrderView(orderRow({ payment, ...extra })), native);

const ids = (result: ReturnType<typeof plan>) =>
  "effects" in result ? result.effects.map((e) => e.id) : result.refusal;

describe("the order as the refund reads it", () => {
  it("leaves out what was refunded before, in money and in lines, never below 0", () => {
    const view = toRefundOrderView(
      orderRow({
        payment: { method: "cash", amount: 12500 },
        history: [
          { requested_amount: 3500, refund_items: [{ order_item_id: "item-2", quantity: 1 }] },
        ],
      }),
    );
    expect([view.refundedAmount, view.remainingAmount]).toEqual([3500, 9000]);
    expect(view.items.map((i) => [i.id, i.refundedQuantity, i.refundableQuantity])).toEqual([
      ["item-1", 0, 2],
      ["item-2", 1, 0],
    ]);
    const over = toRefundOrderView(
      orderRow({
        payment: { method: "cash", amount: 1000 },
        history: [{ requested_amount: 5000 }],
      }),
    );
    expect(over.remainingAmount).toBe(0);
  });

  it.each([
    [0, "A-001", "0"],
    [" 17 ", "A-017", "17"],
    ["  ", "A-017", "A-017"],
    [null, "A-017", "A-017"],
  ])("the number of the day %j beside %s reads %s", (display, number, shown) => {
    expect(
      toRefundOrderView(orderRow({ display_number: display, order_number: number })).orderNumber,
    ).toBe(shown);
  });

  it("takes the order total and nothing else without a payment", () => {
    const view = toRefundOrderView({ ...orderRow({}), payments: [] });
    expect([view.paymentMethod, view.paymentAmount, view.paidAt, view.hasTerminalPayment]).toEqual([
      null,
      12500,
      null,
      false,
    ]);
  });

  it.each([
    ["an approval", { card_info: terminal("1") }, true],
    ["a cash receipt", { card_info: { cash_receipt: { approval_no: "C" } } }, true],
    ["an empty receipt list", { card_info: { cash_receipts: [] } }, false],
    [
      "a split part's approval",
      { card_info: { split_payments: [{ card_info: { approval_no: "9" } }] } },
      true,
    ],
    ["nothing", { card_info: {} }, false],
  ])("%s is a terminal payment: %s", (_what, payment, expected) => {
    expect(
      toRefundOrderView(orderRow({ payment: { method: "mixed", ...payment } })).hasTerminalPayment,
    ).toBe(expected);
  });
});

describe("planning the terminal reversals", () => {
  it.each([
    ["a card payment", { method: "card", card_info: terminal("1") }, ["d4:root"]],
    [
      "a flat card information",
      {
        method: "card",
        card_info: { approval_no: "1", transaction_id: "T", transaction_date: "D" },
      },
      ["d4:root"],
    ],
    ["a cash payment", { method: "cash" }, []],
    [
      "a card with two cash receipts",
      {
        method: "card",
        card_info: {
          ...terminal("1"),
          cash_receipts: [
            { approval_no: "C1", transaction_date: "260101" },
            { approval_no: "C2", transaction_date: "260101", amount: "3000" },
          ],
        },
      },
      ["d4:root", "cash:root:0", "cash:root:1"],
    ],
    [
      "two card parts and a receipt on the second",
      {
        method: "mixed",
        card_info: {
          split_payments: [
            { method: "card", amount: 7000, card_info: terminal("1") },
            {
              method: "easy",
              amount: 5500,
              card_info: {
                ...terminal("2"),
                cash_receipt: { approval_no: "C", transaction_date: "260101" },
              },
            },
            { method: "voucher", amount: 1000 },
          ],
          cash_receipts: [{ approval_no: "R", transaction_date: "260101", amount: 1000 }],
        },
      },
      ["d4:split:0", "d4:split:1", "cash:split:1:0", "cash:root:0"],
    ],
    [
      "the same approval twice",
      {
        method: "mixed",
        card_info: {
          split_payments: [
            { method: "card", amount: 5000, card_info: terminal("1") },
            { method: "card", amount: 5000, card_info: terminal("1") },
          ],
        },
      },
      ["d4:split:0"],
    ],
    [
      "a card payment without its transaction date",
      { method: "card", card_info: { kicc_terminal: { approval_no: "1", transaction_id: "T" } } },
      PLAN_REFUSALS.cardEvidence,
    ],
    [
      "a mixed payment with nothing left for the card",
      { method: "mixed", amount: 4000, card_info: { remaining_payment_amount: 0 } },
      [],
    ],
    [
      "a mixed payment with a card part but no approval",
      { method: "mixed", card_info: { additional_payment_amount: 3000 } },
      PLAN_REFUSALS.cardEvidence,
    ],
    [
      "a split part that is no object",
      {
        method: "mixed",
        card_info: {
          split_payments: [{ method: "card", amount: 1, card_info: terminal("1") }, "x"],
        },
      },
      PLAN_REFUSALS.splitDamaged(2),
    ],
    [
      "a card part without amount",
      {
        method: "mixed",
        card_info: { split_payments: [{ method: "card", card_info: terminal("1") }] },
      },
      PLAN_REFUSALS.splitCardEvidence(1),
    ],
    [
      "a part's receipt that is no object",
      {
        method: "mixed",
        card_info: {
          split_payments: [{ method: "cash", amount: 1000, card_info: { cash_receipts: [7] } }],
        },
      },
      PLAN_REFUSALS.splitReceiptDamaged(1),
    ],
    [
      "a part's receipt without its date",
      {
        method: "mixed",
        card_info: {
          split_payments: [
            { method: "cash", amount: 1000, card_info: { cash_receipt: { approval_no: "C" } } },
          ],
        },
      },
      PLAN_REFUSALS.splitReceiptIncomplete(1),
    ],
    [
      "a root receipt without its date beside parts",
      {
        method: "mixed",
        card_info: {
          split_payments: [{ method: "card", amount: 1000, card_info: terminal("1") }],
          cash_receipt: { approval_no: "C" },
        },
      },
      PLAN_REFUSALS.receiptIncompleteBesideSplit,
    ],
    [
      "a root receipt that is no object",
      { method: "card", card_info: { ...terminal("1"), cash_receipts: [null] } },
      PLAN_REFUSALS.receiptDamaged,
    ],
    [
      "a root receipt without its date",
      { method: "card", card_info: { ...terminal("1"), cash_receipt: { approval_no: "C" } } },
      PLAN_REFUSALS.receiptIncomplete,
    ],
    [
      "a card payment without its paid time",
      { method: "card", card_info: terminal("1"), paid_at: null },
      PLAN_REFUSALS.paidAtMissing,
    ],
  ])("%s", (_what, payment, expected) => {
    expect(ids(plan(payment))).toEqual(expected);
  });

  it("carries the amounts and methods each reversal is sent with", () => {
    const result = plan({
      method: "mixed",
      amount: 12500,
      card_info: {
        remaining_payment_amount: 9500,
        ...terminal("1", "easy"),
        cash_receipt: {
          approval_no: " C1 ",
          transaction_date: "260101",
          purpose: "01",
          mode: "voluntary",
        },
      },
    });
    expect(result).toEqual({
      effects: [
        {
          id: "d4:root",
          kind: "card_d4",
          state: "prepared",
          attempts: 0,
          card: {
            approvalNo: "1",
            transactionId: "T1",
            transactionDate: "260101120000",
            amount: 9500,
            paymentMethod: "easy",
          },
        },
        {
          id: "cash:root:0",
          kind: "cash_receipt_cancel",
          state: "prepared",
          attempts: 0,
          cash: {
            approvalNo: "C1",
            transactionDate: "260101",
            amount: 9500,
            reason: "1",
            purpose: "01",
            mode: "voluntary",
          },
        },
      ],
    });
    const easyOrder = plan({ method: "easy", card_info: terminal("2") });
    expect("effects" in easyOrder && easyOrder.effects[0].card?.paymentMethod).toBe("easy");
  });

  it("refuses a terminal payment refunded in part before, and anything for the terminal outside the shell", () => {
    const refundedCard = plan(
      { method: "card", card_info: terminal("1") },
      { history: [{ requested_amount: 1000 }] },
    );
    expect(ids(refundedCard)).toBe(PLAN_REFUSALS.refundedBefore);
    const refundedCash = plan({ method: "cash" }, { history: [{ requested_amount: 1000 }] });
    expect(ids(refundedCash)).toEqual([]);
    expect(ids(plan({ method: "card", card_info: terminal("1") }, {}, false))).toBe(
      PLAN_REFUSALS.notNative,
    );
    expect(ids(plan({ method: "cash" }, {}, false))).toEqual([]);
  });
});

describe("a simple-pay approval proven by the terminal's last transaction", () => {
  const lost = LOST_EASY_PAYMENT;
  const probe = findEasyPayApprovalProbe(toRefundOrderView(orderRow({ payment: lost })))!;
  const last = (over: Record<string, unknown> = {}, raw: Record<string, string> = {}) =>
    provenLastTransaction(over, { RQ01: "d1", RQ07: "12,500", ...raw });

  it("is probed only for a single simple payment without its number", () => {
    expect(probe).toEqual({ amount: 12500, transactionId: "TE1", transactionDate: "260101120000" });
    for (const payment of [
      { method: "card", card_info: terminal("1") },
      { method: "easy", card_info: terminal("1", "easy") },
      {
        method: "easy",
        card_info: { kicc_terminal: { transaction_id: "TE1", payment_method: "easy" } },
      },
      { method: "mixed", card_info: { ...lost.card_info, split_payments: [{}] } },
    ]) {
      expect(findEasyPayApprovalProbe(toRefundOrderView(orderRow({ payment })))).toBeNull();
    }
  });

  it.each([
    ["the same transaction", last(), "E1234567"],
    ["a refusal", last({ success: false }), null],
    ["another transaction id", last({ transaction_id: "TE2" }), null],
    ["a cancellation", last({}, { RQ01: "D4" }), null],
    ["another amount", last({}, { RQ07: "12000" }), null],
    ["another approval number in the reply", last({}, { RS09: "E0000000" }), null],
    ["a short approval number", last({ approval_no: "E1" }, { RS09: "E1" }), null],
    ["a failed result code", last({}, { RS04: "8001" }), null],
  ])("%s", (_what, reply, expected) => {
    expect(matchLastTransactionApproval(reply as never, probe)).toBe(expected);
  });
});

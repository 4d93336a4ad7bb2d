import assert from "node:assert/strict";
import { createHash, randomUUID } from "node:crypto";
import { after, before, describe, test } from "node:test";
import { FunctionsHttpError } from "@supabase/supabase-js";
import { requestFingerprintOf, UNFINGERPRINTED_KEYS } from "../src/functions/kiccCancel.ts";
import * as kiosk from "../../../frontend/refund/wireJson.ts";
import { addStaff, admin, BACKEND_URL, client, createStore, pair, sql } from "./helpers.ts";

after(() => admin.end());

const anon = client();
const menuId = (key: string) => {
  const h = createHash("md5").update(`pernavik-menu:${key}`).digest("hex");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
};

interface Operator {
  storeId: string;
  token: string;
  deviceId: string;
  staffId: string;
  operatorToken: string;
}

async function operatorOf(storeId: string, role = "manager"): Promise<Operator> {
  const cred = await pair(storeId);
  const staffId = await addStaff(storeId, role, "4821");
  const deviceId = randomUUID();
  const { data, error } = await anon.rpc("verify_staff_pin", {
    p_store_id: storeId,
    p_staff_id: staffId,
    p_pin: "4821",
    p_device_order_token: cred.device_order_token,
    p_device_type: "kiosk",
    p_device_id: deviceId,
  });
  assert.equal(error, null);
  assert.equal(data.success, true, JSON.stringify(data));
  return { storeId, token: cred.device_order_token, deviceId, staffId, operatorToken: data.operator_token };
}

const proof = (op: Operator) => ({
  p_store_id: op.storeId,
  p_device_order_token: op.token,
  p_operator_token: op.operatorToken,
  p_device_id: op.deviceId,
  p_staff_id: op.staffId,
});

const card = (approval: string, method = "credit") => ({
  kicc_terminal: {
    approval_no: approval,
    transaction_id: `T${approval}`,
    transaction_date: "260101120000",
    payment_method: method,
    evidence_status: "complete",
  },
});

async function paidOrder(storeId: string, order: Record<string, unknown>): Promise<string> {
  const [{ id }] = await sql<{ id: string }>("select kiosk_admin.add_paid_order($1, $2) as id", [
    storeId,
    order,
  ]);
  return id;
}

async function rows(op: Operator, extra: Record<string, unknown> = {}) {
  return anon.rpc("kiosk_refund_order_rows", { ...proof(op), p_limit: 15, ...extra });
}

// The refund request as the refund screen builds it, for every line left.
async function refundRequest(op: Operator, orderId: string, mode = "refund") {
  const [{ items }] = await sql<{
    items: { id: string; menu_name: string; quantity: number; unit_price: number }[];
  }>("select json_agg(i order by line_no) as items from public.order_items i where order_id = $1", [orderId]);
  return mode === "cancel"
    ? {
        orderId,
        mode,
        reasonCode: "operational_issue",
        reasonDetail: "",
        staffId: op.staffId,
        processedBy: "매니저",
      }
    : {
        orderId,
        mode,
        refundReason: "damage",
        reasonMemo: "",
        refundItems: items.map((i) => ({
          orderItemId: i.id,
          menuName: i.menu_name,
          quantity: i.quantity,
          amount: i.quantity * i.unit_price,
        })),
        staffId: op.staffId,
        processedBy: "매니저",
      };
}

interface PlanEntry {
  effectId: string;
  kind: string;
  amount: number;
  sourceApprovalNo: string;
  sourceTransactionId?: string;
  sourceTransactionDate: string;
}

const d4 = (effectId: string, approval: string, amount: number): PlanEntry => ({
  effectId,
  kind: "card_d4",
  amount,
  sourceApprovalNo: approval,
  sourceTransactionId: `T${approval}`,
  sourceTransactionDate: "260101120000",
});

function body(
  op: Operator,
  request: Record<string, unknown>,
  operationId: string,
  phase: "prepare" | "finalize",
  plan: PlanEntry[],
) {
  const b: Record<string, unknown> = {
    ...request,
    storeId: op.storeId,
    phase,
    operationId,
    deviceOrderToken: op.token,
    operatorToken: op.operatorToken,
    deviceId: op.deviceId,
    deviceType: "kiosk",
  };
  if (phase === "prepare") b.originPlan = plan;
  else {
    const effects = plan.map((p, i) => ({
      ...p,
      refundApprovalNo: `R${i}${p.sourceApprovalNo}`,
      refundTransactionId: `RT${i}`,
      refundTransactionDate: "260102090000",
    }));
    b.originEffects = effects;
    b.preCancelledAtOrigin = effects.length > 0;
    if (effects.length > 0) {
      b.originRefundApprovalNo = effects[0].refundApprovalNo;
      b.originRefundTransactionId = effects[0].refundTransactionId;
      b.originRefundTransactionDate = effects[0].refundTransactionDate;
    }
  }
  b.requestFingerprint = requestFingerprintOf(b);
  return b;
}

// The function's answer, whatever its status.
async function cancel(
  b: Record<string, unknown>,
): Promise<{ status: number; reply: Record<string, unknown> }> {
  const { data, error } = await anon.functions.invoke("kicc-cancel", { body: b });
  if (!error) return { status: 200, reply: data };
  assert.ok(error instanceof FunctionsHttpError, String(error));
  const res = error.context as Response;
  return { status: res.status, reply: await res.json() };
}

async function faults(list: unknown[]): Promise<void> {
  const res = await fetch(`${BACKEND_URL}/__test/function-faults`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ faults: list }),
  });
  assert.equal(res.status, 200, await res.text());
}

async function bookedOrder(orderId: string) {
  const [o] = await sql(
    `select o.status, o.refund_status, p.status as payment_status, p.kicc_raw_response -> 'cancel_history' as history
       from public.orders o join public.payments p on p.order_id = o.id where o.id = $1`,
    [orderId],
  );
  return o;
}

const ITEMS = [
  { menu_name: "아메리카노", quantity: 2, unit_price: 4500 },
  { menu_name: "크루아상", quantity: 1, unit_price: 3500 },
];

describe("kiosk_refund_order_rows", () => {
  let storeId: string;
  let op: Operator;
  before(async () => {
    storeId = await createStore();
    op = await operatorOf(storeId);
  });

  test("lists the store's orders still to refund, newest first, with payments and lines as the kiosk stored them", async () => {
    const cred = await pair(storeId);
    const committed = await anon.rpc("kiosk_create_order", {
      p_store_id: storeId,
      p_device_order_token: cred.device_order_token,
      p_client_order_id: randomUUID(),
      p_items: [
        {
          menu_id: menuId("americano"),
          menu_name: "아메리카노",
          quantity: 2,
          unit_price: 4500,
          total_price: 9000,
        },
      ],
      p_subtotal: 9000,
      p_discount: 0,
      p_total: 9000,
      p_payment_method: "card",
      p_pickup_type: "store",
      p_card_info: { ...card("11112222"), kicc_terminal: { ...card("11112222").kicc_terminal, raw: "RAW" } },
      p_order_prefix: "A",
    });
    assert.equal(committed.data?.success, true, JSON.stringify(committed));
    const partial = await paidOrder(storeId, {
      items: ITEMS,
      payment: { method: "card", card_info: card("33334444") },
      cancel_history: [{ requested_amount: 3500, refund_items: [{ line: 2, quantity: 1 }] }],
    });
    const refunded = await paidOrder(storeId, {
      items: ITEMS,
      payment: { method: "card", card_info: card("5") },
    });
    await sql("update public.orders set refund_status = 'refunded' where id = $1", [refunded]);
    const cancelled = await paidOrder(storeId, {
      items: ITEMS,
      status: "cancelled",
      payment: { method: "cash" },
    });
    const elsewhere = await paidOrder(await createStore(), { items: ITEMS, payment: { method: "cash" } });

    const { data, error } = await rows(op);
    assert.equal(error, null);
    const ids = data.map((r: { id: string }) => r.id);
    assert.deepEqual(ids, [partial, committed.data.order_id]);
    for (const id of [refunded, cancelled, elsewhere]) assert.ok(!ids.includes(id));

    const [p, k] = data;
    assert.equal(p.refund_status, "partial");
    assert.equal(p.total, 12500);
    assert.equal(p.display_number > 900, true);
    assert.deepEqual(
      p.order_items.map((i: Record<string, unknown>) => [
        i.menu_name,
        i.quantity,
        i.unit_price,
        i.total_price,
      ]),
      [
        ["아메리카노", 2, 4500, 9000],
        ["크루아상", 1, 3500, 3500],
      ],
    );
    const history = p.payments[0].kicc_raw_response.cancel_history;
    assert.equal(history[0].requested_amount, 3500);
    assert.deepEqual(history[0].refund_items, [{ order_item_id: p.order_items[1].id, quantity: 1 }]);

    assert.equal(k.order_number, committed.data.order_number);
    assert.equal(k.channel, "kiosk");
    assert.equal(k.status, "pending");
    assert.equal(k.payments[0].method, "card");
    assert.equal(k.payments[0].amount, 9000);
    assert.ok(k.payments[0].paid_at);
    assert.equal(k.payments[0].card_info.kicc_terminal.approval_no, "11112222");
    assert.deepEqual(
      k.payments[0].kicc_raw_response,
      { cancel_history: [] },
      "the agent's raw reply stays behind",
    );
  });

  test("a search matches the order number or the number of the day, literally", async () => {
    const id = await paidOrder(storeId, { items: ITEMS, payment: { method: "cash" } });
    const [{ order_number: number, display_number: display }] = await sql(
      "select order_number, display_number from public.orders where id = $1",
      [id],
    );
    for (const search of [number, String(display), ` ${number.toLowerCase()} `]) {
      const { data, error } = await rows(op, { p_limit: 30, p_search: search });
      assert.equal(error, null);
      assert.deepEqual(
        data.map((r: { id: string }) => r.id),
        [id],
        search,
      );
    }
    const wild = await rows(op, { p_limit: 30, p_search: "%" });
    assert.deepEqual(wild.data, [], "a % is no wildcard");
    const few = await rows(op, { p_limit: 1 });
    assert.equal(few.data.length, 1);
  });

  test("reads only with an owner's or manager's proof for this device", async () => {
    const staff = await operatorOf(storeId, "staff");
    const cases: [string, Record<string, unknown>, string][] = [
      ["a staff member's proof", proof(staff), "STAFF_NOT_AUTHORIZED"],
      ["another device id", { ...proof(op), p_device_id: randomUUID() }, "OPERATOR_AUTH_REQUIRED"],
      ["no operator token", { ...proof(op), p_operator_token: null }, "OPERATOR_AUTH_REQUIRED"],
    ];
    for (const [what, args, hint] of cases) {
      const { data, error } = await anon.rpc("kiosk_refund_order_rows", { ...args, p_limit: 15 });
      assert.equal(data, null, what);
      assert.equal(error?.code, "42501", what);
      assert.equal(error?.hint, hint, what);
      assert.match(String(error?.message), /[가-힣]/, `${what}: a message staff can read`);
    }
    const noDevice = await anon.rpc("kiosk_refund_order_rows", {
      ...proof(op),
      p_device_order_token: "0".repeat(64),
    });
    assert.equal(noDevice.error?.message, "VALID_PAIRED_DEVICE_REQUIRED");
  });
});

describe("kicc-cancel", () => {
  let storeId: string;
  let op: Operator;
  before(async () => {
    storeId = await createStore();
    op = await operatorOf(storeId);
  });

  test("prepares and finalises a card refund once, whatever is repeated, and keeps its history", async () => {
    const orderId = await paidOrder(storeId, {
      items: ITEMS,
      payment: { method: "card", card_info: card("70001") },
    });
    const request = await refundRequest(op, orderId);
    const operationId = randomUUID();
    const plan = [d4("d4:root", "70001", 12500)];

    const prepared = await cancel(body(op, request, operationId, "prepare", plan));
    assert.deepEqual(
      [prepared.status, prepared.reply.success, prepared.reply.prepared, prepared.reply.duplicate],
      [200, true, true, false],
    );
    // Another manager's name and a fresh operator token do not make another request.
    const again = await cancel(
      body(op, { ...request, processedBy: "다른 이름" }, operationId, "prepare", plan),
    );
    assert.deepEqual([again.reply.success, again.reply.duplicate], [true, true]);

    const finalized = await cancel(body(op, request, operationId, "finalize", plan));
    assert.deepEqual(
      [finalized.status, finalized.reply.success, finalized.reply.duplicate],
      [200, true, false],
    );
    const booked = await bookedOrder(orderId);
    assert.equal(booked.refund_status, "refunded");
    assert.equal(booked.payment_status, "refunded");
    assert.equal(booked.status, "completed");
    assert.equal(booked.history.length, 1);
    const [entry] = booked.history;
    assert.equal(entry.operation_id, operationId);
    assert.equal(entry.requested_amount, 12500);
    assert.equal(entry.mode, "refund");
    assert.equal(entry.reason, "damage");
    assert.equal(entry.staff_id, op.staffId);
    assert.deepEqual(
      entry.refund_items.map((i: Record<string, unknown>) => i.quantity),
      [2, 1],
    );
    assert.deepEqual(entry.effects, [
      {
        effect_id: "d4:root",
        kind: "card_d4",
        amount: 12500,
        source_approval_no: "70001",
        refund_approval_no: "R070001",
        refund_transaction_id: "RT0",
        refund_transaction_date: "260102090000",
      },
    ]);

    const repeat = await cancel(body(op, request, operationId, "finalize", plan));
    assert.deepEqual([repeat.reply.success, repeat.reply.duplicate], [true, true]);
    assert.equal((await bookedOrder(orderId)).history.length, 1, "booked once");
    const other = body(op, request, operationId, "finalize", plan);
    (other.originEffects as Record<string, unknown>[])[0].refundApprovalNo = "OTHER";
    other.requestFingerprint = requestFingerprintOf(other);
    assert.equal((await cancel(other)).reply.error, "REVERSAL_ORIGIN_EVIDENCE_CONFLICT");

    const [{ actions }] = await sql(
      "select json_agg(action order by id) as actions from private.staff_actions where target = $1",
      [orderId],
    );
    assert.deepEqual(actions, ["refund_prepare", "refund"]);

    const late = await cancel(body(op, request, randomUUID(), "prepare", plan));
    assert.equal(late.reply.error, "ORDER_ALREADY_REFUNDED");
  });

  test("refuses a changed request under the same operation and a second operation for the order", async () => {
    const orderId = await paidOrder(storeId, {
      items: ITEMS,
      payment: { method: "card", card_info: card("70002") },
    });
    const request = await refundRequest(op, orderId);
    const operationId = randomUUID();
    const plan = [d4("d4:root", "70002", 12500)];
    assert.equal((await cancel(body(op, request, operationId, "prepare", plan))).reply.success, true);

    const tampered = body(op, request, operationId, "prepare", plan);
    tampered.reasonMemo = "바뀐 메모";
    const cases: [string, Record<string, unknown>, string][] = [
      ["a body that is not its fingerprint", tampered, "REVERSAL_FINGERPRINT_MISMATCH"],
      [
        "another request under the operation",
        body(op, { ...request, reasonMemo: "바뀐 메모" }, operationId, "prepare", plan),
        "REVERSAL_FINGERPRINT_MISMATCH",
      ],
      [
        "another plan under the operation",
        body(op, request, operationId, "prepare", [{ ...plan[0], effectId: "d4:other" }]),
        "REVERSAL_OPERATION_PAYLOAD_CONFLICT",
      ],
      [
        "a second operation for the order",
        body(op, request, randomUUID(), "prepare", plan),
        "REVERSAL_OPERATION_IN_PROGRESS",
      ],
      [
        "finalising another request",
        body(op, { ...request, reasonMemo: "바뀐 메모" }, operationId, "finalize", plan),
        "REVERSAL_OPERATION_PAYLOAD_CONFLICT",
      ],
      [
        "finalising with an effect left out",
        body(op, request, operationId, "finalize", []),
        "ORIGIN_PLAN_COUNT_MISMATCH",
      ],
      [
        "finalising an operation never prepared",
        body(op, request, randomUUID(), "finalize", plan),
        "REVERSAL_OPERATION_NOT_PREPARED",
      ],
    ];
    for (const [what, b, code] of cases) {
      const { status, reply } = await cancel(b);
      assert.deepEqual([status, reply.success, reply.error], [409, false, code], what);
    }
    assert.deepEqual((await bookedOrder(orderId)).history, [], "nothing booked");

    await sql("select kiosk_admin.close_reversal_operation($1, 'manual_review')", [operationId]);
    assert.equal(
      (await cancel(body(op, request, randomUUID(), "prepare", plan))).reply.error,
      "REVERSAL_OPERATION_MANUAL_REVIEW",
      "an order under reconciliation stays held",
    );
  });

  test("answers an operation's own prepare after head office closed it, so the kiosk can release its job", async () => {
    const orderId = await paidOrder(storeId, {
      items: ITEMS,
      payment: { method: "card", card_info: card("70003") },
    });
    const request = await refundRequest(op, orderId);
    const operationId = randomUUID();
    const plan = [d4("d4:root", "70003", 12500)];
    const own = () => cancel(body(op, request, operationId, "prepare", plan));
    assert.equal((await own()).reply.success, true);

    await sql("select kiosk_admin.close_reversal_operation($1, 'manual_review')", [operationId]);
    assert.equal((await own()).reply.error, "REVERSAL_OPERATION_MANUAL_REVIEW", "still held");
    await sql("select kiosk_admin.close_reversal_operation($1, 'voided')", [operationId]);
    const closed = await own();
    assert.deepEqual(
      [closed.status, closed.reply.success, closed.reply.error],
      [409, false, "REVERSAL_OPERATION_FINALIZING"],
    );
    assert.deepEqual((await bookedOrder(orderId)).history, [], "nothing booked");
    // The order is free for a new refund once its operation is voided.
    const next = await cancel(body(op, request, randomUUID(), "prepare", plan));
    assert.equal(next.reply.success, true);
  });

  test("prepares only a plan that names every terminal approval of the payment", async () => {
    const split = {
      items: ITEMS,
      payment: {
        method: "mixed",
        card_info: {
          split_payments: [
            { method: "card", amount: 7000, card_info: card("81001") },
            { method: "easy", amount: 5500, card_info: card("81002", "easy") },
          ],
          cash_receipts: [
            { approval_no: "C81", transaction_date: "260101", amount: 2000, identifier: "01012345678" },
          ],
        },
      },
    };
    const full = [
      d4("d4:split:0", "81001", 7000),
      d4("d4:split:1", "81002", 5500),
      {
        effectId: "cash:root:0",
        kind: "cash_receipt_cancel",
        amount: 2000,
        sourceApprovalNo: "C81",
        sourceTransactionDate: "260101",
      },
    ];
    const cases: [string, Record<string, unknown>, unknown, string | null][] = [
      ["the whole plan of a split payment", split, full, null],
      ["no plan", split, undefined, "PREPARE_REQUIRES_ORIGIN_PLAN"],
      ["a malformed plan", split, [{ effectId: "x", kind: "card_d4", amount: 0 }], "INVALID_ORIGIN_PLAN"],
      ["a plan without the cash receipt", split, full.slice(0, 2), "ORIGIN_PLAN_COUNT_MISMATCH"],
      [
        "a plan with another amount",
        split,
        [full[0], { ...full[1], amount: 5000 }, full[2]],
        "ORIGIN_PLAN_EVIDENCE_MISMATCH",
      ],
      [
        "a card order refunded in part before",
        {
          items: ITEMS,
          payment: { method: "card", card_info: card("82001") },
          cancel_history: [{ requested_amount: 3500, refund_items: [{ line: 2, quantity: 1 }] }],
        },
        [d4("d4:root", "82001", 12500)],
        "TERMINAL_REVERSAL_REQUIRES_MANUAL_RECONCILIATION",
      ],
      [
        "a card payment without its transaction date",
        {
          items: ITEMS,
          payment: {
            method: "card",
            card_info: { kicc_terminal: { approval_no: "83001", transaction_id: "T83001" } },
          },
        },
        [d4("d4:root", "83001", 12500)],
        "ORIGIN_PAYMENT_EVIDENCE_INCOMPLETE",
      ],
      [
        "one approval twice",
        {
          items: ITEMS,
          payment: {
            method: "mixed",
            card_info: {
              split_payments: [
                { method: "card", amount: 6000, card_info: card("84001") },
                { method: "card", amount: 6000, card_info: card("84001") },
              ],
            },
          },
        },
        [d4("d4:split:0", "84001", 6000)],
        "ORIGIN_PAYMENT_EVIDENCE_DUPLICATED",
      ],
      ["a cancelled order", { ...split, status: "cancelled" }, full, "ORDER_ALREADY_CANCELLED"],
    ];
    for (const [what, order, plan, code] of cases) {
      const orderId = await paidOrder(storeId, order);
      const b = body(
        op,
        await refundRequest(op, orderId),
        randomUUID(),
        "prepare",
        (plan ?? []) as PlanEntry[],
      );
      if (plan === undefined) {
        delete b.originPlan;
        b.requestFingerprint = requestFingerprintOf(b);
      }
      const { reply } = await cancel(b);
      assert.equal(reply.error ?? null, code, what);
      assert.equal(reply.success, code === null, what);
    }
  });

  test("a cancellation cancels the order; a refund of some lines leaves it partly refunded", async () => {
    const cancelled = await paidOrder(storeId, {
      status: "preparing",
      items: ITEMS,
      payment: { method: "card", card_info: card("90001") },
    });
    const request = await refundRequest(op, cancelled, "cancel");
    const operationId = randomUUID();
    const plan = [d4("d4:root", "90001", 12500)];
    assert.equal((await cancel(body(op, request, operationId, "prepare", plan))).reply.success, true);
    assert.equal((await cancel(body(op, request, operationId, "finalize", plan))).reply.success, true);
    const c = await bookedOrder(cancelled);
    assert.deepEqual(
      [c.status, c.refund_status, c.history[0].requested_amount],
      ["cancelled", "refunded", 12500],
    );

    // A cash order has nothing for the terminal: both phases run with an empty plan.
    const cash = await paidOrder(storeId, { items: ITEMS, payment: { method: "cash" } });
    const whole = await refundRequest(op, cash);
    const first = { ...whole, refundItems: whole.refundItems!.slice(1) };
    const op1 = randomUUID();
    assert.equal((await cancel(body(op, first, op1, "prepare", []))).reply.success, true);
    assert.equal((await cancel(body(op, first, op1, "finalize", []))).reply.success, true);
    const part = await bookedOrder(cash);
    assert.deepEqual(
      [part.refund_status, part.payment_status, part.history[0].requested_amount],
      ["partial", "partially_refunded", 3500],
    );
    assert.equal(part.history[0].pre_cancelled_at_origin, false);

    const again = await refundRequest(op, cash);
    const stale = await cancel(body(op, again, randomUUID(), "prepare", []));
    assert.equal(stale.reply.error, "INVALID_REFUND_ITEMS", "the refunded line cannot be refunded again");
    const rest = { ...again, refundItems: again.refundItems!.slice(0, 1) };
    const op2 = randomUUID();
    assert.equal((await cancel(body(op, rest, op2, "prepare", []))).reply.requestedAmount, 9000);
    assert.equal((await cancel(body(op, rest, op2, "finalize", []))).reply.success, true);
    assert.equal((await bookedOrder(cash)).refund_status, "refunded");
  });

  test("refuses without a manager's proof of this device", async () => {
    const orderId = await paidOrder(storeId, {
      items: ITEMS,
      payment: { method: "card", card_info: card("91001") },
    });
    const staff = await operatorOf(storeId, "staff");
    const plan = [d4("d4:root", "91001", 12500)];
    const byStaff = await cancel(
      body(staff, await refundRequest(staff, orderId), randomUUID(), "prepare", plan),
    );
    assert.deepEqual([byStaff.status, byStaff.reply.error], [409, "STAFF_NOT_AUTHORIZED"]);
    const noDevice = await cancel(
      body({ ...op, token: "f".repeat(64) }, await refundRequest(op, orderId), randomUUID(), "prepare", plan),
    );
    assert.deepEqual([noDevice.status, noDevice.reply.error], [401, "VALID_PAIRED_DEVICE_REQUIRED"]);
  });

  test("scripted to fail for a while, for good, or to lose its reply after booking", async () => {
    const orderId = await paidOrder(storeId, {
      items: ITEMS,
      payment: { method: "card", card_info: card("92001") },
    });
    const request = await refundRequest(op, orderId);
    const operationId = randomUUID();
    const plan = [d4("d4:root", "92001", 12500)];
    try {
      await faults([{ function: "kicc-cancel", phase: "prepare", action: "fail", times: 2 }]);
      for (let i = 0; i < 2; i++) {
        const { status, reply } = await cancel(body(op, request, operationId, "prepare", plan));
        assert.deepEqual([status, reply.error], [503, "FUNCTION_UNAVAILABLE"]);
      }
      assert.equal((await cancel(body(op, request, operationId, "prepare", plan))).reply.success, true);

      await faults([
        {
          function: "kicc-cancel",
          phase: "finalize",
          action: "fail",
          status: 409,
          error: "ORDER_ALREADY_REFUNDED",
          times: 0,
        },
      ]);
      for (let i = 0; i < 3; i++) {
        const { reply } = await cancel(body(op, request, operationId, "finalize", plan));
        assert.equal(reply.error, "ORDER_ALREADY_REFUNDED");
      }
      assert.deepEqual((await bookedOrder(orderId)).history, []);

      await faults([{ function: "kicc-cancel", phase: "finalize", action: "commit_then_drop" }]);
      const { data, error } = await anon.functions.invoke("kicc-cancel", {
        body: body(op, request, operationId, "finalize", plan),
      });
      assert.equal(data, null);
      assert.ok(error, "the reply was lost");
      assert.equal((await bookedOrder(orderId)).history.length, 1, "yet the refund was booked");
      const retry = await cancel(body(op, request, operationId, "finalize", plan));
      assert.deepEqual([retry.reply.success, retry.reply.duplicate], [true, true]);
      const calls = await (await fetch(`${BACKEND_URL}/__test/function-calls`, { method: "POST" })).json();
      assert.deepEqual([calls["kicc-cancel:finalize"], calls["kicc-cancel:prepare"]], [2, undefined]);
    } finally {
      await faults([]);
    }
  });

  test("the fingerprint is SHA-256 of the request's canonical text without the volatile keys", () => {
    const request = {
      orderId: "o",
      mode: "refund",
      b: { z: 1, a: [{ y: 2, x: 1, operatorToken: "t" }] },
      processedBy: "A",
      storeId: "s",
      phase: "prepare",
      deviceId: "d",
    };
    const text = '{"b":{"a":[{"x":1,"y":2}],"z":1},"mode":"refund","orderId":"o"}';
    assert.equal(requestFingerprintOf(request), createHash("sha256").update(text).digest("hex"));
  });

  test("the kiosk's fingerprint is the server's: the same keys left out, the same order", async () => {
    assert.deepEqual([...UNFINGERPRINTED_KEYS].sort(), [...kiosk.UNFINGERPRINTED_KEYS].sort());
    // Every left-out key at the top and deeper down, keys whose code-unit order
    // is not their alphabetical one, and texts beyond ASCII.
    const volatile = Object.fromEntries([...kiosk.UNFINGERPRINTED_KEYS].map((key) => [key, `${key}-1`]));
    const request = {
      orderId: randomUUID(),
      mode: "refund",
      refundReason: "고객 변심",
      reasonMemo: "파손 확인 ✓",
      refundItems: [{ orderItemId: "i2", quantity: 1, Z: 1, a: 2, _: 3, ...volatile }],
      Staff: { b: [null, true, 1.5, { ä: 1, z: 2 }], ...volatile },
      ...volatile,
    };
    assert.equal(
      requestFingerprintOf({ ...request, storeId: randomUUID() }),
      await kiosk.refundRequestFingerprint(request),
    );
  });
});

describe("recover_kicc_terminal_approval", () => {
  test("records a simple-pay approval the terminal proved, once, and the refund can then plan it", async () => {
    const storeId = await createStore();
    const op = await operatorOf(storeId);
    const orderId = await paidOrder(storeId, {
      items: ITEMS,
      payment: {
        method: "easy",
        card_info: {
          kicc_terminal: { transaction_id: "TE1", transaction_date: "260101120000", payment_method: "easy" },
        },
      },
    });
    const recover = (over: Record<string, unknown> = {}) =>
      anon.rpc("recover_kicc_terminal_approval", {
        ...proof(op),
        p_order_id: orderId,
        p_device_type: "kiosk",
        p_approval_no: "E1234567",
        p_transaction_id: "TE1",
        p_transaction_date: "260101120000",
        p_amount: 12500,
        ...over,
      });
    const refusals: [string, Record<string, unknown>, string][] = [
      ["another transaction", { p_transaction_id: "TE2" }, "RECOVERY_EVIDENCE_MISMATCH"],
      ["another amount", { p_amount: 12000 }, "RECOVERY_EVIDENCE_MISMATCH"],
      ["a malformed approval number", { p_approval_no: "12" }, "INVALID_RECOVERY_EVIDENCE"],
    ];
    for (const [what, over, code] of refusals) {
      const { data } = await recover(over);
      assert.deepEqual(data, { ok: false, error: code }, what);
    }
    const { data, error } = await recover();
    assert.equal(error, null);
    assert.equal(data.ok, true);
    assert.deepEqual(data.kicc_terminal, {
      approval_no: "E1234567",
      transaction_id: "TE1",
      transaction_date: "260101120000",
      payment_method: "easy",
      evidence_status: "complete",
    });
    assert.equal((await recover()).data.ok, true, "the same proof again");
    assert.equal((await recover({ p_approval_no: "E7654321" })).data.error, "APPROVAL_ALREADY_RECORDED");

    const plan: PlanEntry[] = [
      {
        effectId: "d4:root",
        kind: "card_d4",
        amount: 12500,
        sourceApprovalNo: "E1234567",
        sourceTransactionId: "TE1",
        sourceTransactionDate: "260101120000",
      },
    ];
    const prepared = await cancel(body(op, await refundRequest(op, orderId), randomUUID(), "prepare", plan));
    assert.equal(prepared.reply.success, true, JSON.stringify(prepared.reply));
  });
});

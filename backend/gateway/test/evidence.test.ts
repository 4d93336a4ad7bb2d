import assert from "node:assert/strict";
import { after, describe, test } from "node:test";
import { admin, BACKEND_URL, client, createStore, DEMO_STORE_ID, pair, sql } from "./helpers.ts";

after(() => admin.end());

const anon = client();

function evidence(over: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    event_id: crypto.randomUUID(),
    attempt_id: crypto.randomUUID(),
    store_id: DEMO_STORE_ID,
    channel: "kiosk",
    method: "card",
    amount: 4500,
    occurred_at: "2025-01-01T03:00:00.000Z",
    state: "approved",
    approval_no: "12345678",
    ...over,
  };
}

async function report(token: string, events: unknown, storeId = DEMO_STORE_ID) {
  return anon.rpc("report_terminal_checkout_events", {
    p_store_id: storeId,
    p_channel: "kiosk",
    p_device_order_token: token,
    p_events: events,
  });
}

async function rpcFault(procedure: string, fault: string): Promise<void> {
  const res = await fetch(`${BACKEND_URL}/__test/rpc-fault`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ procedure, fault }),
  });
  assert.equal(res.status, 200);
}

describe("report_terminal_checkout_events", () => {
  test("stores each event once by its id and answers the ids as they were sent", async () => {
    const cred = await pair();
    const upper = evidence({ event_id: crypto.randomUUID().toUpperCase(), extra: { kept: true } });
    const plain = evidence({ state: "late_approved", client_order_id: crypto.randomUUID() });
    const first = await report(cred.device_order_token, [upper, plain]);
    assert.equal(first.error, null);
    assert.deepEqual(first.data, { success: true, accepted: [upper.event_id, plain.event_id], rejected: [] });
    // A resend with other content keeps the first copy and is accepted again.
    const again = await report(cred.device_order_token, [{ ...plain, state: "changed" }]);
    assert.deepEqual(again.data.accepted, [plain.event_id]);
    const rows = await sql(
      "select state, amount, approval_no, event->'extra' as extra from private.terminal_checkout_events where event_id = any($1::uuid[]) order by state",
      [[upper.event_id, plain.event_id]],
    );
    assert.deepEqual(rows, [
      { state: "approved", amount: 4500, approval_no: "12345678", extra: { kept: true } },
      { state: "late_approved", amount: 4500, approval_no: "12345678", extra: null },
    ]);
  });

  test("names what it cannot take and keeps the rest of the batch", async () => {
    const cred = await pair();
    const good = evidence();
    const bad = [
      evidence({ store_id: crypto.randomUUID() }),
      evidence({ occurred_at: "2025-02-30T03:00:00Z" }),
      evidence({ amount: 1.5 }),
      evidence({ state: "" }),
      evidence({ order_id: "offline-1" }),
      "not an event",
    ];
    const { data } = await report(cred.device_order_token, [...bad, good]);
    assert.deepEqual(data.accepted, [good.event_id]);
    assert.deepEqual(
      data.rejected.map((r: { error_code: string }) => r.error_code),
      [
        "STORE_MISMATCH",
        "INVALID_OCCURRED_AT",
        "INVALID_AMOUNT",
        "INVALID_STATE",
        "INVALID_ORDER_ID",
        "NOT_AN_OBJECT",
      ],
    );
  });

  test("an event id another store holds is not taken over", async () => {
    const other = await createStore();
    const foreignCred = await pair(other);
    const shared = evidence({ store_id: other });
    assert.deepEqual((await report(foreignCred.device_order_token, [shared], other)).data.accepted, [
      shared.event_id,
    ]);
    const cred = await pair();
    const { data } = await report(cred.device_order_token, [{ ...shared, store_id: DEMO_STORE_ID }]);
    assert.deepEqual([data.accepted, data.rejected[0].error_code], [[], "EVENT_ID_CONFLICT"]);
  });

  test("checks the device credential and the batch before storing anything", async () => {
    const foreign = await pair(await createStore());
    const refused = await report(foreign.device_order_token, [evidence()]);
    assert.equal(refused.error?.message, "STORE_CONTEXT_MISMATCH");
    const forged = await report("ab".repeat(32), [evidence()]);
    assert.equal(forged.error?.message, "VALID_PAIRED_DEVICE_REQUIRED");
    const cred = await pair();
    const tooMany = await report(
      cred.device_order_token,
      Array.from({ length: 51 }, () => evidence()),
    );
    assert.equal(tooMany.error?.message, "INVALID_EVENTS");
    const notAList = await report(cred.device_order_token, { event: 1 });
    assert.equal(notAList.error?.message, "INVALID_EVENTS");
  });

  test("the test hook makes it refuse, fail or hang, and then answer again", async () => {
    const cred = await pair();
    const name = "report_terminal_checkout_events";
    try {
      await rpcFault(name, "refuse");
      assert.deepEqual((await report(cred.device_order_token, [evidence()])).data, {
        success: false,
        error_code: "TEST_REFUSED",
        accepted: [],
      });
      await rpcFault(name, "fail");
      assert.equal((await report(cred.device_order_token, [evidence()])).status, 500);
      await rpcFault(name, "hang");
      const hung = await Promise.race([
        report(cred.device_order_token, [evidence()]).then(() => "answered"),
        new Promise((r) => setTimeout(() => r("no answer"), 300)),
      ]);
      assert.equal(hung, "no answer");
      // Other procedures are not touched.
      assert.equal((await anon.rpc("get_store_menu_version", { p_store_id: DEMO_STORE_ID })).error, null);
    } finally {
      await rpcFault(name, "normal");
    }
    const event = evidence();
    assert.deepEqual((await report(cred.device_order_token, [event])).data.accepted, [event.event_id]);
  });
});

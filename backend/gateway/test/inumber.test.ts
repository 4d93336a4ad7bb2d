import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, beforeEach, describe, test } from "node:test";
import { admin, client, createStore, DEMO_STORE_ID, pair, sql, type Credential } from "./helpers.ts";
import { broker, brokerConfigured, invokeCoupon } from "./voucherBroker.ts";

after(() => admin.end());

const kiosk = client({ storeId: DEMO_STORE_ID });
let cred: Credential;
// The approval of the last order: each order is paid by one of its own, as the broker gives them.
let brand = "BA-1";

// The voucher of these orders, used earlier at the broker (approval "BA-1").
const USED = { couponNum: "900011112222", compCode: "C01", couponType: "00", selPrice: 4300 };

// An order paid with a voucher. Without an approval named, the order gets a
// new one, which the broker then knows as the voucher's use.
async function orderWithVoucher(
  amount = 4300,
  couponNum = USED.couponNum,
  brandAuthCode?: string,
): Promise<string> {
  const [{ id }] = await sql<{ id: string }>("select md5('pernavik-menu:americano')::uuid::text as id");
  brand = brandAuthCode ?? `BA-${randomUUID()}`;
  if (brandAuthCode === undefined) {
    await broker("vouchers", { vouchers: [{ ...USED, couponNum, used: true, usedAuthCode: brand }] });
  }
  const { data } = await kiosk.rpc("kiosk_create_order", {
    p_store_id: DEMO_STORE_ID,
    p_device_order_token: cred.device_order_token,
    p_client_order_id: randomUUID(),
    p_items: [{ menu_id: id, menu_name: "아메리카노", quantity: 1, unit_price: 4300, total_price: 4300 }],
    p_subtotal: 4300,
    p_discount: amount,
    p_total: 4300 - amount,
    p_payment_method: "card",
    p_pickup_type: "store",
    p_card_info: {
      inumber_redemption_audit: {
        status: "record_only_pending",
        coupon_num: couponNum,
        comp_code: "C01",
        coupon_type: "00",
        amount,
        brand_auth_code: brand,
        original_auth_code: "OA-1",
        result_code: "0000",
      },
    },
  });
  assert.equal(data?.success, true, JSON.stringify(data));
  return data.order_id;
}

function intent(orderId: string, extra: Record<string, unknown> = {}) {
  return {
    processType: "L1",
    recordOnly: true,
    orderId,
    couponNum: "900011112222",
    compCode: "C01",
    couponType: "00",
    authPrice: 4300,
    brandAuthCode: brand,
    originalAuthCode: "OA-1",
    resultCode: "0000",
    channel: "kiosk",
    storeId: DEMO_STORE_ID,
    deviceOrderToken: cred.device_order_token,
    ...extra,
  };
}

const invoke = (body: unknown) => invokeCoupon(kiosk, body);

async function redemption(orderId: string) {
  const [row] = await sql(
    "select status, bound_at is not null as bound from private.inumber_redemptions where order_id = $1",
    [orderId],
  );
  return row;
}

describe("inumber-coupon, record-only binding", () => {
  before(async () => {
    brokerConfigured();
    cred = await pair();
  });
  beforeEach(async () => {
    await broker("reset", {});
    await broker("vouchers", { vouchers: [{ ...USED, used: true, usedAuthCode: "BA-1" }] });
  });

  test("binds the redemption at the broker once and keeps it with the order", async () => {
    const orderId = await orderWithVoucher();
    assert.deepEqual(await redemption(orderId), { status: "record_only_pending", bound: false });
    const first = await invoke(intent(orderId));
    assert.equal(first.status, 200);
    assert.deepEqual(first.body, { ok: true, recordOnly: true, applied: true, orderId, resultCode: "0000" });
    assert.deepEqual(await redemption(orderId), { status: "record_only_applied", bound: true });
    const requests = (await broker("requests")) as { process_type: string; body: Record<string, unknown> }[];
    assert.equal(requests.length, 1);
    assert.equal(requests[0].process_type, "L1");
    assert.equal(requests[0].body.recordOnly, true);
    assert.equal(requests[0].body.orderId, orderId);
    assert.equal("deviceOrderToken" in requests[0].body, false, "the credential never reaches the broker");

    const again = await invoke(intent(orderId));
    assert.equal(again.body.applied, true);
    assert.equal(again.body.alreadyApplied, true);
    assert.equal(((await broker("requests")) as unknown[]).length, 1, "not sent twice");
  });

  test("a broker refusal or outage is not a confirmation, and the binding stays pending", async () => {
    const orderId = await orderWithVoucher();
    await broker("script", {
      steps: [{ do: "reject", code: "9001", msg: "사용 불가" }, { do: "close" }, { do: "garbage" }],
    });
    const refused = await invoke(intent(orderId));
    assert.equal(refused.status, 200);
    assert.equal(refused.body.ok, false);
    assert.equal(refused.body.applied, false);
    assert.equal(refused.body.error, "INUMBER_BROKER_REJECTED:9001");
    assert.equal((await invoke(intent(orderId))).body.error, "INUMBER_BROKER_UNREACHABLE");
    assert.equal((await invoke(intent(orderId))).body.error, "INUMBER_BROKER_BAD_REPLY");
    assert.deepEqual(await redemption(orderId), { status: "record_only_pending", bound: false });
    assert.equal((await invoke(intent(orderId))).body.applied, true, "the next try binds it");
  });

  test("the broker refuses to bind what it never approved, and the binding stays pending", async () => {
    const cancelled = "900033334444";
    await broker("vouchers", {
      vouchers: [{ ...USED, couponNum: cancelled, used: true, usedAuthCode: "BA-1" }],
    });
    await fetch(`${process.env.KIOSK_VOUCHER_BROKER_URL}/v1/L2`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ CouponNum: cancelled, BrandAuthCode: "BA-1" }),
    });
    for (const [couponNum, brandAuthCode, code] of [
      ["900099998888", "BA-1", "8001"],
      [USED.couponNum, "BA-NEVER", "8008"],
      [cancelled, "BA-1", "8006"],
    ]) {
      const orderId = await orderWithVoucher(4300, couponNum, brandAuthCode);
      const r = await invoke(intent(orderId, { couponNum, brandAuthCode }));
      assert.equal(r.status, 200, JSON.stringify(r.body));
      assert.equal(r.body.applied, false, couponNum);
      assert.equal(r.body.error, `INUMBER_BROKER_REJECTED:${code}`);
      assert.deepEqual(await redemption(orderId), { status: "record_only_pending", bound: false });
    }
    const uses = (await broker("vouchers")) as { couponNum: string; uses: { orderId: unknown }[] }[];
    assert.ok(
      uses.every((v) => v.uses.every((u) => u.orderId === null)),
      "nothing was bound",
    );
  });

  test("refusals before the broker: another voucher, an unknown order, a foreign device, a bad body", async () => {
    const orderId = await orderWithVoucher();
    const cases: { body: unknown; status: number; error: string }[] = [
      {
        body: intent(orderId, { authPrice: 5000 }),
        status: 409,
        error: "INUMBER_RECORD_ONLY_ORDER_CONFLICT",
      },
      { body: intent(randomUUID()), status: 404, error: "INUMBER_RECORD_ONLY_ORDER_NOT_FOUND" },
      {
        body: intent(orderId, { deviceOrderToken: (await pair(await createStore())).device_order_token }),
        status: 401,
        error: "STORE_CONTEXT_MISMATCH",
      },
      {
        body: intent(orderId, { resultCode: "9999" }),
        status: 400,
        error: "INUMBER_RECORD_ONLY_INVALID_INTENT",
      },
      { body: intent(orderId, { authPrice: 0 }), status: 400, error: "INUMBER_RECORD_ONLY_INVALID_INTENT" },
      { body: { processType: "L9", couponNum: "1" }, status: 400, error: "INUMBER_PROCESS_TYPE_UNSUPPORTED" },
    ];
    for (const c of cases) {
      const r = await invoke(c.body);
      assert.equal(r.status, c.status, JSON.stringify(r.body));
      assert.equal(r.body.error, c.error);
    }
    assert.deepEqual(await broker("requests"), [], "the broker saw none of them");
  });
});

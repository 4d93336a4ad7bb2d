import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";
import { admin, client, createStore, DEMO_STORE_ID, pair, sql, type Credential } from "./helpers.ts";
import {
  broker,
  brokerConfigured,
  brokerRequests,
  invokeCoupon,
  type FunctionReply,
} from "./voucherBroker.ts";

after(() => admin.end());

const EXCHANGE = { couponNum: "751234567890", compCode: "G01", couponType: "00" };
const AMOUNT = { couponNum: "8012345678901234", compCode: "G02", couponType: "02" };

const kiosk = client({ storeId: DEMO_STORE_ID });
let cred: Credential;

const device = () => ({
  channel: "kiosk",
  storeId: DEMO_STORE_ID,
  deviceOrderToken: cred.device_order_token,
});
const lookUp = (couponNum: string, extra: Record<string, unknown> = {}) =>
  invokeCoupon(kiosk, { processType: "L0", couponNum, ...device(), ...extra });
const redeem = (voucher: typeof EXCHANGE, authPrice: number) =>
  invokeCoupon(kiosk, { processType: "L1", ...voucher, authPrice, ...device(), safe: true });
const release = (voucher: typeof EXCHANGE, authPrice: number, brandAuthCode: unknown) =>
  invokeCoupon(kiosk, { processType: "L2", ...voucher, authPrice, brandAuthCode, ...device() });

const vendor = (r: FunctionReply) => r.body.vendor as Record<string, unknown>;

async function voucherState(couponNum: string) {
  const all = (await broker("vouchers")) as { couponNum: string; useYN: string; balance: number | null }[];
  return all.find((v) => v.couponNum === couponNum);
}

async function events(couponNum: string) {
  return sql<{ process_type: string; outcome: string }>(
    "select process_type, outcome from private.inumber_coupon_events where coupon_num = $1 order by created_at",
    [couponNum],
  );
}

describe("inumber-coupon: look-up, redemption and cancellation", () => {
  before(async () => {
    brokerConfigured();
    cred = await pair();
  });
  beforeEach(async () => {
    await broker("reset", {});
    await sql("delete from private.inumber_coupon_events");
  });

  test("a look-up answers the broker's voucher and whether it can be used", async () => {
    const cases: [string, boolean, Record<string, unknown>][] = [
      [
        EXCHANGE.couponNum,
        true,
        { ResultCode: "0000", UseYN: "N", ProductCode: "PV-AMERICANO", SelPrice: "4500" },
      ],
      [AMOUNT.couponNum, true, { ResultCode: "0000", UseYN: "N", BalPrice: "20000" }],
      ["751111111111", false, { ResultCode: "0000", UseYN: "Y" }],
      ["850000000003", false, { ResultCode: "8003" }],
      ["759999999999", false, { ResultCode: "8001" }],
    ];
    for (const [num, ok, fields] of cases) {
      const r = await lookUp(num);
      assert.equal(r.status, 200, num);
      assert.equal(r.body.ok, ok, num);
      for (const [k, v] of Object.entries(fields)) assert.equal(vendor(r)[k], v, `${num} ${k}`);
    }
    const exchange = await lookUp(EXCHANGE.couponNum);
    assert.equal(exchange.body.compCode, "G01");
    assert.equal(exchange.body.couponType, "00");
    assert.ok(exchange.body.originalAuthCode);
    const [first] = await brokerRequests();
    assert.equal(first.body.BranchCode, "PV-SEONGSU-001");
    assert.equal("deviceOrderToken" in first.body, false, "the credential never reaches the broker");
  });

  test("calls without a valid device of a store with a branch code never reach the broker", async () => {
    const other = await createStore();
    const otherCred = await pair(other);
    const cases: [Record<string, unknown>, number, string][] = [
      [{ deviceOrderToken: "" }, 401, "MISSING_DEVICE_ORDER_TOKEN"],
      [{ deviceOrderToken: "ab".repeat(32) }, 401, "INVALID_DEVICE_ORDER_TOKEN"],
      [{ deviceOrderToken: otherCred.device_order_token }, 401, "INVALID_DEVICE_ORDER_TOKEN"],
    ];
    for (const [extra, status, error] of cases) {
      const r = await lookUp(EXCHANGE.couponNum, extra);
      assert.equal(r.status, status, error);
      assert.equal(r.body.error, error);
    }
    const noBranch = await invokeCoupon(client({ storeId: other }), {
      processType: "L0",
      couponNum: EXCHANGE.couponNum,
      channel: "kiosk",
      storeId: other,
      deviceOrderToken: otherCred.device_order_token,
    });
    assert.equal(noBranch.status, 409);
    assert.equal(noBranch.body.error, "STORE_GIFTICON_BRANCH_CODE_NOT_CONFIGURED");
    assert.equal(noBranch.body.message, "이 매장의 기프티콘 가맹점코드가 설정되지 않았습니다.");
    assert.deepEqual(await brokerRequests(), []);
  });

  test("an amount voucher is used in part, cancelled once, and its balance comes back", async () => {
    const used = await redeem(AMOUNT, 5000);
    assert.equal(used.body.ok, true, JSON.stringify(used.body));
    assert.equal(vendor(used).BalPrice, "15000");
    assert.ok(vendor(used).BrandAuthCode);
    assert.ok(used.body.originalAuthCode);
    assert.equal((await voucherState(AMOUNT.couponNum))?.balance, 15000);

    const released = await release(AMOUNT, 5000, vendor(used).BrandAuthCode);
    assert.equal(released.body.ok, true);
    assert.equal((await voucherState(AMOUNT.couponNum))?.balance, 20000);
    const again = await release(AMOUNT, 5000, vendor(used).BrandAuthCode);
    assert.equal(again.body.ok, true, "a cancel repeated after a lost answer still counts as released");
    assert.equal(again.body.alreadyCancelled, true);
    assert.equal((await release(AMOUNT, 5000, "BA-UNKNOWN")).body.ok, false);
    assert.deepEqual(
      (await events(AMOUNT.couponNum)).map((e) => `${e.process_type}:${e.outcome}`),
      ["L1:redeemed", "L2:released", "L2:released", "L2:release_refused"],
    );
  });

  test("a definite refusal used nothing and carries no reconciliation finding", async () => {
    assert.equal((await redeem(EXCHANGE, 4300)).body.ok, true);
    const twice = await redeem(EXCHANGE, 4300);
    assert.equal(twice.body.ok, false);
    assert.equal(vendor(twice).ResultCode, "8005");
    assert.deepEqual(twice.body.reconciliation, { l0: null, rolledBack: false });
    const tooMuch = await redeem(AMOUNT, 25000);
    assert.equal(vendor(tooMuch).ResultCode, "8007");
    assert.equal((await voucherState(AMOUNT.couponNum))?.balance, 20000);
  });

  test("an unanswered redemption is looked up by its transaction and undone when it used the voucher", async () => {
    const cases: {
      name: string;
      steps: Record<string, unknown>[];
      useYn: string;
      rolledBack: boolean;
      balance: number;
    }[] = [
      {
        name: "consumed, no answer",
        steps: [{ on: "L1", do: "consume_hang" }],
        useYn: "Y",
        rolledBack: true,
        balance: 20000,
      },
      {
        name: "consumed, connection dropped",
        steps: [{ on: "L1", do: "consume_close" }],
        useYn: "Y",
        rolledBack: true,
        balance: 20000,
      },
      {
        name: "no answer, nothing used",
        steps: [{ on: "L1", do: "hang" }],
        useYn: "N",
        rolledBack: false,
        balance: 20000,
      },
      {
        name: "the broker rolled back itself",
        steps: [{ on: "L1", do: "rollback" }],
        useYn: "N",
        rolledBack: false,
        balance: 20000,
      },
      {
        name: "consumed and the cancel refused",
        steps: [
          { on: "L1", do: "consume_hang" },
          { on: "L2", do: "reject", code: "9999" },
        ],
        useYn: "Y",
        rolledBack: false,
        balance: 15000,
      },
    ];
    for (const c of cases) {
      await broker("reset", {});
      await broker("script", { steps: c.steps });
      const r = await redeem(AMOUNT, 5000);
      assert.equal(r.status, 200, c.name);
      assert.equal(r.body.ok, false, c.name);
      assert.deepEqual(r.body.reconciliation, { l0: { useYn: c.useYn }, rolledBack: c.rolledBack }, c.name);
      assert.equal((await voucherState(AMOUNT.couponNum))?.balance, c.balance, c.name);
    }
  });

  test("a redemption whose outcome the broker cannot tell is a failed call", async () => {
    await broker("script", {
      steps: [
        { on: "L1", do: "consume_hang" },
        { on: "L0", do: "hang" },
      ],
    });
    const r = await redeem(EXCHANGE, 4300);
    assert.equal(r.status, 502);
    assert.equal(r.body.error, "INUMBER_REDEEM_UNCONFIRMED");
    assert.deepEqual(
      (await events(EXCHANGE.couponNum)).map((e) => e.outcome),
      ["unconfirmed"],
      "head office sees the case",
    );
  });

  test("product codes map to menus of the chain and of the kiosk's own store only", async () => {
    const other = await createStore();
    const [{ id: latte }] = await sql<{ id: string }>(
      "select md5('pernavik-menu:cafe_latte')::uuid::text as id",
    );
    await sql(
      "insert into public.inumber_products (store_id, product_code, menu_id) values ($1, 'PV-OTHER', $2)",
      [other, latte],
    );
    const read = async (storeId: string, code: string) => {
      const { data, error } = await client({ storeId })
        .from("inumber_products")
        .select("menu_id")
        .eq("product_code", code)
        .limit(1);
      assert.equal(error, null);
      return data;
    };
    const [{ id: americano }] = await sql<{ id: string }>(
      "select md5('pernavik-menu:americano')::uuid::text as id",
    );
    assert.deepEqual(await read(DEMO_STORE_ID, "PV-AMERICANO"), [{ menu_id: americano }]);
    assert.deepEqual(await read(DEMO_STORE_ID, "PV-OTHER"), []);
    assert.deepEqual(await read(other, "PV-OTHER"), [{ menu_id: latte }]);
  });
});

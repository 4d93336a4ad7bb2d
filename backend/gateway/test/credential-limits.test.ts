import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, afterEach, before, describe, test } from "node:test";
import { admin, client, createStore, DEMO_STORE_ID, sql } from "./helpers.ts";
import {
  AMERICANO,
  addMember,
  cartLine,
  freshPhone,
  issueCoupon,
  kiosk,
  type Kiosk,
} from "./memberFixtures.ts";
import { broker, brokerConfigured, invokeCoupon } from "./voucherBroker.ts";

// What one kiosk's credential can do to the chain, as an attacker holding it
// would try through the real client: walk through members and codes, book
// prices and discounts of its own, and spend one voucher approval twice.

after(() => admin.end());

// 한빛전자 임직원 of the demo seed: codes 1001-1003, 1,500 won.
let GROUP = "";
before(async () => {
  [{ id: GROUP }] = await sql<{ id: string }>(
    "select id from private.discount_groups where name = '한빛전자 임직원'",
  );
});
const STORE_PRICE = 4300; // the demo store's price of 아메리카노

type Refusal = { code?: string; message?: string; hint?: string | null } | null;
const limited = (error: Refusal) => error?.message === "ATTEMPT_LIMIT_REACHED";

describe("look-ups of one kiosk are limited per terminal, and per store as a backstop", () => {
  // Each kind with the call a kiosk makes for it; every call is a fresh guess.
  const cases: Array<[string, string, () => Record<string, unknown>]> = [
    ["member_lookup", "kiosk_lookup_member", () => ({ p_phone: freshPhone() })],
    [
      "member_lookup",
      "kiosk_lookup_member_by_barcode",
      () => ({ p_barcode: `PNV${String(Math.floor(Math.random() * 1e10)).padStart(10, "0")}` }),
    ],
    ["member_write", "kiosk_register_walk_in_member", () => ({ p_phone: freshPhone(), p_name: "" })],
    ["member_write", "kiosk_record_consent", () => ({ p_phone: freshPhone() })],
    [
      "discount_code",
      "terminal_preview_discount_group",
      () => ({
        p_group_id: GROUP,
        p_code: String(Math.floor(Math.random() * 1e4)).padStart(4, "0"),
        p_items: [cartLine(AMERICANO, STORE_PRICE)],
        p_subtotal: STORE_PRICE,
        p_device_type: "kiosk",
      }),
    ],
    [
      "employee_number",
      "verify_b2b_employee_auth",
      () => ({ p_identifier: String(Math.random()).slice(2, 6) }),
    ],
    ["coupon_code", "validate_stamp_reward_coupon", () => ({ p_code: String(Math.random()).slice(2, 14) })],
    [
      "coupon_code",
      "preview_user_coupon",
      () => ({ p_code: `G${randomUUID().slice(0, 8)}`, p_items: [], p_subtotal: 0 }),
    ],
  ];
  let saved: Array<Record<string, unknown>> = [];
  before(async () => {
    saved = await sql("select * from private.attempt_limits");
    await sql("update private.attempt_limits set per_terminal = 5, per_store = 12");
  });
  afterEach(() => sql("delete from private.attempt_counts"));
  after(async () => {
    for (const r of saved)
      await sql("update private.attempt_limits set per_terminal = $2, per_store = $3 where kind = $1", [
        r.kind,
        r.per_terminal,
        r.per_store,
      ]);
  });

  for (const [kind, name, guess] of cases) {
    test(`${name}: a terminal past its limit is refused, the store's other kiosks are not, until the store's`, async () => {
      const store = await createStore();
      const [a, b, c] = [await kiosk(store), await kiosk(store), await kiosk(store)];
      const answered = async (k: Kiosk, n: number) => {
        let ok = 0;
        for (let i = 0; i < n; i++) {
          const { error } = await k.call(name, guess());
          if (limited(error)) break;
          assert.equal(error, null, `${name}: ${JSON.stringify(error)}`);
          ok++;
        }
        return ok;
      };
      assert.equal(await answered(a, 20), 5, "the terminal's own limit");
      const { error, status } = (await a.call(name, guess())) as { error: Refusal; status: number };
      assert.ok(limited(error), JSON.stringify(error));
      assert.equal(status, 429);
      assert.equal(error?.hint, kind);
      // The refused attempts of one terminal do not use up the store.
      assert.equal(await answered(b, 5), 5, "another kiosk of the store still answered");
      assert.equal(await answered(c, 5), 2, "the store's backstop");
      // Another store's kiosk is untouched.
      assert.equal(await answered(await kiosk(await createStore()), 1), 1);
    });
  }

  test("with the default limits, every four-digit group code cannot be tried from one kiosk", async () => {
    for (const r of saved)
      await sql("update private.attempt_limits set per_terminal = $2, per_store = $3 where kind = $1", [
        r.kind,
        r.per_terminal,
        r.per_store,
      ]);
    const k = await kiosk();
    let tried = 0;
    const started = Date.now();
    for (let n = 0; n < 10_000; n++) {
      const code = String(n).padStart(4, "0");
      const { error } = await k.call("terminal_preview_discount_group", {
        p_group_id: GROUP,
        p_code: code,
        p_items: [cartLine(AMERICANO, STORE_PRICE)],
        p_subtotal: STORE_PRICE,
        p_device_type: "kiosk",
      });
      if (limited(error)) break;
      assert.equal(error, null);
      tried++;
    }
    console.log(`[limits] group codes tried before the limit: ${tried} in ${Date.now() - started} ms`);
    assert.equal(tried, saved.find((r) => r.kind === "discount_code")?.per_terminal);
    await sql("update private.attempt_limits set per_terminal = 5, per_store = 12");
  });
});

// A card order of the demo store with the given lines and discount.
function cardOrder(k: Kiosk, unit: number, discount: number, extra: Record<string, unknown> = {}) {
  return {
    p_store_id: k.storeId,
    p_device_order_token: k.cred.device_order_token,
    p_client_order_id: randomUUID(),
    p_items: [{ ...cartLine(AMERICANO, unit), unit_price: unit }],
    p_subtotal: unit,
    p_discount: discount,
    p_total: unit - discount,
    p_payment_method: "card",
    p_pickup_type: "store",
    p_card_info: {
      kicc_terminal: {
        approval_no: String(Math.floor(Math.random() * 1e8)).padStart(8, "0"),
        transaction_id: randomUUID().slice(0, 12),
        transaction_date: "260101120000",
      },
    },
    ...extra,
  };
}

const stampsOf = async (memberId: string) =>
  (
    await sql<{ n: number }>(
      "select coalesce(sum(stamp_count), 0)::int as n from private.member_stamps where member_id = $1",
      [memberId],
    )
  )[0].n;

const reviewOf = async (orderId: string) =>
  (
    await sql<{ reasons: string[] }>("select reasons from private.order_reviews where order_id = $1", [
      orderId,
    ])
  )[0]?.reasons ?? null;

describe("the commit checks prices and discounts again, and books what it cannot explain for head office", () => {
  let k: Kiosk;
  before(async () => {
    k = await kiosk();
  });

  test("orders that do not add up are stored as sent, flagged, and earn no stamps", async () => {
    const cases: Array<[string, number, number, string[] | null, number]> = [
      // what, unit price, discount, flagged reasons, stamps earned
      ["the menu's price", STORE_PRICE, 0, null, 1],
      ["a price below the menu", 100, 0, ["PRICE_MISMATCH"], 0],
      ["a discount nothing explains", STORE_PRICE, 3000, ["UNEXPLAINED_DISCOUNT"], 0],
      ["a discount of the whole order", STORE_PRICE, STORE_PRICE, ["UNEXPLAINED_DISCOUNT"], 0],
    ];
    for (const [what, unit, discount, reasons, stamps] of cases) {
      const m = await addMember();
      const { data, error } = await k.call(
        "kiosk_create_order",
        cardOrder(k, unit, discount, { p_member_phone: m.phone }),
      );
      assert.equal(error, null, what);
      assert.equal(data.success, true, `${what}: the charge is taken, the order is never refused`);
      assert.deepEqual(await reviewOf(data.order_id), reasons, what);
      assert.equal(data.review_required ?? false, reasons !== null, what);
      assert.equal(await stampsOf(m.id), stamps, what);
      const [row] = await sql<{ total_amount: number; discount: number }>(
        "select total_amount, discount from public.orders where id = $1",
        [data.order_id],
      );
      assert.deepEqual(
        [row.total_amount, row.discount],
        [unit - discount, discount],
        `${what}: stored as sent`,
      );
    }
  });

  test("a discount-group quote the kiosk was given explains its discount; a 0-won order earns no stamps", async () => {
    const m = await addMember();
    const { data: quote } = await k.call("terminal_preview_discount_group", {
      p_group_id: GROUP,
      p_code: "1002",
      p_items: [cartLine(AMERICANO, STORE_PRICE)],
      p_subtotal: STORE_PRICE,
      p_device_type: "kiosk",
    });
    assert.equal(quote?.ok, true, JSON.stringify(quote));
    const grouped = await k.call(
      "kiosk_create_order",
      cardOrder(k, STORE_PRICE, quote.discount_amount, { p_member_phone: m.phone }),
    );
    assert.equal(await reviewOf(grouped.data.order_id), null);
    assert.equal(await stampsOf(m.id), 1);

    const coupon = await issueCoupon(m.id, "member", "percent", 100);
    const free = await k.call(
      "kiosk_create_order",
      cardOrder(k, STORE_PRICE, STORE_PRICE, { p_member_phone: m.phone, p_user_coupon_code: coupon.code }),
    );
    assert.equal(free.data.success, true, JSON.stringify(free.data));
    assert.equal(await reviewOf(free.data.order_id), null, "a coupon explains it");
    assert.equal(await stampsOf(m.id), 1, "nothing paid, nothing earned");
  });
});

describe("stamp rewards are bearer codes", () => {
  let k: Kiosk;
  before(async () => {
    k = await kiosk();
  });

  test("rewards earned by a full card carry twelve digits of the cryptographic generator", async () => {
    const m = await addMember();
    await sql("select kiosk_admin.set_stamps($1, $2, 9)", [m.id, DEMO_STORE_ID]);
    const { data } = await k.call(
      "kiosk_create_order",
      cardOrder(k, STORE_PRICE, 0, {
        p_items: [{ ...cartLine(AMERICANO, STORE_PRICE, 21), unit_price: STORE_PRICE }],
        p_subtotal: STORE_PRICE * 21,
        p_total: STORE_PRICE * 21,
        p_member_phone: m.phone,
      }),
    );
    assert.equal(data.stamp.reward_coupons_issued, 3);
    const codes = await sql<{ code: string }>(
      "select code from private.coupons where member_id = $1 and kind = 'stamp_reward'",
      [m.id],
    );
    assert.equal(codes.length, 3);
    for (const { code } of codes) assert.match(code, /^[0-9]{12}$/);
    assert.equal(new Set(codes.map((c) => c.code)).size, 3);
  });

  test("a reward is refused only when the order names another member than its owner", async () => {
    const owner = await addMember();
    const other = await addMember();
    // [who the order names, expected error (null: accepted)]
    const cases: Array<[string | null, string | null]> = [
      [null, null],
      [freshPhone(), null], // a number that is no member names nobody
      [other.phone, "STAMP_COUPON_OWNER_MISMATCH"],
      [owner.phone, null],
    ];
    for (const byCode of [false, true]) {
      for (const [phone, expected] of cases) {
        const reward = await issueCoupon(owner.id, "stamp_reward", "free_item", 0);
        const coupon = byCode ? { p_user_coupon_code: reward.code } : { p_stamp_coupon_ids: [reward.id] };
        const what = `${byCode ? "typed" : "by id"}, ${phone ?? "no phone"}`;
        const pre = await k.call("kiosk_preflight_checkout", {
          p_items: [cartLine(AMERICANO, STORE_PRICE)].map((l) => ({ ...l, unit_price: STORE_PRICE })),
          p_subtotal: STORE_PRICE,
          p_discount: STORE_PRICE,
          p_total: 0,
          p_member_phone: phone,
          ...coupon,
        });
        assert.equal(pre.error, null, what);
        assert.equal(pre.data.success ? null : pre.data.error, expected, `pre-flight, ${what}`);
        const { data } = await k.call(
          "kiosk_create_order",
          cardOrder(k, STORE_PRICE, STORE_PRICE, { p_member_phone: phone, ...coupon }),
        );
        assert.equal(data.success ? null : data.error, expected, `commit, ${what}`);
      }
    }
  });
});

describe("a voucher approval pays for one order, and is released only while no order holds it", () => {
  const VOUCHER = { couponNum: "8012345678901234", compCode: "G02", couponType: "02" };
  let k: Kiosk;
  const gateway = client({ storeId: DEMO_STORE_ID });
  before(async () => {
    brokerConfigured();
    await broker("reset", {});
    k = await kiosk();
  });
  const device = () => ({
    channel: "kiosk",
    storeId: DEMO_STORE_ID,
    deviceOrderToken: k.cred.device_order_token,
  });
  const redeem = async (authPrice: number) => {
    const r = await invokeCoupon(gateway, {
      processType: "L1",
      ...VOUCHER,
      authPrice,
      ...device(),
      safe: true,
    });
    assert.equal(r.body.ok, true, JSON.stringify(r.body));
    const vendor = r.body.vendor as Record<string, string>;
    return { brand: vendor.BrandAuthCode, original: String(r.body.originalAuthCode) };
  };
  const release = (authPrice: number, brandAuthCode: string) =>
    invokeCoupon(gateway, { processType: "L2", ...VOUCHER, authPrice, brandAuthCode, ...device() });
  const voucherOrder = (
    authPrice: number,
    approval: { brand: string; original: string },
    id = randomUUID(),
  ) =>
    cardOrder(k, STORE_PRICE, authPrice, {
      p_client_order_id: id,
      p_card_info: {
        ...cardOrder(k, 0, 0).p_card_info,
        inumber_redemption_audit: {
          status: "record_only_pending",
          coupon_num: VOUCHER.couponNum,
          comp_code: VOUCHER.compCode,
          coupon_type: VOUCHER.couponType,
          amount: authPrice,
          brand_auth_code: approval.brand,
          original_auth_code: approval.original,
          result_code: "0000",
        },
      },
    });

  test("a second order with the same approval is refused; the first, sent again, stays one order", async () => {
    const approval = await redeem(1000);
    const id = randomUUID();
    const first = await k.call("kiosk_create_order", voucherOrder(1000, approval, id));
    assert.equal(first.data.success, true, JSON.stringify(first.data));
    assert.equal(
      await reviewOf(first.data.order_id),
      null,
      "a voucher the store redeemed explains its discount",
    );
    const again = await k.call("kiosk_create_order", voucherOrder(1000, approval, id));
    assert.equal(again.data.duplicate, true);
    assert.equal(again.data.order_id, first.data.order_id);
    const second = await k.call("kiosk_create_order", voucherOrder(1000, approval));
    assert.equal(second.data.success, false);
    assert.equal(second.data.error, "INUMBER_APPROVAL_ALREADY_USED");
    const [{ n }] = await sql<{ n: number }>(
      "select count(*)::int as n from private.inumber_redemptions where brand_auth_code = $1",
      [approval.brand],
    );
    assert.equal(n, 1);

    // The bound use stays used at the broker.
    const refused = await release(1000, approval.brand);
    assert.equal(refused.status, 409);
    assert.equal(refused.body.error, "INUMBER_REDEMPTION_BOUND_TO_ORDER");
    // A use no order holds (the order failed) is released.
    const loose = await redeem(500);
    const released = await release(500, loose.brand);
    assert.equal(released.body.ok, true, JSON.stringify(released.body));
  });

  test("an approval the store never redeemed is booked for head office", async () => {
    const { data } = await k.call(
      "kiosk_create_order",
      voucherOrder(1000, { brand: `FORGED${Date.now()}`, original: "X1" }),
    );
    assert.equal(data.success, true);
    assert.deepEqual(await reviewOf(data.order_id), ["VOUCHER_NOT_REDEEMED", "UNEXPLAINED_DISCOUNT"]);
  });
});

import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, describe, test } from "node:test";
import {
  admin,
  BACKEND_URL,
  client,
  DEMO_STORE_ID,
  member,
  menuId,
  memberCoupon,
  pair,
  sql,
  type Credential,
} from "./helpers.ts";

after(() => admin.end());

const anon = client();
const TEMP = "b3e7bead-3f2e-4d8a-ad38-9b9c833b6e08";
const MILK = "fc973a69-7173-4f58-bc56-7acbc74692e5";
const BEANS = "ef553607-0da2-40bd-be8c-0be00df37814";
const SHOT = "1800fef4-9f09-42b9-9cec-440db83e6940";
const CUP = "54e3f603-b160-4eda-9cdb-c3feeec8681a";

const opt = (group_id: string | null, choice_id: string | null, price: number) => ({
  group_id,
  group_name: "옵션",
  choice_id,
  choice_name: "선택",
  price,
});

type Option = ReturnType<typeof opt>;

function line(key: string, base: number, options: Option[] = [], quantity = 1) {
  const unit = base + options.reduce((s, o) => s + o.price, 0);
  return {
    menu_id: menuId(key),
    menu_name: key,
    quantity,
    unit_price: unit,
    total_price: unit * quantity,
    selected_options: options,
  };
}

async function validate(items: unknown[], pickup = "store") {
  const { data, error } = await anon.rpc("validate_cart_for_payment", {
    p_store_id: DEMO_STORE_ID,
    p_items: items,
    p_validate_prices: true,
    p_channel: "kiosk",
    p_pickup_type: pickup,
  });
  assert.equal(error, null);
  return data as { success: boolean; error?: string; line?: number };
}

describe("validate_cart_for_payment", () => {
  const cases: [string, unknown[], string, string | null][] = [
    [
      "the store's price with options",
      [line("americano", 4300, [opt(TEMP, "iced", 0), opt(SHOT, "shot_1", 500)])],
      "store",
      null,
    ],
    ["a takeout price for takeout", [line("americano", 4000)], "takeout", null],
    ["the takeout price eaten in", [line("americano", 4000)], "store", "PRICE_MISMATCH"],
    ["the chain's price where the store has its own", [line("americano", 4500)], "store", "PRICE_MISMATCH"],
    ["the store's option price", [line("cafe_latte", 5000, [opt(MILK, "milk_oat", 700)])], "store", null],
    [
      "the option's menu price where the store has its own",
      [line("cafe_latte", 5000, [opt(MILK, "milk_oat", 600)])],
      "store",
      "PRICE_MISMATCH",
    ],
    [
      "a line total that is not unit times quantity",
      [{ ...line("croissant", 3800, [], 2), total_price: 3800 }],
      "store",
      "PRICE_MISMATCH",
    ],
    [
      "a personal cup, which costs less",
      [line("americano", 4300, [opt(CUP, "personal_cup_yes", -300)])],
      "store",
      null,
    ],
    [
      "a sold-out choice",
      [line("cafe_latte", 5000, [opt(MILK, "milk_soy", 500)])],
      "store",
      "OPTION_SOLD_OUT",
    ],
    [
      "a choice out of stock, named by its group",
      [line("americano", 4300, [opt(BEANS, "bean_ethiopia", 1000)])],
      "store",
      "OPTION_SOLD_OUT",
    ],
    [
      "an option without its group",
      [line("americano", 4300, [opt(null, "iced", 0)])],
      "store",
      "OPTION_GROUP_ID_REQUIRED",
    ],
    [
      "an option without its choice",
      [line("americano", 4300, [opt(TEMP, null, 0)])],
      "store",
      "OPTION_CHOICE_ID_REQUIRED",
    ],
    [
      "a choice the menu does not offer",
      [line("americano", 4300, [opt(TEMP, "lukewarm", 0)])],
      "store",
      "OPTION_CHOICE_NOT_FOUND",
    ],
    ["a sold-out menu", [line("croissant", 3800), line("salt_bread", 3500)], "store", "MENU_SOLD_OUT"],
    ["a menu the store does not sell now", [line("yuja_tea", 5500)], "store", "MENU_NOT_AVAILABLE"],
    [
      "a takeout-only menu eaten in",
      [line("einspanner", 5800)],
      "store",
      "MENU_NOT_AVAILABLE_FOR_PICKUP_TYPE",
    ],
    ["an unknown menu", [{ ...line("americano", 4300), menu_id: randomUUID() }], "store", "MENU_NOT_FOUND"],
    ["no lines", [], "store", "INVALID_ORDER_ITEMS"],
  ];
  for (const [name, items, pickup, code] of cases) {
    test(`${code ?? "accepts"}: ${name}`, async () => {
      const answer = await validate(items, pickup);
      if (code === null) assert.deepEqual(answer, { success: true });
      else assert.equal(answer.error, code, JSON.stringify(answer));
    });
  }

  test("names the line it refuses", async () => {
    const answer = await validate([line("croissant", 3800), line("salt_bread", 3500)]);
    assert.equal(answer.line, 2);
  });
});

let cred: Credential;
const coupon = (owner: string, kind = "stamp_reward", type = "free_item", value = 0) =>
  memberCoupon(owner, kind, type, value);

function preflight(items: ReturnType<typeof line>[], extra: Record<string, unknown> = {}) {
  const subtotal = items.reduce((s, l) => s + l.total_price, 0);
  const discount = (extra.p_discount as number | undefined) ?? 0;
  return anon.rpc("kiosk_preflight_checkout", {
    p_store_id: DEMO_STORE_ID,
    p_device_order_token: cred.device_order_token,
    p_items: items,
    p_subtotal: subtotal,
    p_discount: discount,
    p_total: subtotal - discount,
    p_used_points: 0,
    p_member_phone: null,
    p_payment_method: "card",
    p_barcode_code: null,
    p_user_coupon_code: null,
    p_stamp_coupon_ids: [],
    ...extra,
  });
}

describe("kiosk_preflight_checkout", () => {
  before(async () => {
    cred = await pair();
  });

  test("accepts a member's stamp reward on a drink and reserves nothing", async () => {
    const m = await member();
    const c = await coupon(m.id);
    const { data, error } = await preflight([line("americano", 4300), line("croissant", 3800)], {
      p_member_phone: m.phone,
      p_stamp_coupon_ids: [c.id],
      p_discount: 4300,
    });
    assert.equal(error, null);
    assert.deepEqual(data, { success: true, coupon_discount: 4300 });
    const [row] = await sql("select status, reserved_until from private.coupons where id = $1", [c.id]);
    assert.deepEqual(row, { status: "active", reserved_until: null });
  });

  test("refuses with the commit's codes", async () => {
    const m = await member();
    const other = await member();
    const mine = await coupon(m.id);
    const theirs = await coupon(other.id);
    const used = await coupon(m.id, "member", "fixed", 1000);
    await sql(
      "update private.coupons set status = 'redeemed', redeemed_at = now(), redeemed_order_id = $2 where id = $1",
      [used.id, randomUUID()],
    );
    const drink = [line("americano", 4300)];
    const cases: [string, Record<string, unknown>][] = [
      [
        "STAMP_COUPON_OWNER_MISMATCH",
        { p_member_phone: m.phone, p_stamp_coupon_ids: [theirs.id], p_discount: 4300 },
      ],
      ["USER_COUPON_REDEEMED", { p_user_coupon_code: used.code, p_discount: 1000 }],
      [
        "USER_COUPON_DISCOUNT_MISMATCH",
        { p_member_phone: m.phone, p_stamp_coupon_ids: [mine.id], p_discount: 1000 },
      ],
      [
        "INVALID_TOTAL",
        { p_member_phone: m.phone, p_stamp_coupon_ids: [mine.id], p_discount: 4300, p_total: 4300 },
      ],
      ["BARCODE_NOT_FOUND", { p_barcode_code: "NO-SUCH-CODE", p_discount: 500 }],
    ];
    for (const [code, extra] of cases) {
      const { data } = await preflight(drink, extra);
      assert.equal((data as { error: string }).error, code, JSON.stringify({ code, data }));
    }
  });

  test("a coupon held by a commit under way answers indeterminate", async () => {
    const m = await member();
    const c = await coupon(m.id);
    const holder = await admin.connect();
    try {
      await holder.query("begin");
      await holder.query("select 1 from private.coupons where id = $1 for update", [c.id]);
      const { data } = await preflight([line("americano", 4300)], {
        p_member_phone: m.phone,
        p_stamp_coupon_ids: [c.id],
        p_discount: 4300,
      });
      assert.deepEqual(data, {
        success: false,
        indeterminate: true,
        error: "COUPON_LOCKED",
        message: "다른 결제가 쿠폰을 확인하고 있습니다.",
      });
    } finally {
      await holder.query("rollback");
      holder.release();
    }
  });

  test("needs the kiosk's credential", async () => {
    const { error } = await preflight([line("americano", 4300)], { p_device_order_token: "0".repeat(64) });
    assert.equal(error?.code, "42501");
  });

  test("the test hook makes it answer indeterminate", async () => {
    const hook = (fault: string) =>
      fetch(`${BACKEND_URL}/__test/rpc-fault`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ procedure: "kiosk_preflight_checkout", fault }),
      });
    assert.equal((await hook("indeterminate")).status, 200);
    try {
      const { data, error } = await preflight([line("americano", 4300)]);
      assert.equal(error, null);
      assert.equal((data as { indeterminate: boolean }).indeterminate, true);
    } finally {
      await hook("normal");
    }
  });
});

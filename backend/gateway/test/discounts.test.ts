import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, describe, test } from "node:test";
import { admin, createStore, sql } from "./helpers.ts";
import {
  AMERICANO,
  addMember,
  cartLine,
  CROISSANT,
  issueCoupon,
  kiosk,
  LATTE,
  paidOrder,
  uniqueCode,
  type Kiosk,
} from "./memberFixtures.ts";

after(() => admin.end());

let k: Kiosk;
before(async () => {
  k = await kiosk();
});

const cart = [cartLine(AMERICANO, 4500), cartLine(CROISSANT, 3500), cartLine(LATTE, 5000, 2)];
const subtotal = cart.reduce((s, l) => s + l.total_price, 0);

async function batch(type: string, value: number, extra: string = "", params: unknown[] = []) {
  const code = uniqueCode("B");
  const [{ id }] = await sql<{ id: string }>(
    `select kiosk_admin.add_coupon_batch('테스트 캠페인', $1, $2, array[$3]${extra}) as id`,
    [type, value, code, ...params],
  );
  return { batchId: id, code };
}

describe("coupon previews", () => {
  test("a barcode coupon quotes its campaign's discount over the lines it applies to", async () => {
    const percent = await batch("percent", 10);
    const all = await k.call("preview_barcode_coupon", {
      p_code: percent.code.toLowerCase(),
      p_items: cart,
      p_subtotal: subtotal,
    });
    assert.deepEqual(
      [all.data.ok, all.data.discount_amount, all.data.batch_name, all.data.eligible_line_indices],
      [true, 1800, "테스트 캠페인", [0, 1, 2]],
    );
    const croissantOnly = await batch("fixed", 5000, ", $4::uuid[]", [[CROISSANT]]);
    const scoped = await k.call("preview_barcode_coupon", {
      p_code: croissantOnly.code,
      p_items: cart,
      p_subtotal: subtotal,
    });
    assert.deepEqual([scoped.data.discount_amount, scoped.data.eligible_line_indices], [3500, [1]]);
    const none = await k.call("preview_barcode_coupon", {
      p_code: croissantOnly.code,
      p_items: [cartLine(AMERICANO, 4500)],
      p_subtotal: 4500,
    });
    assert.deepEqual([none.data.ok, none.data.error], [false, "NO_ELIGIBLE_ITEMS"]);
  });

  test("a barcode coupon that cannot be used says why", async () => {
    const cases: Array<[string, (c: { batchId: string; code: string }) => Promise<unknown>, string]> = [
      ["unknown", async () => {}, "BARCODE_NOT_FOUND"],
      [
        "redeemed",
        (c) =>
          sql(
            `update private.coupons set status = 'redeemed', redeemed_at = now(), redeemed_order_id = gen_random_uuid()
              where code = $1`,
            [c.code],
          ),
        "BARCODE_REDEEMED",
      ],
      [
        "revoked",
        (c) => sql("update private.coupons set status = 'revoked' where code = $1", [c.code]),
        "BARCODE_REVOKED",
      ],
      [
        "expired",
        (c) =>
          sql("update private.coupons set expires_at = now() - interval '1 day' where code = $1", [c.code]),
        "BARCODE_EXPIRED",
      ],
      [
        "inactive",
        (c) => sql("update private.coupon_batches set is_active = false where id = $1", [c.batchId]),
        "BATCH_INACTIVE",
      ],
      [
        "not started",
        (c) =>
          sql("update private.coupon_batches set starts_at = now() + interval '1 day' where id = $1", [
            c.batchId,
          ]),
        "BATCH_NOT_STARTED",
      ],
      [
        "ended",
        (c) =>
          sql("update private.coupon_batches set ends_at = now() - interval '1 day' where id = $1", [
            c.batchId,
          ]),
        "BATCH_EXPIRED",
      ],
      [
        "other store",
        async (c) =>
          sql("update private.coupon_batches set store_ids = array[$2::uuid] where id = $1", [
            c.batchId,
            await createStore(),
          ]),
        "STORE_NOT_ELIGIBLE",
      ],
      [
        "minimum",
        (c) => sql("update private.coupon_batches set min_order_amount = 100000 where id = $1", [c.batchId]),
        "MIN_ORDER_AMOUNT_NOT_MET",
      ],
      [
        "reserved",
        (c) =>
          sql(
            `update private.coupons set reserved_client_order_id = gen_random_uuid(),
                    reserved_until = now() + interval '5 minutes' where code = $1`,
            [c.code],
          ),
        "COUPON_RESERVED_FOR_PAYMENT",
      ],
    ];
    for (const [name, setUp, error] of cases) {
      const c = await batch("fixed", 1000);
      await setUp(c);
      const code = name === "unknown" ? uniqueCode("X") : c.code;
      const { data } = await k.call("preview_barcode_coupon", {
        p_code: code,
        p_items: cart,
        p_subtotal: subtotal,
      });
      assert.deepEqual([data.ok, data.error], [false, error], name);
    }
  });

  test("a member coupon is placed on its dearest unit, a stamp reward on the cheapest stamp drink", async () => {
    const m = await addMember();
    const general = await issueCoupon(m.id, "member", "percent", 10);
    const g = (
      await k.call("preview_user_coupon", { p_code: general.code, p_items: cart, p_subtotal: subtotal })
    ).data;
    assert.deepEqual(
      [
        g.ok,
        g.discount_amount,
        g.user_coupon_id,
        g.is_stamp_reward,
        g.discount_type,
        g.eligible_line_indices,
      ],
      [true, 500, general.id, false, "percent", [0, 1, 2]],
    );
    const reward = await issueCoupon(m.id, "stamp_reward", "free_item", 0);
    const r = (
      await k.call("preview_user_coupon", { p_code: reward.code, p_items: cart, p_subtotal: subtotal })
    ).data;
    assert.deepEqual(
      [r.ok, r.discount_amount, r.is_stamp_reward, r.applicable_scope, r.eligible_line_indices],
      [true, 4500, true, "stamp_drinks", [0, 2]],
    );
    const food = await k.call("preview_user_coupon", {
      p_code: reward.code,
      p_items: [cartLine(CROISSANT, 3500)],
      p_subtotal: 3500,
    });
    assert.deepEqual(
      [food.data.ok, food.data.error, food.data.discount_amount],
      [false, "NO_ELIGIBLE_ITEMS", 0],
    );
    const missing = await k.call("preview_user_coupon", {
      p_code: uniqueCode("Z"),
      p_items: cart,
      p_subtotal: subtotal,
    });
    assert.deepEqual(missing.data, { ok: false, error: "USER_COUPON_NOT_FOUND" });
  });

  test("one coupon previewed on two kiosks and redeemed by two orders at once is used once", async () => {
    const other = await kiosk();
    const m = await addMember();
    const coupon = await issueCoupon(m.id, "member", "fixed", 1000);
    const lines = [cartLine(AMERICANO, 4500)];
    for (const kk of [k, other]) {
      const { data } = await kk.call("preview_user_coupon", {
        p_code: coupon.code,
        p_items: lines,
        p_subtotal: 4500,
      });
      assert.equal(data.ok, true);
    }
    const commit = (kk: Kiosk) =>
      kk.call("kiosk_create_order", {
        p_client_order_id: randomUUID(),
        p_items: [{ ...lines[0], unit_price: 4500, applied_coupon_ids: [coupon.id] }],
        p_subtotal: 4500,
        p_discount: 1000,
        p_total: 3500,
        p_payment_method: "card",
        p_pickup_type: "takeout",
        p_user_coupon_code: coupon.code,
        p_card_info: {
          kicc_terminal: {
            approval_no: randomUUID().slice(0, 8),
            transaction_id: "T1",
            transaction_date: "260101",
          },
        },
      });
    const replies = await Promise.all([commit(k), commit(other)]);
    assert.deepEqual(replies.map((r) => r.data.success).sort(), [false, true]);
    assert.equal(replies.find((r) => !r.data.success)!.data.error, "USER_COUPON_REDEEMED");
    const after = await k.call("preview_user_coupon", {
      p_code: coupon.code,
      p_items: lines,
      p_subtotal: 4500,
    });
    assert.deepEqual([after.data.ok, after.data.error], [false, "USER_COUPON_REDEEMED"]);
  });
});

async function group(
  options: { limit?: number | null; value?: number; codes?: string[]; stores?: string[] } = {},
) {
  const digits = () => String(Math.floor(1e6 + Math.random() * 9e6));
  const codes = options.codes ?? [digits(), digits()];
  const [{ id }] = await sql<{ id: string }>(
    "select kiosk_admin.add_discount_group($1, 'fixed', $2, $3, 'number', $4, null, null, $5) as id",
    [
      `그룹 ${randomUUID().slice(0, 6)}`,
      options.value ?? 2000,
      codes,
      options.limit ?? null,
      options.stores ?? [],
    ],
  );
  return { id, codes };
}

const preview = (kk: Kiosk, groupId: string, code: string, items = [cartLine(LATTE, 5000)]) =>
  kk.call("terminal_preview_discount_group", {
    p_group_id: groupId,
    p_code: code,
    p_items: items,
    p_subtotal: items.reduce((s, l) => s + l.total_price, 0),
    p_device_type: "kiosk",
  });

const apply = (kk: Kiosk, groupId: string, orderId: string, redemptions: unknown[]) =>
  kk.call("terminal_apply_discount_group_redemptions", {
    p_group_id: groupId,
    p_order_id: orderId,
    p_redemptions: redemptions,
    p_device_type: "kiosk",
  });

describe("discount groups", () => {
  test("the list holds the store's active groups only", async () => {
    const shown = await group();
    const inactive = await group();
    await sql("update private.discount_groups set is_active = false where id = $1", [inactive.id]);
    const elsewhere = await group({ stores: [await createStore()] });
    const { data } = await k.call("terminal_list_active_discount_groups", { p_device_type: "kiosk" });
    const ids = (data as Array<{ id: string; auth_method: string }>).map((g) => g.id);
    assert.ok(ids.includes(shown.id));
    assert.ok(!ids.includes(inactive.id) && !ids.includes(elsewhere.id));
    assert.ok(ids.length >= 3, "the demo store's own groups are listed too");
  });

  test("a preview quotes the discount within the code's daily limit, with a short-lived authorisation", async () => {
    const g = await group({ limit: 3000, value: 2000 });
    const first = (await preview(k, g.id, g.codes[0])).data;
    assert.deepEqual(
      [first.ok, first.discount_amount, first.daily_limit, first.used_today, first.eligible_line_indices],
      [true, 2000, 3000, 0, [0]],
    );
    assert.match(first.authorization_token, /^[0-9a-f]{48}$/);
    const ttl = Date.parse(first.authorization_expires_at) - Date.now();
    assert.ok(ttl > 60_000 && ttl <= 15 * 60_000, `${ttl}`);

    const order = await paidOrder(k, 5000, 2000);
    const applied = await apply(k, g.id, order, [
      { code: g.codes[0], redeemed_amount: 2000, authorization_token: first.authorization_token },
    ]);
    assert.deepEqual(applied.data, { success: true, applied: 1, duplicates: 0, amount: 2000 });
    const rest = (await preview(k, g.id, g.codes[0])).data;
    assert.deepEqual([rest.discount_amount, rest.used_today], [1000, 2000]);
    const booked = await sql(
      "select kind, amount from public.order_discounts where order_id = $1 order by kind",
      [order],
    );
    assert.deepEqual(booked, [{ kind: "discount_group", amount: 2000 }]);
  });

  test("a preview that cannot be granted says why", async () => {
    const g = await group({ limit: 2000, value: 2000 });
    const spent = (await preview(k, g.id, g.codes[1])).data;
    await apply(k, g.id, await paidOrder(k, 5000, 2000), [
      { code: g.codes[1], redeemed_amount: 2000, authorization_token: spent.authorization_token },
    ]);
    const [inactiveCode] = g.codes;
    const off = await group();
    await sql("update private.discount_group_codes set is_active = false where group_id = $1 and code = $2", [
      g.id,
      inactiveCode,
    ]);
    const late = await group();
    await sql("update private.discount_groups set starts_at = now() + interval '1 day' where id = $1", [
      late.id,
    ]);
    const over = await group();
    await sql("update private.discount_groups set ends_at = now() - interval '1 day' where id = $1", [
      over.id,
    ]);
    await sql("update private.discount_groups set is_active = false where id = $1", [off.id]);
    const elsewhere = await group({ stores: [await createStore()] });
    const scoped = await group();
    await sql("update private.discount_groups set applicable_menu_ids = array[$2::uuid] where id = $1", [
      scoped.id,
      CROISSANT,
    ]);
    const cases: Array<[string, string, string]> = [
      [randomUUID(), "1", "GROUP_NOT_FOUND"],
      [off.id, off.codes[0], "GROUP_INACTIVE"],
      [late.id, late.codes[0], "GROUP_NOT_STARTED"],
      [over.id, over.codes[0], "GROUP_EXPIRED"],
      [elsewhere.id, elsewhere.codes[0], "STORE_NOT_ELIGIBLE"],
      [g.id, "0000", "CODE_NOT_FOUND"],
      [g.id, inactiveCode, "CODE_INACTIVE"],
      [scoped.id, scoped.codes[0], "NO_ELIGIBLE_ITEMS"],
      [g.id, g.codes[1], "DAILY_LIMIT_REACHED"],
    ];
    for (const [groupId, code, error] of cases) {
      const { data } = await preview(k, groupId, code);
      assert.equal(data.ok, false, error);
      assert.equal(data.error, error);
      assert.equal(data.authorization_token, undefined, error);
    }
  });

  test("a redemption is recorded once: the same order and code again is harmless", async () => {
    const g = await group();
    const a = (await preview(k, g.id, g.codes[0])).data;
    const b = (await preview(k, g.id, g.codes[1])).data;
    const order = await paidOrder(k, 10000, 4000);
    const batchOf = [
      { code: g.codes[0], redeemed_amount: 2000, authorization_token: a.authorization_token },
      { code: g.codes[1], redeemed_amount: 2000, authorization_token: b.authorization_token },
    ];
    assert.equal((await apply(k, g.id, order, batchOf)).data.applied, 2);
    const replies = await Promise.all([apply(k, g.id, order, batchOf), apply(k, g.id, order, batchOf)]);
    for (const r of replies)
      assert.deepEqual(r.data, { success: true, applied: 0, duplicates: 2, amount: 0 });
    const [{ n }] = await sql<{ n: number }>(
      "select count(*)::int as n from private.discount_group_redemptions where order_id = $1",
      [order],
    );
    assert.equal(n, 2);

    const another = await paidOrder(k, 10000, 2000);
    const reused = await apply(k, g.id, another, [batchOf[0]]);
    assert.deepEqual(
      [reused.data.success, reused.data.error, reused.data.code],
      [false, "DISCOUNT_AUTHORIZATION_USED", g.codes[0]],
    );
    const changed = await apply(k, g.id, order, [{ ...batchOf[0], redeemed_amount: 1500 }]);
    assert.equal(changed.data.error, "REDEMPTION_CONFLICT");
  });

  test("an expired authorisation is refused with its own code and nothing of the batch is recorded", async () => {
    const g = await group();
    const fresh = (await preview(k, g.id, g.codes[0])).data;
    const stale = (await preview(k, g.id, g.codes[1])).data;
    await sql(
      "update private.discount_group_authorizations set expires_at = now() - interval '1 second' where amount > 0 and code_id = (select id from private.discount_group_codes where group_id = $1 and code = $2)",
      [g.id, g.codes[1]],
    );
    const order = await paidOrder(k, 10000, 4000);
    const { data } = await apply(k, g.id, order, [
      { code: g.codes[0], redeemed_amount: 2000, authorization_token: fresh.authorization_token },
      { code: g.codes[1], redeemed_amount: 2000, authorization_token: stale.authorization_token },
    ]);
    assert.deepEqual(
      [data.success, data.error, data.code],
      [false, "DISCOUNT_AUTHORIZATION_EXPIRED", g.codes[1]],
    );
    assert.ok(data.message);
    const rows = await sql("select 1 from private.discount_group_redemptions where order_id = $1", [order]);
    assert.deepEqual(rows, []);
    const booked = await sql("select kind, amount from public.order_discounts where order_id = $1", [order]);
    assert.deepEqual(booked, [{ kind: "unverified", amount: 4000 }]);
  });

  test("an authorisation holds only for its code, kiosk, amount and the order's claimed discount", async () => {
    const g = await group();
    const auth = (await preview(k, g.id, g.codes[0])).data;
    const order = await paidOrder(k, 10000, 1000);
    const other = await kiosk();
    const cases: Array<[Kiosk, Record<string, unknown>, string]> = [
      [
        k,
        { code: g.codes[1], redeemed_amount: 2000, authorization_token: auth.authorization_token },
        "DISCOUNT_AUTHORIZATION_INVALID",
      ],
      [
        other,
        { code: g.codes[0], redeemed_amount: 2000, authorization_token: auth.authorization_token },
        "DISCOUNT_AUTHORIZATION_INVALID",
      ],
      [
        k,
        { code: g.codes[0], redeemed_amount: 2000, authorization_token: "0".repeat(48) },
        "DISCOUNT_AUTHORIZATION_INVALID",
      ],
      [
        k,
        { code: g.codes[0], redeemed_amount: 2500, authorization_token: auth.authorization_token },
        "REDEMPTION_AMOUNT_INVALID",
      ],
      [
        k,
        { code: g.codes[0], redeemed_amount: 2000, authorization_token: auth.authorization_token },
        "REDEMPTION_EXCEEDS_ORDER_DISCOUNT",
      ],
    ];
    for (const [kk, entry, error] of cases) {
      const { data } = await apply(kk, g.id, order, [entry]);
      assert.deepEqual([data.success, data.error], [false, error], JSON.stringify(entry));
    }
    const malformed = await apply(k, g.id, order, [{ code: g.codes[0] }]);
    assert.deepEqual([malformed.error?.code, malformed.error?.message], ["P0001", "INVALID_REDEMPTIONS"]);
  });

  test("a code's daily limit holds under concurrent orders", async () => {
    const g = await group({ limit: 3000, value: 1000 });
    const kiosks = [k, await kiosk(), k, await kiosk(), k, k];
    const auths = await Promise.all(kiosks.map(async (kk) => (await preview(kk, g.id, g.codes[0])).data));
    assert.ok(auths.every((a) => a.discount_amount === 1000));
    const orders = await Promise.all(kiosks.map((kk) => paidOrder(kk, 5000, 1000)));
    const replies = await Promise.all(
      kiosks.map((kk, i) =>
        apply(kk, g.id, orders[i], [
          { code: g.codes[0], redeemed_amount: 1000, authorization_token: auths[i].authorization_token },
        ]),
      ),
    );
    assert.deepEqual(replies.map((r) => r.data.error ?? "recorded").sort(), [
      "DAILY_LIMIT_REACHED",
      "DAILY_LIMIT_REACHED",
      "DAILY_LIMIT_REACHED",
      "recorded",
      "recorded",
      "recorded",
    ]);
    const [{ used }] = await sql<{ used: number }>(
      `select coalesce(sum(r.amount), 0)::int as used from private.discount_group_redemptions r
         join private.discount_group_codes c on c.id = r.code_id where c.group_id = $1`,
      [g.id],
    );
    assert.equal(used, 3000);
  });
});

describe("partner employees", () => {
  test("an employee number is confirmed for the stores its company may use", async () => {
    const inside = await createStore();
    const staff = await kiosk(inside);
    const [{ company }] = await sql<{ company: string }>(
      `select kiosk_admin.add_b2b_company('테스트물산', array[$1::uuid],
         '[{"employee_no": "A100", "name": "정직원"}, {"employee_no": "A200", "name": "퇴사자"}]') as company`,
      [inside],
    );
    await sql(
      "update private.b2b_employees set is_active = false where company_id = $1 and employee_no = 'A200'",
      [company],
    );
    const [{ closed }] = await sql<{ closed: string }>(
      `select kiosk_admin.add_b2b_company('폐업상사', array[$1::uuid], '[{"employee_no": "C300", "name": "전직원"}]') as closed`,
      [inside],
    );
    await sql("update private.b2b_companies set is_active = false where id = $1", [closed]);

    const ok = (await staff.call("verify_b2b_employee_auth", { p_identifier: " A100 " })).data;
    assert.deepEqual(ok, {
      success: true,
      employee_id: ok.employee_id,
      employee_no: "A100",
      employee_name: "정직원",
      company_id: company,
      company_name: "테스트물산",
      discount_mode: "auth_only",
      discount_value: null,
      has_store_policy: true,
    });
    for (const [kk, identifier, error] of [
      [staff, "A200", "B2B_EMPLOYEE_INACTIVE"],
      [staff, "Z999", "B2B_EMPLOYEE_NOT_FOUND"],
      [staff, "C300", "B2B_COMPANY_NOT_FOUND"],
      [k, "A100", "B2B_STORE_NOT_ALLOWED"],
    ] as const) {
      const { data } = await kk.call("verify_b2b_employee_auth", { p_identifier: identifier });
      assert.deepEqual(data, { success: false, error }, identifier);
    }
    const noStore = await staff.call("verify_b2b_employee_auth", { p_identifier: "A100", p_store_id: null });
    assert.deepEqual(noStore.data, { success: false, error: "B2B_STORE_REQUIRED" });
  });
});

describe("demo seed", () => {
  test("the demo store has a member near a reward, coupons of each kind, a limited group and a partner", async () => {
    const member = (await k.call("kiosk_lookup_member", { p_phone: "01012345678" })).data;
    assert.deepEqual([member.stamp_count, member.stamp_target, member.prepaid_balance], [9, 10, 30000]);
    assert.equal(
      (await k.call("validate_stamp_reward_coupon", { p_code: "2026-0101" })).data.is_stamp_reward,
      true,
    );
    const items = [cartLine(LATTE, 5000)];
    assert.equal(
      (await k.call("preview_user_coupon", { p_code: "WELCOME1000", p_items: items, p_subtotal: 5000 })).data
        .discount_amount,
      1000,
    );
    assert.equal(
      (await k.call("preview_barcode_coupon", { p_code: "SPRING2026A1", p_items: items, p_subtotal: 5000 }))
        .data.discount_amount,
      500,
    );
    const groups = (await k.call("terminal_list_active_discount_groups")).data as Array<{
      id: string;
      name: string;
    }>;
    const staff = groups.find((g) => g.name === "한빛전자 임직원")!;
    const quote = (await preview(k, staff.id, "1001")).data;
    assert.deepEqual([quote.discount_amount, quote.daily_limit], [1500, 3000]);
    assert.equal(
      (await k.call("verify_b2b_employee_auth", { p_identifier: "1002" })).data.employee_name,
      "성춘향",
    );
    assert.equal(
      (await k.call("verify_b2b_employee_auth", { p_identifier: "1003" })).data.error,
      "B2B_EMPLOYEE_INACTIVE",
    );
  });
});

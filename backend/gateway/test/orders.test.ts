import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, describe, test } from "node:test";
import {
  admin,
  BACKEND_URL,
  client,
  createStore,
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
const AMERICANO = menuId("americano");
const LATTE = menuId("cafe_latte");
const CROISSANT = menuId("croissant");
const SALT_BREAD = menuId("salt_bread");

interface Line {
  menu_id: string;
  menu_name: string;
  quantity: number;
  unit_price: number;
  total_price: number;
  selected_options?: unknown[];
  applied_coupon_ids?: string[];
}

const line = (menu: string, unitPrice: number, quantity = 1, extra: Partial<Line> = {}): Line => ({
  menu_id: menu,
  menu_name: "메뉴",
  quantity,
  unit_price: unitPrice,
  total_price: unitPrice * quantity,
  ...extra,
});

const evidence = () => ({
  kicc_terminal: {
    approval_no: String(Math.floor(Math.random() * 1e8)).padStart(8, "0"),
    transaction_id: randomUUID().slice(0, 12),
    transaction_date: "260101120000",
    card_name: "테스트카드",
    payment_method: "credit",
    raw: "RAW-AGENT-REPLY",
    evidence_status: "complete",
  },
});

let cred: Credential;
before(async () => {
  cred = await pair();
});

// A card order of the lines, with the total the lines and discount give.
function order(lines: Line[], extra: Record<string, unknown> = {}): Record<string, unknown> {
  const subtotal = lines.reduce((s, l) => s + l.total_price, 0);
  const discount = (extra.p_discount as number | undefined) ?? 0;
  return {
    p_store_id: DEMO_STORE_ID,
    p_device_order_token: cred.device_order_token,
    p_client_order_id: randomUUID(),
    p_items: lines,
    p_subtotal: subtotal,
    p_discount: discount,
    p_total: subtotal - discount,
    p_payment_method: "card",
    p_pickup_type: "store",
    p_card_info: evidence(),
    p_order_prefix: "A",
    ...extra,
  };
}

async function commit(params: Record<string, unknown>) {
  return anon.rpc("kiosk_create_order", params);
}

async function ordersOf(clientOrderId: unknown): Promise<number> {
  const [{ n }] = await sql<{ n: number }>(
    "select count(*)::int as n from public.orders where client_order_id = $1",
    [clientOrderId],
  );
  return n;
}

describe("kiosk_create_order", () => {
  test("stores the order, its lines and options and the payment the refund and head office read", async () => {
    const params = order(
      [
        line(AMERICANO, 4800, 2, {
          menu_name: "아메리카노",
          selected_options: [
            { group_id: "g-size", group_name: "사이즈", choice_id: "L", choice_name: "라지", price: 500 },
          ],
        }),
        line(CROISSANT, 3500, 1, { menu_name: "크루아상" }),
      ],
      {
        p_pickup_type: "takeout",
        p_order_no_base: 300,
        p_card_info: {
          ...evidence(),
          kiosk_pager_number: "12",
          cash_receipts: [{ approval_no: "C1", transaction_date: "260101", identifier: "01012345678" }],
        },
      },
    );
    const { data, error } = await commit(params);
    assert.equal(error, null);
    assert.equal(data.success, true);
    assert.ok(data.display_number > 300 && data.display_number < 400, "the device's number range");
    assert.equal(data.order_number, `A-${data.display_number}`);
    assert.equal(data.status, "pending");
    const [{ wait }] = await sql<{ wait: number }>(
      "select kiosk_order_wait_minutes as wait from public.stores where id = $1",
      [DEMO_STORE_ID],
    );
    assert.equal(data.estimated_time, wait, "no slow item: the store's wait");
    assert.deepEqual(data.stamp, { success: false, error: "NO_MEMBER" });

    const [o] = await sql(
      "select subtotal, discount, total_amount, pickup_type, pager_number, channel, refund_status from public.orders where id = $1",
      [data.order_id],
    );
    assert.deepEqual(o, {
      subtotal: 13100,
      discount: 0,
      total_amount: 13100,
      pickup_type: "takeout",
      pager_number: 12,
      channel: "kiosk",
      refund_status: "none",
    });
    const items = await sql(
      `select i.menu_name, i.quantity, i.unit_price, i.total_price, i.stamp_eligible,
              coalesce(json_agg(json_build_object('choice', o.choice_name, 'price', o.price)) filter (where o.id is not null), '[]') as options
         from public.order_items i left join public.order_item_options o on o.order_item_id = i.id
        where i.order_id = $1 group by i.id order by i.line_no`,
      [data.order_id],
    );
    assert.deepEqual(items, [
      {
        menu_name: "아메리카노",
        quantity: 2,
        unit_price: 4800,
        total_price: 9600,
        stamp_eligible: true,
        options: [{ choice: "라지", price: 500 }],
      },
      {
        menu_name: "크루아상",
        quantity: 1,
        unit_price: 3500,
        total_price: 3500,
        stamp_eligible: false,
        options: [],
      },
    ]);
    const [p] = await sql(
      "select method, amount, pg_provider, approval_no, paid_at is not null as paid, card_info, cash_receipts, kicc_raw_response from public.payments where order_id = $1",
      [data.order_id],
    );
    const sent = (params.p_card_info as { kicc_terminal: Record<string, string> }).kicc_terminal;
    assert.equal(p.method, "card");
    assert.equal(p.amount, 13100);
    assert.equal(p.pg_provider, "kicc");
    assert.equal(p.approval_no, sent.approval_no);
    assert.equal(p.paid, true);
    assert.equal(p.card_info.kicc_terminal.raw, undefined, "the raw reply is not in the card information");
    assert.deepEqual(p.kicc_raw_response, { raw: "RAW-AGENT-REPLY", cancel_history: [] });
    assert.deepEqual(p.cash_receipts, [{ approval_no: "C1", transaction_date: "260101" }]);
    assert.equal(JSON.stringify(p).includes("01012345678"), false, "the receipt identifier is never kept");
  });

  test("the same client order id twice, in turn or at once, gives one order", async () => {
    const params = order([line(AMERICANO, 4300)]);
    const first = await commit(params);
    const again = await commit(params);
    assert.equal(first.data.success, true);
    assert.equal(again.data.order_id, first.data.order_id);
    assert.equal(again.data.order_number, first.data.order_number);
    assert.equal(again.data.duplicate, true);
    assert.equal(await ordersOf(params.p_client_order_id), 1);

    const racing = order([line(LATTE, 5000)]);
    const replies = await Promise.all([commit(racing), commit(racing), commit(racing)]);
    assert.equal(new Set(replies.map((r) => r.data.order_id)).size, 1);
    assert.equal(replies.filter((r) => r.data.duplicate).length, 2);
    assert.equal(await ordersOf(racing.p_client_order_id), 1);
    const [{ n }] = await sql<{ n: number }>(
      "select count(*)::int as n from public.payments p join public.orders o on o.id = p.order_id where o.client_order_id = $1",
      [racing.p_client_order_id],
    );
    assert.equal(n, 1, "one payment row");

    const reused = await commit({ ...params, p_total: 1, p_subtotal: 1, p_items: [line(AMERICANO, 1)] });
    assert.equal(reused.data.success, false);
    assert.equal(reused.data.error, "CLIENT_ORDER_ID_CONFLICT");
  });

  test("one coupon in two concurrent orders gives one success, whatever its kind", async () => {
    const cases = [
      {
        kind: "member coupon",
        make: async () => {
          const m = await member();
          const c = await memberCoupon(m.id);
          return {
            id: c.id,
            params: () => order([line(AMERICANO, 4300)], { p_discount: 1000, p_user_coupon_code: c.code }),
          };
        },
        loser: "USER_COUPON_REDEEMED",
      },
      {
        kind: "stamp reward",
        make: async () => {
          const m = await member();
          const c = await memberCoupon(m.id, "stamp_reward", "free_item", 0);
          return {
            id: c.id,
            params: () =>
              order([line(AMERICANO, 4300)], {
                p_discount: 4300,
                p_member_phone: m.phone,
                p_stamp_coupon_ids: [c.id],
              }),
          };
        },
        loser: "INVALID_STAMP_REWARD_COUPON_SET",
      },
      {
        kind: "barcode",
        make: async () => {
          const code = `B${randomUUID().replace(/-/g, "").slice(0, 11).toUpperCase()}`;
          await sql("select kiosk_admin.add_coupon_batch('봄 캠페인', 'fixed', 2000, $1)", [[code]]);
          const [{ id }] = await sql<{ id: string }>("select id from private.coupons where code = $1", [
            code,
          ]);
          return { id, params: () => order([line(LATTE, 5000)], { p_discount: 2000, p_barcode_code: code }) };
        },
        loser: "BARCODE_REDEEMED",
      },
    ];
    for (const c of cases) {
      const { id, params } = await c.make();
      const replies = await Promise.all([commit(params()), commit(params())]);
      const won = replies.filter((r) => r.data?.success);
      const lost = replies.filter((r) => r.data && !r.data.success);
      assert.equal(won.length, 1, `${c.kind}: one success`);
      assert.equal(lost[0]?.data.error, c.loser, c.kind);
      const [row] = await sql("select status, redeemed_order_id from private.coupons where id = $1", [id]);
      assert.deepEqual(row, { status: "redeemed", redeemed_order_id: won[0].data.order_id }, c.kind);
    }
  });

  test("store prepaid: the balance is charged once, and a short or missing balance is refused", async () => {
    const m = await member();
    const noAccount = await commit(
      order([line(AMERICANO, 4300)], {
        p_payment_method: "store_prepaid",
        p_member_phone: m.phone,
        p_card_info: null,
      }),
    );
    assert.equal(noAccount.data.error, "STORE_PREPAID_NOT_FOUND");
    const noPhone = await commit(
      order([line(AMERICANO, 4300)], { p_payment_method: "store_prepaid", p_card_info: null }),
    );
    assert.equal(noPhone.data.error, "STORE_PREPAID_MEMBER_REQUIRED");

    await sql("select kiosk_admin.top_up_prepaid($1, $2, 5000)", [m.id, DEMO_STORE_ID]);
    const short = order([line(AMERICANO, 4300), line(CROISSANT, 3500)], {
      p_payment_method: "store_prepaid",
      p_member_phone: m.phone,
      p_card_info: null,
    });
    const refused = await commit(short);
    assert.equal(refused.data.success, false);
    assert.equal(refused.data.error, "INSUFFICIENT_STORE_PREPAID_BALANCE");
    assert.equal(await ordersOf(short.p_client_order_id), 0);

    const paid = order([line(AMERICANO, 4300)], {
      p_payment_method: "store_prepaid",
      p_member_phone: m.phone,
      p_card_info: null,
    });
    const [a, b] = await Promise.all([commit(paid), commit(paid)]);
    assert.equal(a.data.order_id, b.data.order_id);
    const [{ balance }] = await sql<{ balance: number }>(
      "select balance from private.store_prepaid_accounts where member_id = $1 and store_id = $2",
      [m.id, DEMO_STORE_ID],
    );
    assert.equal(balance, 700, "charged once");
    const [pay] = await sql("select method, amount, pg_provider from public.payments where order_id = $1", [
      a.data.order_id,
    ]);
    assert.deepEqual(pay, { method: "store_prepaid", amount: 4300, pg_provider: "store_prepaid" });
  });

  test("stamps: one per eligible unit not paid by a reward; a full card issues a reward coupon", async () => {
    const m = await member();
    await sql("select kiosk_admin.set_stamps($1, $2, 8)", [m.id, DEMO_STORE_ID]);
    const { data } = await commit(
      order([line(AMERICANO, 4300, 2), line(LATTE, 5000), line(CROISSANT, 3500)], {
        p_member_phone: m.phone,
      }),
    );
    assert.deepEqual(data.stamp, {
      success: true,
      user_name: "테스트회원",
      previous_count: 8,
      added: 3,
      current_count: 1,
      target_count: 10,
      is_completed: true,
      reward_coupons_issued: 1,
    });
    const [reward] = await sql<{ id: string; code: string }>(
      "select id, code from private.coupons where member_id = $1 and kind = 'stamp_reward' and source_order_id = $2",
      [m.id, data.order_id],
    );
    assert.match(reward.code, /^\d{8}$/);

    // The reward pays the cheapest drink; that unit earns no stamp.
    const used = await commit(
      order([line(AMERICANO, 4300), line(LATTE, 5000)], {
        p_member_phone: m.phone,
        p_discount: 4300,
        p_stamp_coupon_ids: [reward.id],
        p_reward_drink_exclude: 1,
      }),
    );
    assert.equal(used.data.success, true, JSON.stringify(used.data));
    assert.equal(used.data.stamp.added, 1);
    assert.equal(used.data.stamp.current_count, 2);
    const [d] = await sql("select kind, amount, line_no from public.order_discounts where order_id = $1", [
      used.data.order_id,
    ]);
    assert.deepEqual(d, { kind: "stamp_coupon", amount: 4300, line_no: 1 });
  });

  describe("refuses, writing nothing", () => {
    const reserved = async () => {
      const m = await member();
      const c = await memberCoupon(m.id);
      await sql(
        "update private.coupons set reserved_client_order_id = $2, reserved_until = now() + interval '5 minutes' where id = $1",
        [c.id, randomUUID()],
      );
      return order([line(AMERICANO, 4300)], { p_discount: 1000, p_user_coupon_code: c.code });
    };
    const stampCase = async (opts: {
      dup?: boolean;
      foreign?: boolean;
      noPhone?: boolean;
      two?: boolean;
    }) => {
      const m = await member();
      const owner = opts.foreign ? await member() : m;
      const a = await memberCoupon(owner.id, "stamp_reward", "free_item", 0);
      const b = await memberCoupon(owner.id, "stamp_reward", "free_item", 0);
      const ids = opts.dup ? [a.id, a.id] : opts.two ? [a.id, b.id] : [a.id];
      return order([line(AMERICANO, 4300), line(CROISSANT, 3500)], {
        p_discount: 4300,
        p_stamp_coupon_ids: ids,
        ...(opts.noPhone ? {} : { p_member_phone: m.phone }),
      });
    };
    const cases: { code: string; params: () => Promise<Record<string, unknown>> }[] = [
      { code: "INVALID_TOTAL", params: async () => ({ ...order([line(AMERICANO, 4300)]), p_total: 4000 }) },
      {
        code: "INVALID_TOTAL",
        params: async () => order([{ ...line(AMERICANO, 4300, 2), total_price: 4300 }]),
      },
      { code: "MENU_SOLD_OUT", params: async () => order([line(SALT_BREAD, 3000)]) },
      {
        code: "USER_COUPON_DISCOUNT_MISMATCH",
        params: async () => {
          const m = await member();
          const c = await memberCoupon(m.id, "member", "fixed", 1500);
          return order([line(AMERICANO, 4300)], { p_discount: 1000, p_user_coupon_code: c.code });
        },
      },
      { code: "COUPON_RESERVED_FOR_PAYMENT", params: reserved },
      {
        code: "INVALID_STAMP_REWARD_COUPON_SET",
        params: async () => {
          const m = await member();
          return order([line(AMERICANO, 4300)], {
            p_discount: 4300,
            p_member_phone: m.phone,
            p_stamp_coupon_ids: [randomUUID()],
          });
        },
      },
      { code: "DUPLICATE_STAMP_COUPON_ID", params: () => stampCase({ dup: true }) },
      { code: "STAMP_COUPON_OWNER_MISMATCH", params: () => stampCase({ foreign: true }) },
      { code: "STAMP_COUPON_EXCEEDS_ELIGIBLE_ITEMS", params: () => stampCase({ two: true }) },
      { code: "COUPON_OWNER_REQUIRED", params: () => stampCase({ noPhone: true }) },
      {
        code: "INUMBER_OFFLINE_FALLBACK_FORBIDDEN",
        params: async () =>
          order([line(AMERICANO, 4300)], {
            p_discount: 4300,
            p_card_info: {
              inumber_redemption_audit: { status: "record_only_pending", coupon_num: "1234", amount: 4300 },
            },
          }),
      },
      {
        code: "PAYMENT_EVIDENCE_REQUIRED",
        params: async () =>
          order([line(AMERICANO, 4300)], { p_card_info: { kicc_terminal: { approval_no: "1" } } }),
      },
    ];
    for (const c of cases) {
      test(c.code, async () => {
        const params = await c.params();
        const { data, error } = await commit(params);
        assert.equal(error, null);
        assert.equal(data.success, false);
        assert.equal(data.error, c.code, JSON.stringify(data));
        assert.equal(typeof data.message, "string");
        assert.equal(await ordersOf(params.p_client_order_id), 0);
      });
    }

    test("a coupon refused with its order stays usable", async () => {
      const m = await member();
      const c = await memberCoupon(m.id);
      const bad = await commit({
        ...order([line(AMERICANO, 4300)], { p_discount: 1000, p_user_coupon_code: c.code }),
        p_total: 1,
      });
      assert.equal(bad.data.error, "INVALID_TOTAL");
      const good = await commit(
        order([line(AMERICANO, 4300)], { p_discount: 1000, p_user_coupon_code: c.code }),
      );
      assert.equal(good.data.success, true, JSON.stringify(good.data));
    });

    test("a token of another store, or none, is refused before anything is read", async () => {
      const foreign = await pair(await createStore());
      const params = order([line(AMERICANO, 4300)], { p_device_order_token: foreign.device_order_token });
      const { data, error } = await commit(params);
      assert.equal(data, null);
      assert.equal(error?.code, "42501");
      assert.equal(error?.message, "STORE_CONTEXT_MISMATCH");
      const none = await commit({ ...params, p_device_order_token: null });
      assert.equal(none.error?.message, "VALID_PAIRED_DEVICE_REQUIRED");
      assert.equal(await ordersOf(params.p_client_order_id), 0);
    });
  });
});

describe("tracked order, language and recovery report", () => {
  test("kiosk_read_tracked_order finds an order by its client order id, null when there is none", async () => {
    const params = order([line(AMERICANO, 4300)]);
    const { data: created } = await commit(params);
    const { data, error } = await anon.rpc("kiosk_read_tracked_order", {
      p_store_id: DEMO_STORE_ID,
      p_device_order_token: cred.device_order_token,
      p_client_order_id: params.p_client_order_id,
      p_expected_total: 4300,
    });
    assert.equal(error, null);
    assert.deepEqual(data, {
      id: created.order_id,
      status: "pending",
      estimated_time: created.estimated_time,
      channel: "kiosk",
      total: 4300,
      order_number: created.order_number,
      display_number: created.display_number,
    });
    const missing = await anon.rpc("kiosk_read_tracked_order", {
      p_store_id: DEMO_STORE_ID,
      p_device_order_token: cred.device_order_token,
      p_client_order_id: randomUUID(),
      p_expected_total: 4300,
    });
    assert.equal(missing.error, null);
    assert.equal(missing.data, null);
    const foreign = await pair(await createStore());
    const refused = await anon.rpc("kiosk_read_tracked_order", {
      p_store_id: DEMO_STORE_ID,
      p_device_order_token: foreign.device_order_token,
      p_client_order_id: params.p_client_order_id,
    });
    assert.equal(refused.error?.code, "42501");
  });

  test("kiosk_set_order_language records a supported language of the store's own order", async () => {
    const { data: created } = await commit(order([line(AMERICANO, 4300)]));
    const base = {
      p_store_id: DEMO_STORE_ID,
      p_device_order_token: cred.device_order_token,
      p_order_id: created.order_id,
    };
    assert.equal(
      (await anon.rpc("kiosk_set_order_language", { ...base, p_language: "en" })).data.success,
      true,
    );
    const [{ language }] = await sql<{ language: string }>(
      "select language from public.orders where id = $1",
      [created.order_id],
    );
    assert.equal(language, "en");
    assert.equal(
      (await anon.rpc("kiosk_set_order_language", { ...base, p_language: "xx" })).data.error,
      "UNSUPPORTED_LANGUAGE",
    );
    assert.equal(
      (await anon.rpc("kiosk_set_order_language", { ...base, p_order_id: randomUUID(), p_language: "ja" }))
        .data.error,
      "ORDER_NOT_FOUND",
    );
    const foreign = await pair(await createStore());
    const refused = await anon.rpc("kiosk_set_order_language", {
      ...base,
      p_device_order_token: foreign.device_order_token,
      p_language: "ja",
    });
    assert.equal(refused.error?.code, "42501");
  });

  test("kiosk_report_payment_recovery_pending keeps every entry open until head office resolves it", async () => {
    const store = await createStore();
    const own = await pair(store);
    const item = (id: string) => ({
      operation_id: id,
      client_order_id: id,
      method: "card",
      amount: 4300,
      dispatched_at: "2026-01-01T00:00:00.000Z",
      wal_reason: "REPLAY_ATTEMPTS_EXHAUSTED: 재시도 상한",
      approval_no: "12345678",
      transaction_id: null,
      transaction_date: null,
    });
    const report = (items: unknown[]) =>
      anon.rpc("kiosk_report_payment_recovery_pending", {
        p_store_id: store,
        p_device_order_token: own.device_order_token,
        p_device_id: "dev-1",
        p_items: items,
      });
    const entries = () =>
      sql(
        "select operation_id, cleared_at is not null as cleared, approval_no, resolution, resolved_by, resolution_note" +
          " from public.payment_recovery_pending where store_id = $1 order by operation_id",
        [store],
      );
    const open = (id: string) => ({
      operation_id: id,
      cleared: false,
      approval_no: "12345678",
      resolution: null,
      resolved_by: null,
      resolution_note: null,
    });
    const resolve = (
      id: string,
      resolution: string,
      by: string | null = "본사 정산팀",
      note: string | null = null,
    ) =>
      sql("select kiosk_admin.resolve_payment_recovery($1, $2, $3, $4, $5) as entry", [
        store,
        id,
        resolution,
        by,
        note,
      ]);
    const [a, b] = [randomUUID(), randomUUID()].sort();
    assert.deepEqual((await report([item(a), item(b)])).data, { success: true, received: 2 });
    assert.deepEqual((await report([item(b)])).data, { success: true, received: 1 });
    assert.deepEqual((await report([])).data, { success: true, received: 0 });
    const cleared = await sql(
      "select operation_id, cleared_at is not null as cleared from public.payment_recovery_pending" +
        " where store_id = $1 order by operation_id",
      [store],
    );
    assert.deepEqual(
      cleared,
      [
        { operation_id: a, cleared: false },
        { operation_id: b, cleared: false },
      ],
      "left out and empty reports clear nothing",
    );
    assert.deepEqual(await entries(), [open(a), open(b)]);

    const [{ entry }] = await resolve(a, "refunded", "본사 정산팀", "고객 카드 취소 완료");
    assert.equal(entry.resolution, "refunded");
    assert.ok(Date.parse(entry.cleared_at) > Date.now() - 60_000);
    await report([item(a), item(b)]);
    assert.deepEqual(
      await entries(),
      [
        {
          ...open(a),
          cleared: true,
          resolution: "refunded",
          resolved_by: "본사 정산팀",
          resolution_note: "고객 카드 취소 완료",
        },
        open(b),
      ],
      "a resolved entry stays resolved when the kiosk lists it again",
    );

    const refusals: [string, () => Promise<unknown>, string][] = [
      ["twice", () => resolve(a, "not_charged"), "RECOVERY_ENTRY_ALREADY_RESOLVED"],
      ["unknown outcome", () => resolve(b, "cleared"), "INVALID_RESOLUTION"],
      ["nobody", () => resolve(b, "refunded", " "), "RESOLVED_BY_REQUIRED"],
      ["other without a note", () => resolve(b, "other"), "RESOLUTION_NOTE_REQUIRED"],
      ["unknown entry", () => resolve(randomUUID(), "refunded"), "RECOVERY_ENTRY_NOT_FOUND"],
    ];
    for (const [name, call, code] of refusals) await assert.rejects(call(), { message: code }, name);
    assert.deepEqual((await entries())[1], open(b));

    const tooMany = await report(Array.from({ length: 65 }, () => item(randomUUID())));
    assert.equal(tooMany.error?.message, "INVALID_RECOVERY_ITEMS");
  });
});

async function faults(list: unknown[]): Promise<void> {
  const res = await fetch(`${BACKEND_URL}/__test/rpc-faults`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ faults: list }),
  });
  assert.equal(res.status, 200, await res.text());
}

describe("procedure faults of the gateway's test hooks", () => {
  after(() => faults([]));

  test("fail answers the chosen SQLSTATE without running the procedure", async () => {
    await faults([{ procedure: "kiosk_create_order", action: "fail", sqlstate: "40001" }]);
    const params = order([line(AMERICANO, 4300)]);
    const first = await commit(params);
    assert.equal(first.error?.code, "40001");
    assert.equal(first.status, 500);
    assert.equal(await ordersOf(params.p_client_order_id), 0);
    const second = await commit(params);
    assert.equal(second.data.success, true, "used up after one call");
  });

  test("commit_then_drop writes the order and loses the reply", async () => {
    await faults([{ procedure: "kiosk_create_order", action: "commit_then_drop" }]);
    const params = order([line(AMERICANO, 4300)]);
    const { data, error, status } = await commit(params);
    assert.equal(data, null);
    assert.equal(status, 0);
    assert.match(String(error?.message), /fetch failed/i);
    assert.equal(await ordersOf(params.p_client_order_id), 1);
  });

  test("delay holds the call, and the calls are counted", async () => {
    await faults([{ procedure: "kiosk_read_tracked_order", action: "delay", delayMs: 300 }]);
    const started = Date.now();
    const { error } = await anon.rpc("kiosk_read_tracked_order", {
      p_store_id: DEMO_STORE_ID,
      p_device_order_token: cred.device_order_token,
      p_client_order_id: randomUUID(),
    });
    assert.equal(error, null);
    assert.ok(Date.now() - started >= 300);
    const counts = await (await fetch(`${BACKEND_URL}/__test/rpc-calls`, { method: "POST" })).json();
    assert.equal(counts.kiosk_read_tracked_order, 1);
  });

  test("a malformed fault list is refused", async () => {
    const res = await fetch(`${BACKEND_URL}/__test/rpc-faults`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ faults: [{ procedure: "x", action: "explode" }] }),
    });
    assert.equal(res.status, 400);
  });
});

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { admin, createStore, DEMO_STORE_ID, pair, sql } from "./helpers.ts";
import {
  AMERICANO,
  addMember,
  anon,
  CROISSANT,
  freshPhone,
  issueCoupon,
  kiosk,
  type Kiosk,
} from "./memberFixtures.ts";

after(() => admin.end());

let k: Kiosk;
before(async () => {
  k = await kiosk();
});

describe("every membership, coupon, group and employee procedure checks the device credential", () => {
  const calls: Array<[string, Record<string, unknown>]> = [
    ["kiosk_lookup_member", { p_phone: "01012345678" }],
    ["kiosk_lookup_member_by_barcode", { p_barcode: "PNV0000012345" }],
    ["kiosk_verify_barcode_token", { p_token: "0".repeat(32) }],
    ["kiosk_record_consent", { p_phone: "01012345678", p_marketing_agreed: false, p_location_agreed: false }],
    ["kiosk_register_walk_in_member", { p_phone: freshPhone(), p_name: "" }],
    ["terminal_get_stamp_checkout_policy", {}],
    ["validate_stamp_reward_coupon", { p_code: "20260101" }],
    ["preview_barcode_coupon", { p_code: "SPRING2026A1", p_items: [], p_subtotal: 0 }],
    ["preview_user_coupon", { p_code: "WELCOME1000", p_items: [], p_subtotal: 0 }],
    ["terminal_list_active_discount_groups", { p_device_type: "kiosk" }],
    [
      "terminal_preview_discount_group",
      {
        p_group_id: "00000000-0000-4000-8000-000000000000",
        p_code: "1001",
        p_items: [],
        p_subtotal: 0,
        p_device_type: "kiosk",
      },
    ],
    [
      "terminal_apply_discount_group_redemptions",
      {
        p_group_id: "00000000-0000-4000-8000-000000000000",
        p_order_id: "00000000-0000-4000-8000-000000000000",
        p_redemptions: [{ code: "1001", redeemed_amount: 1, authorization_token: "x" }],
        p_device_type: "kiosk",
      },
    ],
  ];

  test("a missing token, and a token of another store, are refused", async () => {
    const foreign = await pair(await createStore());
    for (const [name, params] of calls) {
      for (const [token, message] of [
        [null, "VALID_PAIRED_DEVICE_REQUIRED"],
        ["ab".repeat(32), "VALID_PAIRED_DEVICE_REQUIRED"],
        [foreign.device_order_token, "STORE_CONTEXT_MISMATCH"],
      ]) {
        const { data, error } = await anon.rpc(name, {
          ...params,
          p_store_id: DEMO_STORE_ID,
          p_device_order_token: token,
        });
        assert.equal(data, null, name);
        assert.equal(error?.code, "42501", `${name}: ${JSON.stringify(error)}`);
        assert.equal(error?.message, message, name);
      }
    }
  });

  test("the four whose hosted contract has no credential are refused in that form", async () => {
    // The kiosk falls back to these forms only on PGRST202 or 42883; here they
    // reach the credentialed procedure, which refuses them.
    const contracts: Array<[string, Record<string, unknown>]> = [
      ["terminal_get_stamp_checkout_policy", {}],
      ["validate_stamp_reward_coupon", { p_code: "20260101", p_store_id: DEMO_STORE_ID }],
      ...["preview_barcode_coupon", "preview_user_coupon"].map((name): [string, Record<string, unknown>] => [
        name,
        { p_code: "SPRING2026A1", p_store_id: DEMO_STORE_ID, p_items: [], p_subtotal: 0 },
      ]),
    ];
    for (const [name, params] of contracts) {
      const { data, error } = await anon.rpc(name, params);
      assert.equal(data, null, name);
      assert.equal(error?.code, "42501", `${name}: ${JSON.stringify(error)}`);
      assert.equal(error?.message, "VALID_PAIRED_DEVICE_REQUIRED", name);
    }
  });

  test("the employee check answers its own code for the same refusals", async () => {
    const foreign = await pair(await createStore());
    for (const token of [null, foreign.device_order_token]) {
      const { data } = await anon.rpc("verify_b2b_employee_auth", {
        p_identifier: "1001",
        p_store_id: DEMO_STORE_ID,
        p_device_order_token: token,
      });
      assert.deepEqual(data, { success: false, error: "B2B_DEVICE_PROOF_REQUIRED" });
    }
  });
});

describe("members", () => {
  test("a lookup by phone answers the member's stamps, balance and missing consents at this store", async () => {
    const m = await addMember("한결");
    await sql("select kiosk_admin.set_stamps($1, $2, 7)", [m.id, DEMO_STORE_ID]);
    await sql("select kiosk_admin.top_up_prepaid($1, $2, 12000)", [m.id, DEMO_STORE_ID]);
    const other = await createStore();
    await sql("select kiosk_admin.set_stamps($1, $2, 3)", [m.id, other]);

    const dashed = `${m.phone.slice(0, 3)}-${m.phone.slice(3, 7)}-${m.phone.slice(7)}`;
    const { data } = await k.call("kiosk_lookup_member", { p_phone: dashed });
    assert.deepEqual(data, {
      found: true,
      user_id: m.id,
      name: "한결",
      phone: m.phone,
      stamp_count: 7,
      stamp_target: 10,
      needs_consent: false,
      prepaid_balance: 12000,
    });
    assert.deepEqual((await k.call("kiosk_lookup_member", { p_phone: freshPhone() })).data, {
      found: false,
    });
  });

  test("a walk-in registers once with its consents; the lookup then finds it", async () => {
    const phone = freshPhone();
    const first = await k.call("kiosk_register_walk_in_member", {
      p_phone: phone,
      p_name: "  새손님 ",
      p_marketing_agreed: true,
      p_location_agreed: false,
    });
    assert.equal(first.data.success, true, JSON.stringify(first));
    const again = await k.call("kiosk_register_walk_in_member", { p_phone: phone, p_name: "" });
    assert.equal(again.data.error, "ALREADY_REGISTERED");

    const found = (await k.call("kiosk_lookup_member", { p_phone: phone })).data;
    assert.equal(found.name, "새손님");
    assert.equal(found.needs_consent, false);
    const consents = await sql(
      `select c.terms_agreed, c.privacy_agreed, c.marketing_agreed, c.location_agreed, c.channel, c.store_id
         from private.member_consents c join private.members m on m.id = c.member_id where m.phone = $1`,
      [phone],
    );
    assert.deepEqual(consents, [
      {
        terms_agreed: true,
        privacy_agreed: true,
        marketing_agreed: true,
        location_agreed: false,
        channel: "kiosk",
        store_id: DEMO_STORE_ID,
      },
    ]);

    for (const [p_phone, p_name, code] of [
      ["0101234567", "", "INVALID_PHONE"],
      ["01112345678", "", "INVALID_PHONE"],
      [freshPhone(), "가".repeat(31), "INVALID_NAME"],
    ]) {
      const { data } = await k.call("kiosk_register_walk_in_member", { p_phone, p_name });
      assert.equal(data.success, false);
      assert.equal(data.error, code, `${p_phone} ${p_name}`);
      assert.ok(data.message);
    }
  });

  test("a member without consents needs them until the kiosk records them", async () => {
    const phone = freshPhone();
    await sql("insert into private.members (phone, name) values ($1, '옛회원')", [phone]);
    assert.equal((await k.call("kiosk_lookup_member", { p_phone: phone })).data.needs_consent, true);
    const recorded = await k.call("kiosk_record_consent", {
      p_phone: phone,
      p_marketing_agreed: false,
      p_location_agreed: false,
    });
    assert.equal(recorded.data.success, true);
    assert.equal((await k.call("kiosk_lookup_member", { p_phone: phone })).data.needs_consent, false);

    const missing = await k.call("kiosk_record_consent", { p_phone: freshPhone() });
    assert.deepEqual([missing.data.success, missing.data.error], [false, "MEMBER_NOT_FOUND"]);
  });

  test("a member card number is found in any case; a barcode token while it is valid", async () => {
    const card = `PNV${String(Math.floor(Math.random() * 1e10)).padStart(10, "0")}`;
    const m = await addMember("카드회원", card);
    const byCard = await k.call("kiosk_lookup_member_by_barcode", { p_barcode: card.toLowerCase() });
    assert.deepEqual(byCard.data, { found: true, phone: m.phone, user_id: m.id, name: "카드회원" });
    assert.deepEqual((await k.call("kiosk_lookup_member_by_barcode", { p_barcode: "PNV9999999999" })).data, {
      found: false,
    });

    const [{ token }] = await sql<{ token: string }>(
      "select kiosk_admin.issue_member_barcode_token($1) as token",
      [m.id],
    );
    const ok = await k.call("kiosk_verify_barcode_token", { p_token: token.toUpperCase() });
    assert.equal(ok.data.success, true);
    assert.deepEqual(
      [ok.data.member_phone, ok.data.user_id, ok.data.card_id, ok.data.user_name],
      [m.phone, m.id, card, "카드회원"],
    );
    assert.ok(Date.parse(ok.data.expires_at) > Date.now());

    const [{ stale }] = await sql<{ stale: string }>(
      "select kiosk_admin.issue_member_barcode_token($1, interval '-1 second') as stale",
      [m.id],
    );
    for (const [p_token, error] of [
      [stale, "BARCODE_TOKEN_EXPIRED"],
      ["f".repeat(32), "BARCODE_TOKEN_INVALID"],
      ["not-a-token", "BARCODE_TOKEN_INVALID"],
    ]) {
      assert.deepEqual((await k.call("kiosk_verify_barcode_token", { p_token })).data, {
        success: false,
        error,
      });
    }
  });
});

describe("stamp policy, reward coupons and consent texts", () => {
  test("the policy lists the drinks that earn stamps, not the food", async () => {
    const { data } = await k.call("terminal_get_stamp_checkout_policy");
    assert.ok(data.eligible_menu_ids.includes(AMERICANO));
    assert.ok(!data.eligible_menu_ids.includes(CROISSANT));
  });

  test("a stamp reward coupon is valid until it is used, revoked or runs out", async () => {
    const m = await addMember();
    const reward = await issueCoupon(m.id, "stamp_reward", "free_item", 0);
    const dashed = `${reward.code.slice(0, 4)}-${reward.code.slice(4)}`;
    const { data } = await k.call("validate_stamp_reward_coupon", { p_code: dashed });
    assert.deepEqual(
      [data.success, data.is_stamp_reward, data.user_coupon_id, data.coupon_name, data.discount_type],
      [true, true, reward.id, "테스트 쿠폰", "free_item"],
    );
    const general = await issueCoupon(m.id, "member", "fixed", 1000);
    const notReward = (await k.call("validate_stamp_reward_coupon", { p_code: general.code })).data;
    assert.deepEqual([notReward.success, notReward.is_stamp_reward], [true, false]);

    const expired = await issueCoupon(m.id, "stamp_reward", "free_item", 0, "2020-01-01T00:00:00Z");
    const revoked = await issueCoupon(m.id, "stamp_reward", "free_item", 0);
    await sql("update private.coupons set status = 'revoked' where id = $1", [revoked.id]);
    for (const [code, error] of [
      [expired.code, "USER_COUPON_EXPIRED"],
      [revoked.code, "USER_COUPON_REVOKED"],
      ["99999999", "USER_COUPON_NOT_FOUND"],
    ]) {
      const refused = (await k.call("validate_stamp_reward_coupon", { p_code: code })).data;
      assert.deepEqual([refused.success, refused.error], [false, error], code);
      assert.ok(refused.message, code);
    }
  });

  test("the consent texts are read by slug; an inactive page is not", async () => {
    const read = async (slug: string) =>
      (
        await anon
          .from("content_pages")
          .select("id, title, body")
          .eq("slug", slug)
          .eq("is_active", true)
          .limit(1)
      ).data;
    const terms = await read("terms-of-service");
    assert.equal(terms?.[0].title, "서비스 이용약관");
    assert.ok(terms?.[0].body.length > 20);
    await sql(
      "insert into public.content_pages (slug, title, body, is_active) values ('old-terms', 'x', 'y', false)",
    );
    assert.deepEqual((await anon.from("content_pages").select("id").eq("slug", "old-terms")).data, []);
  });
});

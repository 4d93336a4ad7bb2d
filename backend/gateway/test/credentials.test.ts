import assert from "node:assert/strict";
import { after, describe, test } from "node:test";
import {
  addStaff,
  admin,
  client,
  createStore,
  DEMO_STORE_ID,
  issueCode,
  LEGACY_DEVICE_ID,
  MANAGER_ID,
  OWNER_ID,
  pair,
  sql,
  STAFF_ID,
} from "./helpers.ts";

after(() => admin.end());

const anon = client();

describe("connection code → device credential (verify_device_token)", () => {
  test("a fresh code in any of its written forms pairs once and yields a 64-hex token", async () => {
    for (const form of [(c: string) => c, (c: string) => ` ${c.toLowerCase()} `, (c: string) => c.slice(4)]) {
      const code = await issueCode();
      assert.match(code, /^PNV-[A-Z0-9]{6}$/);
      const { data, error } = await anon.rpc("verify_device_token", { p_token: form(code) });
      assert.equal(error, null);
      assert.equal(data.success, true);
      assert.equal(data.device_type, "kiosk");
      assert.equal(data.store_id, DEMO_STORE_ID);
      assert.equal(data.store_name, "페르나빅 커피 성수점");
      assert.match(data.device_order_token, /^[0-9a-f]{64}$/);
      assert.ok(Date.parse(data.device_order_token_expires_at) > Date.now() + 80 * 86400_000);
    }
  });

  test("refusals answer success false with a code and a message", async () => {
    const used = await issueCode();
    await anon.rpc("verify_device_token", { p_token: used });
    const expired = await issueCode(DEMO_STORE_ID, "-1 second");
    const cases: [string, string | null, string][] = [
      ["used twice", used, "CONNECTION_CODE_ALREADY_USED"],
      ["expired", expired, "CONNECTION_CODE_EXPIRED"],
      ["unknown", "PNV-ZZZZZZ", "INVALID_CONNECTION_CODE"],
      ["too short", "PNV-AB12", "INVALID_CONNECTION_CODE"],
      ["not text of the alphabet", "PNV-AB'1;-", "INVALID_CONNECTION_CODE"],
      ["missing", null, "INVALID_CONNECTION_CODE"],
    ];
    for (const [name, code, expected] of cases) {
      const { data, error } = await anon.rpc("verify_device_token", { p_token: code });
      assert.equal(error, null, name);
      assert.equal(data.success, false, name);
      assert.equal(data.error_code, expected, name);
      assert.ok(typeof data.error === "string" && data.error.length > 0, name);
      assert.equal(data.device_order_token, undefined, name);
    }
  });

  test("kiosks racing for one code: exactly one is paired", async () => {
    const code = await issueCode();
    const results = await Promise.all(
      Array.from({ length: 4 }, () => client().rpc("verify_device_token", { p_token: code })),
    );
    assert.equal(results.filter((r) => r.data?.success === true).length, 1);
    assert.deepEqual(
      results.filter((r) => r.data?.success !== true).map((r) => r.data?.error_code),
      ["CONNECTION_CODE_ALREADY_USED", "CONNECTION_CODE_ALREADY_USED", "CONNECTION_CODE_ALREADY_USED"],
    );
  });

  test("failed codes hold back further codes of the same address only, up to the chain-wide ceiling", async () => {
    await sql("delete from private.connection_code_failures");
    const first = client({ localAddress: "127.0.0.1" });
    const second = client({ localAddress: "127.0.0.2" });
    const third = client({ localAddress: "127.0.0.3" });
    try {
      for (let i = 0; i < 30; i++) {
        const { data } = await first.rpc("verify_device_token", { p_token: "PNV-000000" });
        assert.equal(data.error_code, "INVALID_CONNECTION_CODE", `attempt ${i + 1}`);
      }
      const heldBack = await issueCode();
      const limited = await first.rpc("verify_device_token", { p_token: heldBack });
      assert.equal(limited.data.error_code, "CONNECTION_CODE_RATE_LIMITED");
      const other = await second.rpc("verify_device_token", { p_token: await issueCode() });
      assert.equal(other.data.success, true, "another terminal's valid code still connects");

      await sql("update private.settings set code_max_failures = 31");
      await second.rpc("verify_device_token", { p_token: "PNV-000000" });
      const ceiling = await third.rpc("verify_device_token", { p_token: heldBack });
      assert.equal(ceiling.data.error_code, "CONNECTION_CODE_RATE_LIMITED", "the chain-wide backstop");

      await sql("delete from private.connection_code_failures");
      const retry = await first.rpc("verify_device_token", { p_token: heldBack });
      assert.equal(retry.data.success, true, "the held-back code is still unused");
    } finally {
      await sql("update private.settings set code_max_failures = 600");
      await sql("delete from private.connection_code_failures");
    }
  });

  test("codes and tokens are stored only as digests", async () => {
    const cred = await pair();
    const rows = await sql(
      "select 1 from private.device_order_tokens where token_hash = $1 or token_hash = $2",
      [cred.device_order_token, cred.device_order_token.toUpperCase()],
    );
    assert.equal(rows.length, 0);
    const pins = await sql<{ pin_hash: string }>("select pin_hash from private.staff where id = $1", [
      OWNER_ID,
    ]);
    assert.match(pins[0].pin_hash, /^\$2[abxy]\$/);
  });
});

describe("device order token on store-bound procedures (get_store_staff_list)", () => {
  test("a paired kiosk gets the store's staff without any PIN material", async () => {
    const cred = await pair();
    const { data, error } = await anon.rpc("get_store_staff_list", {
      p_store_id: DEMO_STORE_ID,
      p_device_order_token: cred.device_order_token,
      p_device_type: "kiosk",
    });
    assert.equal(error, null);
    assert.deepEqual(
      data.map((s: { id: string; role: string }) => [s.id, s.role]),
      [
        [OWNER_ID, "owner"],
        [MANAGER_ID, "manager"],
        [STAFF_ID, "staff"],
      ],
    );
    for (const s of data)
      assert.deepEqual(Object.keys(s).sort(), ["avatar", "id", "is_active", "name", "role"]);
  });

  test("rejected tokens answer 42501 with the marker the kiosk tests", async () => {
    const other = await createStore();
    const foreign = await pair(other);
    const revoked = await pair();
    await sql("select kiosk_admin.revoke_device_token($1)", [revoked.device_order_token]);
    const expired = await pair();
    await sql(
      "update private.device_order_tokens set expires_at = now() - interval '1 second' where token_hash = encode(extensions.digest($1, 'sha256'), 'hex')",
      [expired.device_order_token],
    );
    const ofRevokedTerminal = await pair();
    await sql(
      "select kiosk_admin.revoke_terminal(terminal_id) from private.device_order_tokens where token_hash = encode(extensions.digest($1, 'sha256'), 'hex')",
      [ofRevokedTerminal.device_order_token],
    );
    const good = await pair();
    const cases: [string, string | null, string, string | undefined][] = [
      ["missing", null, "VALID_PAIRED_DEVICE_REQUIRED", undefined],
      ["malformed", "abc", "VALID_PAIRED_DEVICE_REQUIRED", undefined],
      ["unknown", "0".repeat(64), "VALID_PAIRED_DEVICE_REQUIRED", undefined],
      ["revoked", revoked.device_order_token, "VALID_PAIRED_DEVICE_REQUIRED", undefined],
      ["expired", expired.device_order_token, "VALID_PAIRED_DEVICE_REQUIRED", undefined],
      [
        "of a revoked terminal",
        ofRevokedTerminal.device_order_token,
        "VALID_PAIRED_DEVICE_REQUIRED",
        undefined,
      ],
      ["of another store", foreign.device_order_token, "STORE_CONTEXT_MISMATCH", undefined],
      ["sent with another store's header", good.device_order_token, "STORE_CONTEXT_MISMATCH", other],
    ];
    for (const [name, token, marker, header] of cases) {
      const c = header ? client({ storeId: header }) : anon;
      const { data, error, status } = await c.rpc("get_store_staff_list", {
        p_store_id: DEMO_STORE_ID,
        p_device_order_token: token,
        p_device_type: "kiosk",
      });
      assert.equal(data, null, name);
      assert.equal(status, 401, name);
      assert.equal(error?.code, "42501", name);
      assert.equal(error?.message, marker, name);
    }
    const upper = await client({ storeId: DEMO_STORE_ID }).rpc("get_store_staff_list", {
      p_store_id: DEMO_STORE_ID,
      p_device_order_token: good.device_order_token.toUpperCase(),
      p_device_type: "kiosk",
    });
    assert.equal(upper.error, null, "the token is hexadecimal in either case, with the matching header");
  });
});

describe("legacy terminal upgrade with a staff PIN", () => {
  async function legacyTerminal(storeId = DEMO_STORE_ID): Promise<string> {
    const deviceId = crypto.randomUUID();
    await sql("select kiosk_admin.register_terminal($1, $2)", [storeId, deviceId]);
    return deviceId;
  }

  test("the hint offers owners and managers of the terminal's store only", async () => {
    const { data, error } = await anon.rpc("get_legacy_terminal_upgrade_hint", {
      p_device_id: LEGACY_DEVICE_ID,
      p_device_type: "kiosk",
      p_expected_store_id: DEMO_STORE_ID,
    });
    assert.equal(error, null);
    assert.equal(data.success, true);
    assert.equal(data.eligible, true);
    assert.equal(data.store_id, DEMO_STORE_ID);
    assert.deepEqual(
      data.staff.map((s: { id: string; role: string }) => [s.id, s.role]),
      [
        [OWNER_ID, "owner"],
        [MANAGER_ID, "manager"],
      ],
    );
  });

  test("the hint says not eligible for an unknown terminal or another store", async () => {
    const other = await createStore();
    for (const [name, deviceId, expected, code] of [
      ["unknown device", crypto.randomUUID(), null, "LEGACY_TERMINAL_NOT_FOUND"],
      ["blank device", "  ", null, "LEGACY_TERMINAL_NOT_FOUND"],
      ["other store expected", LEGACY_DEVICE_ID, other, "STORE_CONTEXT_MISMATCH"],
    ] as const) {
      const { data, error } = await anon.rpc("get_legacy_terminal_upgrade_hint", {
        p_device_id: deviceId,
        p_device_type: "kiosk",
        p_expected_store_id: expected,
      });
      assert.equal(error, null, name);
      assert.equal(data.eligible, false, name);
      assert.equal(data.error_code, code, name);
    }
  });

  test("a manager's PIN renews the credential and ends the terminal's older tokens", async () => {
    const deviceId = await legacyTerminal();
    const first = await anon.rpc("upgrade_legacy_terminal_with_staff_pin", {
      p_device_id: deviceId,
      p_device_type: "kiosk",
      p_staff_id: MANAGER_ID,
      p_pin: "1357",
      p_expected_store_id: DEMO_STORE_ID,
    });
    assert.equal(first.error, null);
    assert.equal(first.data.success, true);
    assert.equal(first.data.store_id, DEMO_STORE_ID);
    assert.equal(first.data.device_type, "kiosk");
    assert.match(first.data.device_order_token, /^[0-9a-f]{64}$/);
    const second = await anon.rpc("upgrade_legacy_terminal_with_staff_pin", {
      p_device_id: deviceId,
      p_device_type: "kiosk",
      p_staff_id: OWNER_ID,
      p_pin: "2580",
      p_expected_store_id: null,
    });
    assert.equal(second.data.success, true);
    const staff = (token: string) =>
      anon.rpc("get_store_staff_list", {
        p_store_id: DEMO_STORE_ID,
        p_device_order_token: token,
        p_device_type: "kiosk",
      });
    assert.equal((await staff(first.data.device_order_token)).error?.message, "VALID_PAIRED_DEVICE_REQUIRED");
    assert.equal((await staff(second.data.device_order_token)).error, null);
  });

  test("refusals: wrong PIN, staff without the right, unknown terminal, other store", async () => {
    const deviceId = await legacyTerminal();
    const other = await createStore();
    const cases: [string, Record<string, unknown>, string][] = [
      ["wrong PIN", { p_staff_id: OWNER_ID, p_pin: "0000" }, "STAFF_PIN_MISMATCH"],
      ["PIN of letters", { p_staff_id: OWNER_ID, p_pin: "12a4" }, "STAFF_PIN_MISMATCH"],
      ["plain staff member", { p_staff_id: STAFF_ID, p_pin: "8642" }, "STAFF_NOT_AUTHORIZED"],
      [
        "unknown terminal",
        { p_device_id: crypto.randomUUID(), p_staff_id: OWNER_ID, p_pin: "2580" },
        "LEGACY_TERMINAL_NOT_FOUND",
      ],
      [
        "other store expected",
        { p_staff_id: OWNER_ID, p_pin: "2580", p_expected_store_id: other },
        "STORE_CONTEXT_MISMATCH",
      ],
    ];
    for (const [name, args, code] of cases) {
      const { data, error } = await anon.rpc("upgrade_legacy_terminal_with_staff_pin", {
        p_device_id: deviceId,
        p_device_type: "kiosk",
        p_expected_store_id: DEMO_STORE_ID,
        ...args,
      });
      assert.equal(error, null, name);
      assert.equal(data.success, false, name);
      assert.equal(data.error_code, code, name);
      assert.equal(data.device_order_token, undefined, name);
    }
    await sql("select kiosk_admin.unlock_staff_pin($1)", [OWNER_ID]);
  });

  test("five wrong PINs lock the staff member, even against the right PIN, until the lockout ends", async () => {
    const store = await createStore();
    const manager = await addStaff(store, "manager", "4321");
    const deviceId = await legacyTerminal(store);
    const attempt = (pin: string) =>
      anon.rpc("upgrade_legacy_terminal_with_staff_pin", {
        p_device_id: deviceId,
        p_device_type: "kiosk",
        p_staff_id: manager,
        p_pin: pin,
        p_expected_store_id: store,
      });
    const outcomes = [];
    for (let i = 0; i < 5; i++) outcomes.push((await attempt("1111")).data.error_code);
    assert.deepEqual(outcomes, [
      "STAFF_PIN_MISMATCH",
      "STAFF_PIN_MISMATCH",
      "STAFF_PIN_MISMATCH",
      "STAFF_PIN_MISMATCH",
      "STAFF_PIN_LOCKED",
    ]);
    assert.equal((await attempt("4321")).data.error_code, "STAFF_PIN_LOCKED");
    await sql("select kiosk_admin.unlock_staff_pin($1)", [manager]);
    const unlocked = await attempt("4321");
    assert.equal(unlocked.data.success, true);
    assert.equal(unlocked.data.store_id, store);
  });
});

describe("renewal of a terminal connected by a code", () => {
  const tokenHash = "encode(extensions.digest($1, 'sha256'), 'hex')";
  const expire = (token: string) =>
    sql(
      `update private.device_order_tokens set expires_at = now() - interval '1 second' where token_hash = ${tokenHash}`,
      [token],
    );
  const staffList = (storeId: string, token: string) =>
    anon.rpc("get_store_staff_list", {
      p_store_id: storeId,
      p_device_order_token: token,
      p_device_type: "kiosk",
    });
  // The unresolved-payment report a kiosk sends at start and every minute.
  const report = async (storeId: string, token: string, deviceId: string) => {
    const { error } = await anon.rpc("kiosk_report_payment_recovery_pending", {
      p_store_id: storeId,
      p_device_order_token: token,
      p_device_id: deviceId,
      p_items: [],
    });
    assert.equal(error, null);
  };

  async function codeConnectedStore() {
    const store = await createStore();
    const manager = await addStaff(store, "manager", "4826");
    await addStaff(store, "staff", "1111");
    return { store, manager, kiosk: client({ storeId: store }) };
  }

  test("a lapsed kiosk whose report bound its device id renews with a manager's PIN and leaves the other kiosks be", async () => {
    const { store, manager, kiosk } = await codeConnectedStore();
    const lapsed = await pair(store);
    const other = await pair(store);
    const deviceId = crypto.randomUUID();
    await report(store, lapsed.device_order_token, deviceId);
    await expire(lapsed.device_order_token);
    const ask = (c = kiosk, expected: string | null = store) =>
      c.rpc("get_legacy_terminal_upgrade_hint", {
        p_device_id: deviceId,
        p_device_type: "kiosk",
        p_expected_store_id: expected,
      });
    const renew = (c = kiosk, expected: string | null = store) =>
      c.rpc("upgrade_legacy_terminal_with_staff_pin", {
        p_device_id: deviceId,
        p_device_type: "kiosk",
        p_staff_id: manager,
        p_pin: "4826",
        p_expected_store_id: expected,
      });

    const hint = await ask();
    assert.equal(hint.error, null);
    assert.equal(hint.data.eligible, true);
    assert.equal(hint.data.store_id, store);
    assert.deepEqual(
      hint.data.staff.map((s: { id: string; role: string }) => [s.id, s.role]),
      [[manager, "manager"]],
    );
    const renewed = await renew();
    assert.equal(renewed.data.success, true);
    assert.equal(renewed.data.store_id, store);
    assert.equal(renewed.data.device_type, "kiosk");
    assert.equal((await staffList(store, renewed.data.device_order_token)).error, null);
    assert.equal(
      (await staffList(store, other.device_order_token)).error,
      null,
      "the other kiosk keeps its token",
    );
    const [{ n }] = await sql<{ n: number }>(
      "select count(*)::int as n from private.terminals where store_id = $1 and device_id = $2",
      [store, deviceId],
    );
    assert.equal(n, 1, "the device id is bound to one terminal of the store");

    // Found by its device id, also without a header or an expected store.
    assert.equal((await ask(anon, null)).data.eligible, true);
    const again = await renew(anon, null);
    assert.equal(again.data.success, true);
    assert.equal(
      (await staffList(store, renewed.data.device_order_token)).error?.message,
      "VALID_PAIRED_DEVICE_REQUIRED",
      "the earlier renewal's token is ended",
    );
  });

  test("refused for a device id no valid credential reported, for another store, and once revoked", async () => {
    const { store, manager, kiosk } = await codeConnectedStore();
    const paired = await pair(store);
    const deviceId = crypto.randomUUID();
    await report(store, paired.device_order_token, deviceId);
    const elsewhere = await createStore();
    const args = (extra: Record<string, unknown> = {}) => ({
      p_device_id: deviceId,
      p_device_type: "kiosk",
      p_expected_store_id: store,
      ...extra,
    });
    const cases: [string, ReturnType<typeof client>, Record<string, unknown>, string][] = [
      ["never reported", kiosk, { p_device_id: crypto.randomUUID() }, "LEGACY_TERMINAL_NOT_FOUND"],
      ["another store's header", client({ storeId: elsewhere }), {}, "STORE_CONTEXT_MISMATCH"],
      ["another store expected", kiosk, { p_expected_store_id: elsewhere }, "STORE_CONTEXT_MISMATCH"],
    ];
    for (const [name, c, extra, code] of cases) {
      const hint = await c.rpc("get_legacy_terminal_upgrade_hint", args(extra));
      assert.equal(hint.data.eligible, false, name);
      assert.equal(hint.data.error_code, code, name);
      assert.equal(hint.data.staff, undefined, name);
      const renew = await c.rpc(
        "upgrade_legacy_terminal_with_staff_pin",
        args({ p_staff_id: manager, p_pin: "4826", ...extra }),
      );
      assert.equal(renew.data.success, false, name);
      assert.equal(renew.data.error_code, code, name);
    }

    await sql(
      `select kiosk_admin.revoke_terminal(terminal_id) from private.device_order_tokens where token_hash = ${tokenHash}`,
      [paired.device_order_token],
    );
    const revoked = await kiosk.rpc("get_legacy_terminal_upgrade_hint", args());
    assert.equal(revoked.data.eligible, false, "a device id of a revoked terminal stays refused");
    const again = await pair(store);
    await report(store, again.device_order_token, deviceId);
    assert.equal(
      (await kiosk.rpc("get_legacy_terminal_upgrade_hint", args())).data.eligible,
      true,
      "connected again by a code, the kiosk's id moves to its new terminal",
    );
  });
});

import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, describe, test } from "node:test";
import type { SupabaseClient } from "@supabase/supabase-js";
import { addStaff, admin, client, createStore, pair, sql } from "./helpers.ts";

after(() => admin.end());

const anon = client();
const terminalOf = async (token: string) =>
  (
    await sql<{ id: string; device_id: string | null }>(
      "select t.id, t.device_id from private.device_order_tokens k join private.terminals t on t.id = k.terminal_id" +
        " where k.token_hash = encode(extensions.digest($1, 'sha256'), 'hex')",
      [token],
    )
  )[0];
const staffList = (storeId: string, token: string) =>
  anon.rpc("get_store_staff_list", {
    p_store_id: storeId,
    p_device_order_token: token,
    p_device_type: "kiosk",
  });

type Reply = { data: any };

interface Shop {
  store: string;
  manager: string;
  owner: string;
}

async function shop(): Promise<Shop> {
  const store = await createStore();
  return {
    store,
    manager: await addStaff(store, "manager", "4826"),
    owner: await addStaff(store, "owner", "9137"),
  };
}

function hint(c: SupabaseClient, deviceId: string, expected: string | null) {
  return c.rpc("get_legacy_terminal_upgrade_hint", {
    p_device_id: deviceId,
    p_device_type: "kiosk",
    p_expected_store_id: expected,
  });
}

function renew(c: SupabaseClient, deviceId: string, staffId: string, pin: string, expected: string | null) {
  return c.rpc("upgrade_legacy_terminal_with_staff_pin", {
    p_device_id: deviceId,
    p_device_type: "kiosk",
    p_staff_id: staffId,
    p_pin: pin,
    p_expected_store_id: expected,
  });
}

function verifyPin(
  storeId: string,
  token: string,
  staffId: string,
  pin: string,
  deviceId: string = randomUUID(),
) {
  return anon.rpc("verify_staff_pin", {
    p_store_id: storeId,
    p_staff_id: staffId,
    p_pin: pin,
    p_device_order_token: token,
    p_device_type: "kiosk",
    p_device_id: deviceId,
  });
}

// The calls of a paired kiosk that name its report device id, with what each
// sends at start or when the screen opens.
const BINDING_CALLS: [string, (s: Shop, token: string, deviceId: string) => Record<string, unknown>][] = [
  [
    "kiosk_report_payment_recovery_pending",
    (s, token, deviceId) => ({
      p_store_id: s.store,
      p_device_order_token: token,
      p_device_id: deviceId,
      p_items: [],
    }),
  ],
  [
    "terminal_report_device_version",
    (s, token, deviceId) => ({
      p_device_id: deviceId,
      p_store_id: s.store,
      p_device_type: "kiosk",
      p_app_version: "0.2.187",
      p_device_order_token: token,
      p_store_name: null,
    }),
  ],
  [
    "terminal_report_device_system",
    (s, token, deviceId) => ({
      p_device_id: deviceId,
      p_store_id: s.store,
      p_device_type: "kiosk",
      p_device_order_token: token,
      p_app_version: "0.2.187",
      p_system: { schema: 1 },
    }),
  ],
  [
    "verify_staff_pin",
    (s, token, deviceId) => ({
      p_store_id: s.store,
      p_staff_id: s.owner,
      p_pin: "9137",
      p_device_order_token: token,
      p_device_type: "kiosk",
      p_device_id: deviceId,
    }),
  ],
];

async function bound(s: Shop, token: string, deviceId: string = randomUUID()): Promise<string> {
  const { error } = await anon.rpc(BINDING_CALLS[0][0], BINDING_CALLS[0][1](s, token, deviceId));
  assert.equal(error, null);
  return deviceId;
}

describe("a caller without a valid credential", () => {
  test("is shown no staff, gets no credential for the right PIN, and 50 wrong PINs leave the paired kiosk's check alone", async () => {
    const s = await shop();
    const paired = await pair(s.store);
    await bound(s, paired.device_order_token);
    const stranger = client({ storeId: s.store, localAddress: "127.0.0.41" });

    const shown = await hint(stranger, randomUUID(), s.store);
    assert.equal(shown.error, null);
    assert.equal(shown.data.eligible, false);
    assert.equal(shown.data.error_code, "LEGACY_TERMINAL_NOT_FOUND");
    assert.equal(shown.data.staff, undefined);

    const right = await renew(stranger, randomUUID(), s.manager, "4826", s.store);
    assert.equal(right.data.success, false);
    assert.equal(right.data.device_order_token, undefined);

    for (let i = 0; i < 50; i++) {
      const { data } = await renew(stranger, randomUUID(), s.manager, String(1000 + i), s.store);
      assert.equal(data.success, false, `guess ${i + 1}`);
    }
    const check = await verifyPin(s.store, paired.device_order_token, s.manager, "4826");
    assert.equal(check.error, null);
    assert.equal(check.data.success, true, JSON.stringify(check.data));
    const [{ n }] = await sql<{ n: number }>(
      "select count(*)::int as n from private.terminals where store_id = $1",
      [s.store],
    );
    assert.equal(n, 1, "no terminal was made for the stranger");
  });

  test("wrong PINs against a known device id lock the staff member at that address only", async () => {
    const s = await shop();
    const lapsed = await pair(s.store);
    const deviceId = await bound(s, lapsed.device_order_token);
    const other = await pair(s.store);
    const guesser = client({ localAddress: "127.0.0.42" });
    const outcomes = [];
    for (let i = 0; i < 5; i++)
      outcomes.push((await renew(guesser, deviceId, s.manager, "0000", null)).data.error_code);
    assert.deepEqual(outcomes, [...Array(4).fill("STAFF_PIN_MISMATCH"), "STAFF_PIN_LOCKED"]);
    assert.equal(
      (await renew(guesser, deviceId, s.manager, "4826", null)).data.error_code,
      "STAFF_PIN_LOCKED",
    );
    assert.equal((await verifyPin(s.store, other.device_order_token, s.manager, "4826")).data.success, true);
    const kiosk = client({ storeId: s.store, localAddress: "127.0.0.43" });
    const renewed = await renew(kiosk, deviceId, s.manager, "4826", s.store);
    assert.equal(renewed.data.success, true, JSON.stringify(renewed.data));
  });

  test("wrong PINs on one paired kiosk lock the staff member on that kiosk only", async () => {
    const s = await shop();
    const [first, second] = [await pair(s.store), await pair(s.store)];
    for (let i = 0; i < 5; i++) await verifyPin(s.store, first.device_order_token, s.manager, "0000");
    assert.equal(
      (await verifyPin(s.store, first.device_order_token, s.manager, "4826")).data.error_code,
      "STAFF_PIN_LOCKED",
    );
    assert.equal((await verifyPin(s.store, second.device_order_token, s.manager, "4826")).data.success, true);
  });
});

describe("caps on wrong PINs over the window", () => {
  const lowered = async (column: string) => {
    await sql(`update private.settings set pin_max_attempts = 100, ${column} = 3`);
  };
  after(() =>
    sql(
      "update private.settings set pin_max_attempts = 5, pin_max_failures_per_terminal = 20," +
        " renewal_pin_max_failures_per_source = 10, renewal_pin_max_failures_per_store = 20",
    ),
  );

  // Three wrong PINs from the guessing places, then the right PIN from a
  // guessing place is refused and from an innocent one accepted.
  const CASES: {
    name: string;
    column: string;
    guess: (s: Shop, i: number) => Promise<Reply>;
    refused: (s: Shop) => Promise<Reply>;
    accepted: (s: Shop) => Promise<Reply>;
  }[] = [
    {
      name: "per source address, over stores",
      column: "renewal_pin_max_failures_per_source",
      guess: async (s, i) => {
        const elsewhere = await shop();
        const device = await bound(elsewhere, (await pair(elsewhere.store)).device_order_token);
        return renew(client({ localAddress: "127.0.0.51" }), device, elsewhere.manager, `000${i}`, null);
      },
      refused: async (s) =>
        renew(
          client({ localAddress: "127.0.0.51" }),
          await bound(s, (await pair(s.store)).device_order_token),
          s.manager,
          "4826",
          null,
        ),
      accepted: async (s) =>
        renew(
          client({ localAddress: "127.0.0.52" }),
          await bound(s, (await pair(s.store)).device_order_token),
          s.manager,
          "4826",
          null,
        ),
    },
    {
      name: "per store, over source addresses",
      column: "renewal_pin_max_failures_per_store",
      guess: async (s, i) =>
        renew(
          client({ localAddress: `127.0.0.${61 + i}` }),
          await bound(s, (await pair(s.store)).device_order_token),
          s.owner,
          "0000",
          null,
        ),
      refused: async (s) =>
        renew(
          client({ localAddress: "127.0.0.65" }),
          await bound(s, (await pair(s.store)).device_order_token),
          s.manager,
          "4826",
          null,
        ),
      accepted: async (s) =>
        await verifyPin(s.store, (await pair(s.store)).device_order_token, s.manager, "4826"),
    },
    {
      name: "per paired terminal, over staff",
      column: "pin_max_failures_per_terminal",
      guess: async (s, i) => {
        const token = await terminalToken(s);
        return verifyPin(s.store, token, i % 2 ? s.owner : s.manager, "0000");
      },
      refused: async (s) => verifyPin(s.store, await terminalToken(s), s.owner, "9137"),
      accepted: async (s) => verifyPin(s.store, (await pair(s.store)).device_order_token, s.owner, "9137"),
    },
  ];
  const tokens = new Map<string, string>();
  async function terminalToken(s: Shop): Promise<string> {
    if (!tokens.has(s.store)) tokens.set(s.store, (await pair(s.store)).device_order_token);
    return tokens.get(s.store)!;
  }

  for (const c of CASES) {
    test(c.name, async () => {
      await lowered(c.column);
      const s = await shop();
      for (let i = 0; i < 3; i++) {
        const reply = await c.guess(s, i);
        assert.equal(reply.data.error_code, "STAFF_PIN_MISMATCH", `guess ${i + 1}`);
      }
      const refused = await c.refused(s);
      assert.equal(refused.data.error_code, "STAFF_PIN_RATE_LIMITED");
      const accepted = await c.accepted(s);
      assert.equal(accepted.data.success, true, JSON.stringify(accepted.data));
      await sql("update private.settings set pin_max_attempts = 5");
    });
  }
});

describe("the device id a terminal reports with its valid credential", () => {
  for (const [name, args] of BINDING_CALLS) {
    test(`${name} binds it, and the terminal renews by it`, async () => {
      const s = await shop();
      const lapsed = await pair(s.store);
      const other = await pair(s.store);
      const deviceId = randomUUID();
      const { error } = await anon.rpc(name, args(s, lapsed.device_order_token, deviceId));
      assert.equal(error, null);
      const terminal = await terminalOf(lapsed.device_order_token);
      assert.equal(terminal.device_id, deviceId);
      await sql(
        "update private.device_order_tokens set expires_at = now() - interval '1 second' where terminal_id = $1",
        [terminal.id],
      );

      const kiosk = client({ storeId: s.store });
      const shown = await hint(kiosk, deviceId, s.store);
      assert.equal(shown.data.eligible, true, JSON.stringify(shown.data));
      assert.deepEqual(
        shown.data.staff.map((m: { id: string }) => m.id),
        [s.manager, s.owner],
      );
      const renewed = await renew(kiosk, deviceId, s.manager, "4826", s.store);
      assert.equal(renewed.data.success, true, JSON.stringify(renewed.data));
      assert.equal((await terminalOf(renewed.data.device_order_token)).id, terminal.id, "the same terminal");
      assert.equal(
        (await staffList(s.store, other.device_order_token)).error,
        null,
        "the other kiosk is untouched",
      );
    });
  }

  test("the report without a credential binds nothing", async () => {
    const s = await shop();
    const paired = await pair(s.store);
    const deviceId = randomUUID();
    const legacy = await anon.rpc("report_device_version", {
      p_device_id: deviceId,
      p_store_id: s.store,
      p_device_type: "kiosk",
      p_app_version: "0.2.100",
      p_store_name: null,
    });
    assert.equal(legacy.data.error_code, "DEVICE_NOT_REGISTERED");
    assert.equal((await terminalOf(paired.device_order_token)).device_id, null);
    assert.equal((await hint(client({ storeId: s.store }), deviceId, s.store)).data.eligible, false);
  });

  test("moves to the terminal that reports it last, and a revoked terminal's id is not renewed", async () => {
    const s = await shop();
    const [first, second] = [await pair(s.store), await pair(s.store)];
    const deviceId = await bound(s, first.device_order_token);
    await bound(s, second.device_order_token, deviceId);
    assert.equal((await terminalOf(first.device_order_token)).device_id, null);
    const renewed = await renew(anon, deviceId, s.owner, "9137", null);
    assert.equal(
      (await terminalOf(renewed.data.device_order_token)).id,
      (await terminalOf(second.device_order_token)).id,
    );
    assert.equal(
      (await staffList(s.store, second.device_order_token)).error?.message,
      "VALID_PAIRED_DEVICE_REQUIRED",
      "the renewal ends the terminal's earlier credential",
    );
    assert.equal((await staffList(s.store, first.device_order_token)).error, null);

    await sql("select kiosk_admin.revoke_terminal(id) from private.terminals where device_id = $1", [
      deviceId,
    ]);
    const shown = await hint(anon, deviceId, null);
    assert.deepEqual([shown.data.eligible, shown.data.staff], [false, undefined]);
    const refused = await renew(anon, deviceId, s.owner, "9137", null);
    assert.deepEqual([refused.data.success, refused.data.error_code], [false, "LEGACY_TERMINAL_NOT_FOUND"]);
  });
});

describe("the staff log of PIN checks and renewals", () => {
  test("every refused check and every renewal is written with store, staff, source and device", async () => {
    const s = await shop();
    const paired = await pair(s.store);
    const terminal = (await terminalOf(paired.device_order_token)).id;
    const deviceId = await bound(s, paired.device_order_token);
    const other = await createStore();
    const foreign = await addStaff(other, "manager", "5555");
    await verifyPin(s.store, paired.device_order_token, s.manager, "0000", deviceId);
    await verifyPin(s.store, paired.device_order_token, foreign, "5555", deviceId);
    const from = client({ localAddress: "127.0.0.71" });
    await renew(from, deviceId, s.owner, "1111", null);
    await renew(from, deviceId, s.owner, "9137", null);
    const rows = await sql(
      "select action, outcome, staff_id, staff_role, source, device_id, terminal_id, after ->> 'revoked_tokens' as revoked" +
        " from private.staff_actions where store_id = $1 order by id",
      [s.store],
    );
    const row = (
      action: string,
      outcome: string,
      staff: string,
      role: string | null,
      source: string,
      revoked: string | null = null,
    ) => ({
      action,
      outcome,
      staff_id: staff,
      staff_role: role,
      source,
      device_id: deviceId,
      terminal_id: terminal,
      revoked,
    });
    assert.deepEqual(rows, [
      row("pin_refused", "STAFF_PIN_MISMATCH", s.manager, "manager", "127.0.0.1"),
      row("pin_refused", "STAFF_NOT_FOUND", foreign, null, "127.0.0.1"),
      row("renewal_refused", "STAFF_PIN_MISMATCH", s.owner, "owner", "127.0.0.71"),
      row("terminal_renewed", "done", s.owner, "owner", "127.0.0.71", "1"),
    ]);
  });
});

import assert from "node:assert/strict";
import { after, describe, test } from "node:test";
import {
  addStaff,
  admin,
  client,
  createStore,
  DEMO_STORE_ID,
  LEGACY_DEVICE_ID,
  pair,
  sql,
} from "./helpers.ts";

after(() => admin.end());

const anon = client();
const SALT_BREAD = "md5('pernavik-menu:salt_bread')::uuid";

interface Kiosk {
  storeId: string;
  token: string;
  deviceId: string;
}

interface Operator {
  staffId: string;
  operatorToken: string;
  kiosk: Kiosk;
}

async function kioskOf(storeId: string): Promise<Kiosk> {
  const cred = await pair(storeId);
  return { storeId, token: cred.device_order_token, deviceId: crypto.randomUUID() };
}

function verifyCall(kiosk: Kiosk, staffId: string, pin: string, over: Record<string, unknown> = {}) {
  return anon.rpc("verify_staff_pin", {
    p_store_id: kiosk.storeId,
    p_staff_id: staffId,
    p_pin: pin,
    p_device_order_token: kiosk.token,
    p_device_type: "kiosk",
    p_device_id: kiosk.deviceId,
    ...over,
  });
}

async function verify(kiosk: Kiosk, staffId: string, pin: string) {
  const { data, error } = await verifyCall(kiosk, staffId, pin);
  assert.equal(error, null);
  return data;
}

async function signIn(kiosk: Kiosk, role: string): Promise<Operator> {
  const staffId = await addStaff(kiosk.storeId, role, "4821");
  const reply = await verify(kiosk, staffId, "4821");
  assert.equal(reply.success, true, JSON.stringify(reply));
  return { staffId, operatorToken: reply.operator_token, kiosk };
}

function proof(op: Operator, over: Partial<Record<string, unknown>> = {}) {
  return {
    p_store_id: op.kiosk.storeId,
    p_device_order_token: op.kiosk.token,
    p_operator_token: op.operatorToken,
    p_device_id: op.kiosk.deviceId,
    p_staff_id: op.staffId,
    ...over,
  };
}

// Every staff action of the administration screen, with what it changes.
const ACTIONS = [
  {
    name: "kiosk_set_employee_gate",
    action: "set_employee_gate",
    args: (op: Operator, over = {}) => ({ ...proof(op, over), p_enabled: true }),
    state: async (storeId: string) =>
      (await sql("select require_employee_number as v from public.stores where id = $1", [storeId]))[0].v,
  },
  {
    name: "kiosk_daily_reopen",
    action: "daily_reopen",
    args: (op: Operator, over = {}) => proof(op, over),
    state: async (storeId: string) =>
      (await sql("select is_open as v from public.stores where id = $1", [storeId]))[0].v,
  },
  {
    name: "terminal_update_store_menu_status",
    action: "update_menu_status",
    args: (op: Operator, over = {}) => ({
      ...proof(op, over),
      p_menu_id: undefined as unknown,
      p_patch: { is_sold_out: true, channel_exposure: ["app", "kiosk", "pos", "table"] },
      p_device_type: "kiosk",
    }),
    state: async (storeId: string) =>
      (await sql("select count(*)::int as v from public.store_menu_status where store_id = $1", [storeId]))[0]
        .v,
  },
];

async function menuId(): Promise<string> {
  return (await sql(`select ${SALT_BREAD}::text as id`))[0].id;
}

async function callAction(a: (typeof ACTIONS)[number], op: Operator, over = {}) {
  const args = a.args(op, over) as Record<string, unknown>;
  if ("p_menu_id" in args) args.p_menu_id = await menuId();
  return anon.rpc(a.name, args);
}

async function closedStore(): Promise<string> {
  const storeId = await createStore();
  await sql("update public.stores set is_open = false where id = $1", [storeId]);
  return storeId;
}

async function actionsOf(storeId: string) {
  return sql(
    "select action, staff_id, staff_role, outcome, before, after from private.staff_actions where store_id = $1 order by id",
    [storeId],
  );
}

describe("verify_staff_pin", () => {
  test("a right PIN issues a short-lived operator token bound to the device", async () => {
    const kiosk = await kioskOf(await createStore());
    const staffId = await addStaff(kiosk.storeId, "manager", "3141");
    const reply = await verify(kiosk, staffId, "3141");
    assert.equal(reply.success, true);
    assert.match(reply.operator_token, /^[0-9a-f]{64}$/);
    assert.equal(reply.device_id, kiosk.deviceId);
    assert.deepEqual(
      { id: reply.staff.id, role: reply.staff.role, is_active: reply.staff.is_active },
      { id: staffId, role: "manager", is_active: true },
    );
    const left = Date.parse(reply.expires_at) - Date.now();
    assert.ok(left > 60_000 && left <= 15 * 60_000 + 5_000, `expires in ${left} ms`);
    const stored = await sql("select count(*)::int as n from private.operator_tokens where token_hash = $1", [
      reply.operator_token,
    ]);
    assert.equal(stored[0].n, 0, "only the token's digest is kept");
    assert.deepEqual(
      (await actionsOf(kiosk.storeId)).map((r) => [r.action, r.staff_id, r.outcome]),
      [["pin_verified", staffId, "done"]],
    );
  });

  test("five wrong PINs in a row lock the staff member, the right one included", async () => {
    const kiosk = await kioskOf(await createStore());
    const staffId = await addStaff(kiosk.storeId, "owner", "2718");
    const codes = [];
    for (let i = 0; i < 5; i++) codes.push((await verify(kiosk, staffId, "0000")).error_code);
    assert.deepEqual(codes, [
      "STAFF_PIN_MISMATCH",
      "STAFF_PIN_MISMATCH",
      "STAFF_PIN_MISMATCH",
      "STAFF_PIN_MISMATCH",
      "STAFF_PIN_LOCKED",
    ]);
    const right = await verify(kiosk, staffId, "2718");
    assert.equal(right.success, false);
    assert.equal(right.error_code, "STAFF_PIN_LOCKED");
    assert.match(right.error, /5분 후 다시 시도해 주세요/);
    assert.equal(right.operator_token, undefined);
  });

  test("refuses staff of another store, inactive staff and kiosks without a valid credential", async () => {
    const kiosk = await kioskOf(await createStore());
    const foreign = await addStaff(await createStore(), "owner", "1111");
    const inactive = await addStaff(kiosk.storeId, "owner", "2222");
    await sql("update private.staff set is_active = false where id = $1", [inactive]);
    assert.equal((await verify(kiosk, foreign, "1111")).error_code, "STAFF_NOT_FOUND");
    assert.equal((await verify(kiosk, inactive, "2222")).error_code, "STAFF_NOT_FOUND");
    const staffId = await addStaff(kiosk.storeId, "owner", "3333");
    const noToken = await verifyCall(kiosk, staffId, "3333", { p_device_order_token: null });
    assert.equal(noToken.error?.code, "42501");
    const noDevice = await verifyCall(kiosk, staffId, "3333", { p_device_id: " " });
    assert.equal(noDevice.error?.message, "INVALID_DEVICE_ID");
  });
});

describe("the operator token on every staff action", () => {
  test("an expired or replaced token is refused by every action, which changes nothing", async () => {
    for (const a of ACTIONS) {
      const kiosk = await kioskOf(await closedStore());
      const op = await signIn(kiosk, "manager");
      await sql(
        "update private.operator_tokens set expires_at = now() - interval '1 second' where token_hash = encode(extensions.digest($1, 'sha256'), 'hex')",
        [op.operatorToken],
      );
      const before = await a.state(kiosk.storeId);
      const expired = await callAction(a, op);
      assert.equal(expired.error, null, a.name);
      assert.deepEqual(
        [expired.data.success, expired.data.error_code],
        [false, "OPERATOR_AUTH_EXPIRED"],
        a.name,
      );
      assert.equal(expired.data.error, "관리자 인증이 만료되었습니다. 다시 PIN 인증해 주세요.", a.name);

      const replaced = await signIn(kiosk, "manager");
      await signIn(kiosk, "owner");
      assert.equal(
        (await callAction(a, replaced)).data.error_code,
        "OPERATOR_AUTH_EXPIRED",
        `${a.name} replaced`,
      );
      assert.deepEqual(await a.state(kiosk.storeId), before, a.name);
      const refusals = (await actionsOf(kiosk.storeId)).filter((r) => r.action === a.action);
      assert.deepEqual(
        refusals.map((r) => r.outcome),
        ["OPERATOR_AUTH_EXPIRED", "OPERATOR_AUTH_EXPIRED"],
        `${a.name}: refusals are written down`,
      );
    }
  });

  test("a token is good only with the device, terminal and staff member it was issued to", async () => {
    const storeId = await closedStore();
    const kiosk = await kioskOf(storeId);
    const op = await signIn(kiosk, "owner");
    const otherKiosk = await kioskOf(storeId);
    const colleague = await addStaff(storeId, "owner", "5555");
    const cases: [string, Record<string, unknown>][] = [
      ["another report device id", { p_device_id: crypto.randomUUID() }],
      ["another terminal's credential", { p_device_order_token: otherKiosk.token }],
      ["another staff id", { p_staff_id: colleague }],
      ["a made-up token", { p_operator_token: "f".repeat(64) }],
      ["no token", { p_operator_token: null }],
    ];
    for (const a of ACTIONS) {
      for (const [name, over] of cases) {
        const { data, error } = await callAction(a, op, over);
        assert.equal(error, null, `${a.name}: ${name}`);
        assert.equal(data.error_code, "OPERATOR_AUTH_REQUIRED", `${a.name}: ${name}`);
      }
    }
    assert.equal(await ACTIONS[1].state(storeId), false, "the store is still closed");
  });

  test("a cashier's token cannot use the owner's and managers' actions, nor a demoted manager's", async () => {
    for (const a of ACTIONS) {
      const kiosk = await kioskOf(await closedStore());
      const cashier = await signIn(kiosk, "staff");
      const before = await a.state(kiosk.storeId);
      const { data } = await callAction(a, cashier);
      assert.deepEqual([data.success, data.error_code], [false, "STAFF_NOT_AUTHORIZED"], a.name);
      const manager = await signIn(kiosk, "manager");
      await sql("update private.staff set role = 'staff' where id = $1", [manager.staffId]);
      assert.equal(
        (await callAction(a, manager)).data.error_code,
        "STAFF_NOT_AUTHORIZED",
        `${a.name} demoted`,
      );
      assert.deepEqual(await a.state(kiosk.storeId), before, a.name);
      const [refusal] = (await actionsOf(kiosk.storeId)).filter((r) => r.action === a.action);
      assert.deepEqual(
        [refusal.staff_id, refusal.staff_role, refusal.outcome],
        [cashier.staffId, "staff", "STAFF_NOT_AUTHORIZED"],
      );
    }
  });
});

describe("the administration screen's actions", () => {
  test("the employee gate is set and written down with its old and new value and the operator", async () => {
    const kiosk = await kioskOf(await createStore());
    const op = await signIn(kiosk, "manager");
    const { data } = await anon.rpc("kiosk_set_employee_gate", { ...proof(op), p_enabled: true });
    assert.deepEqual(data, { success: true, require_employee_number: true });
    const [row] = (await actionsOf(kiosk.storeId)).filter((r) => r.action === "set_employee_gate");
    assert.deepEqual(
      [row.staff_id, row.staff_role, row.before, row.after],
      [op.staffId, "manager", { require_employee_number: false }, { require_employee_number: true }],
    );
  });

  test("the daily reopen releases today's closings only and opens the store; a second press still succeeds", async () => {
    const storeId = await closedStore();
    const today = (await sql("select (now() at time zone 'Asia/Seoul')::date::text as d"))[0].d;
    await sql(
      "insert into public.store_daily_closings (store_id, business_date) values ($1, $2::date), ($1, $2::date - 1)",
      [storeId, today],
    );
    const op = await signIn(await kioskOf(storeId), "owner");
    const first = await anon.rpc("kiosk_daily_reopen", proof(op));
    assert.deepEqual([first.data.success, first.data.reopened], [true, 1]);
    const rows = await sql(
      "select business_date::text as d, opened_at is not null as opened from public.store_daily_closings where store_id = $1 order by business_date",
      [storeId],
    );
    assert.deepEqual(
      rows.map((r) => [r.d === today, r.opened]),
      [
        [false, false],
        [true, true],
      ],
    );
    assert.equal(await ACTIONS[1].state(storeId), true);
    const second = await anon.rpc("kiosk_daily_reopen", proof(op));
    assert.deepEqual([second.data.success, second.data.reopened], [true, 0]);
  });

  test("a menu status patch changes sold-out and exposure only, for menus the store sells", async () => {
    const storeId = await createStore();
    const op = await signIn(await kioskOf(storeId), "manager");
    const menu = await menuId();
    const save = (patch: unknown, id: unknown = menu) =>
      anon.rpc("terminal_update_store_menu_status", {
        ...proof(op),
        p_menu_id: id,
        p_patch: patch,
        p_device_type: "kiosk",
      });
    assert.equal((await save({ is_sold_out: true })).data.success, true);
    await sql(
      "update public.store_menu_status set sales_status = 'paused', stock_quantity = 3 where store_id = $1",
      [storeId],
    );
    assert.equal(
      (await save({ is_sold_out: false, channel_exposure: ["app", "pos", "table"] })).data.success,
      true,
    );
    const [row] = await sql(
      "select is_sold_out, channel_exposure, sales_status, stock_quantity from public.store_menu_status where store_id = $1",
      [storeId],
    );
    assert.deepEqual(row, {
      is_sold_out: false,
      channel_exposure: ["app", "pos", "table"],
      sales_status: "paused",
      stock_quantity: 3,
    });
    const log = (await actionsOf(storeId)).filter((r) => r.action === "update_menu_status");
    assert.deepEqual(
      log.map((r) => [r.before, r.after]),
      [
        [null, { is_sold_out: true }],
        [
          { is_sold_out: true, channel_exposure: null },
          { is_sold_out: false, channel_exposure: ["app", "pos", "table"] },
        ],
      ],
    );
    for (const bad of [
      {},
      { is_sold_out: "yes" },
      { channel_exposure: ["kiosk", "web"] },
      { channel_exposure: ["app", "app"] },
      { price: 0 },
      [true],
    ]) {
      const { error } = await save(bad);
      assert.equal(error?.message, "INVALID_MENU_STATUS_PATCH", JSON.stringify(bad));
    }
    const ownMenu = (
      await sql(
        "insert into public.menus (store_id, name, price) values ($1, '다른 매장 메뉴', 1000) returning id",
        [await createStore()],
      )
    )[0].id;
    assert.equal((await save({ is_sold_out: true }, ownMenu)).data.error_code, "MENU_NOT_FOUND");
  });
});

describe("device reports", () => {
  test("a paired kiosk reports its version and its PC state; an unpaired one is refused", async () => {
    const kiosk = await kioskOf(DEMO_STORE_ID);
    const report = (name: string, over: Record<string, unknown>) =>
      anon.rpc(name, {
        p_device_id: kiosk.deviceId,
        p_store_id: DEMO_STORE_ID,
        p_device_type: "kiosk",
        p_app_version: "0.2.187",
        p_device_order_token: kiosk.token,
        ...over,
      });
    const system = { schema: 1, os: { platform: "linux" } };
    const version = await report("terminal_report_device_version", { p_store_name: "페르나빅 커피 성수점" });
    assert.deepEqual(version.data, { success: true });
    assert.deepEqual((await report("terminal_report_device_system", { p_system: system })).data, {
      success: true,
    });
    const [row] = await sql(
      "select app_version, store_name, version_via, system from private.device_reports where device_id = $1",
      [kiosk.deviceId],
    );
    assert.deepEqual(row, {
      app_version: "0.2.187",
      store_name: "페르나빅 커피 성수점",
      version_via: "device_token",
      system,
    });
    const unpaired = await report("terminal_report_device_version", { p_device_order_token: "0".repeat(64) });
    assert.equal(unpaired.error?.code, "42501");
    const notObject = await report("terminal_report_device_system", { p_system: [1, 2] });
    assert.equal(notObject.error?.message, "INVALID_SYSTEM_REPORT");
  });

  test("the older version report is taken only from a terminal registered by its device id", async () => {
    const legacy = (device: string) =>
      anon.rpc("report_device_version", {
        p_device_id: device,
        p_store_id: DEMO_STORE_ID,
        p_device_type: "kiosk",
        p_app_version: "0.2.100",
        p_store_name: null,
      });
    assert.deepEqual((await legacy(LEGACY_DEVICE_ID)).data, { success: true });
    assert.equal((await legacy(crypto.randomUUID())).data.error_code, "DEVICE_NOT_REGISTERED");
    const [row] = await sql(
      "select app_version, version_via from private.device_reports where device_id = $1",
      [LEGACY_DEVICE_ID],
    );
    assert.deepEqual(row, { app_version: "0.2.100", version_via: "legacy" });
  });
});

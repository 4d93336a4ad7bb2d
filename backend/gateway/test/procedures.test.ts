import assert from "node:assert/strict";
import { after, describe, test } from "node:test";
import { admin, client, createStore, DEMO_STORE_ID, pair, sql } from "./helpers.ts";

after(() => admin.end());

const anon = client();

async function newOrder(storeId = DEMO_STORE_ID): Promise<string> {
  const rows = await sql<{ id: string }>(
    "insert into public.orders (store_id, order_number, total_amount) values ($1, 'A-101', 5000) returning id",
    [storeId],
  );
  return rows[0].id;
}

describe("get_store_menu_version", () => {
  test("changes with the store's menu rows and with chain-wide menus, not with other stores", async () => {
    const version = async () =>
      (await anon.rpc("get_store_menu_version", { p_store_id: DEMO_STORE_ID })).data;
    const v0 = await version();
    assert.match(v0, /^\d+\.\d+$/);
    assert.equal(await version(), v0, "stable while nothing changes");
    const other = await createStore();
    await sql(
      "insert into public.store_menu_prices (store_id, menu_id, sale_price) select $1, id, 100 from public.menus limit 1",
      [other],
    );
    assert.equal(await version(), v0, "another store's change leaves it");
    await sql(
      "update public.store_menu_status set is_sold_out = not is_sold_out where store_id = $1 and menu_id = md5('pernavik-menu:salt_bread')::uuid",
      [DEMO_STORE_ID],
    );
    const v1 = await version();
    assert.notEqual(v1, v0);
    await sql("update public.menu_categories set icon = icon where id = 'cat1'");
    assert.notEqual(await version(), v1);
    await sql(
      "update public.store_menu_status set is_sold_out = true where store_id = $1 and menu_id = md5('pernavik-menu:salt_bread')::uuid",
      [DEMO_STORE_ID],
    );
  });

  test("an unknown store is an error, a malformed id a 22P02", async () => {
    const unknown = await anon.rpc("get_store_menu_version", { p_store_id: crypto.randomUUID() });
    assert.equal(unknown.error?.code, "P0001");
    assert.equal(unknown.error?.message, "STORE_NOT_FOUND");
    assert.equal(unknown.status, 400);
    const malformed = await anon.rpc("get_store_menu_version", { p_store_id: "not-a-uuid" });
    assert.equal(malformed.error?.code, "22P02");
  });

  test("answers through GET as well", async () => {
    const { data, error } = await anon.rpc(
      "get_store_menu_version",
      { p_store_id: DEMO_STORE_ID },
      { get: true },
    );
    assert.equal(error, null);
    assert.match(data, /^\d+\.\d+$/);
  });
});

describe("kiosk_create_staff_call", () => {
  test("a paired kiosk records a pending call for its store", async () => {
    const cred = await pair();
    const { data, error } = await anon.rpc("kiosk_create_staff_call", {
      p_store_id: DEMO_STORE_ID,
      p_device_order_token: cred.device_order_token,
    });
    assert.equal(error, null);
    assert.equal(data.success, true);
    const rows = await sql("select store_id, status from public.staff_calls where id = $1", [data.call_id]);
    assert.deepEqual(rows, [{ store_id: DEMO_STORE_ID, status: "pending" }]);
  });

  test("a foreign token records nothing", async () => {
    const foreign = await pair(await createStore());
    const [{ n: before }] = await sql<{ n: number }>("select count(*)::int as n from public.staff_calls");
    const { error } = await anon.rpc("kiosk_create_staff_call", {
      p_store_id: DEMO_STORE_ID,
      p_device_order_token: foreign.device_order_token,
    });
    assert.equal(error?.code, "42501");
    assert.equal(error?.message, "STORE_CONTEXT_MISMATCH");
    const [{ n: afterCount }] = await sql<{ n: number }>("select count(*)::int as n from public.staff_calls");
    assert.equal(afterCount, before);
  });
});

describe("terminal_set_pager_number", () => {
  test("records the bell on the order and echoes it", async () => {
    const cred = await pair();
    const order = await newOrder();
    const { data, error } = await anon.rpc("terminal_set_pager_number", {
      p_store_id: DEMO_STORE_ID,
      p_order_id: order,
      p_pager_number: 7,
      p_device_order_token: cred.device_order_token,
    });
    assert.equal(error, null);
    assert.deepEqual(data, { success: true, order_id: order, pager_number: 7, table_number: "7" });
    const rows = await sql("select pager_number, table_number from public.orders where id = $1", [order]);
    assert.deepEqual(rows, [{ pager_number: 7, table_number: "7" }]);
  });

  test("refuses numbers outside 1-9999, other stores' orders and rejected tokens", async () => {
    const cred = await pair();
    const other = await createStore();
    const foreignOrder = await newOrder(other);
    const order = await newOrder();
    const cases: [string, Record<string, unknown>, string, string][] = [
      ["zero", { p_pager_number: 0 }, "P0001", "INVALID_PAGER_NUMBER"],
      ["too large", { p_pager_number: 10000 }, "P0001", "INVALID_PAGER_NUMBER"],
      ["missing number", { p_pager_number: null }, "P0001", "INVALID_PAGER_NUMBER"],
      ["order of another store", { p_order_id: foreignOrder }, "P0001", "ORDER_NOT_FOUND"],
      ["unknown order", { p_order_id: crypto.randomUUID() }, "P0001", "ORDER_NOT_FOUND"],
      ["no token", { p_device_order_token: null }, "42501", "VALID_PAIRED_DEVICE_REQUIRED"],
    ];
    for (const [name, args, code, message] of cases) {
      const { data, error } = await anon.rpc("terminal_set_pager_number", {
        p_store_id: DEMO_STORE_ID,
        p_order_id: order,
        p_pager_number: 12,
        p_device_order_token: cred.device_order_token,
        ...args,
      });
      assert.equal(data, null, name);
      assert.equal(error?.code, code, name);
      assert.equal(error?.message, message, name);
    }
    const rows = await sql("select pager_number from public.orders where id = any($1::uuid[])", [
      [order, foreignOrder],
    ]);
    assert.deepEqual(rows, [{ pager_number: null }, { pager_number: null }]);
  });
});

describe("point-of-sale LAN address", () => {
  test("the token-checked form and the older store-only form answer the same address", async () => {
    const cred = await pair();
    const fresh = await anon.rpc("terminal_get_pos_lan_address", {
      p_store_id: DEMO_STORE_ID,
      p_device_order_token: cred.device_order_token,
    });
    assert.equal(fresh.error, null);
    assert.equal(fresh.data, "127.0.0.1");
    const legacy = await client({ storeId: DEMO_STORE_ID }).rpc("get_pos_lan_address", {
      p_store_id: DEMO_STORE_ID,
    });
    assert.equal(legacy.data, "127.0.0.1");
    const other = await createStore();
    const unreported = await client({ storeId: other }).rpc("get_pos_lan_address", { p_store_id: other });
    assert.equal(unreported.data, "", "a store whose terminal has not reported yet answers empty text");
    for (const [name, c] of [
      ["naming another store", client({ storeId: other })],
      ["naming no store", anon],
    ] as const) {
      const { data } = await c.rpc("get_pos_lan_address", { p_store_id: DEMO_STORE_ID });
      assert.equal(data, "", `a request ${name} learns nothing`);
    }
    const rejected = await anon.rpc("terminal_get_pos_lan_address", {
      p_store_id: DEMO_STORE_ID,
      p_device_order_token: "f".repeat(64),
    });
    assert.equal(rejected.error?.message, "VALID_PAIRED_DEVICE_REQUIRED");
  });
});

describe("undefined procedures", () => {
  test("PGRST202 for an absent procedure or a parameter name it does not have", async () => {
    const absent = await anon.rpc("terminal_report_device_version", {
      p_store_id: DEMO_STORE_ID,
      p_version: "1.0.0",
    });
    assert.equal(absent.status, 404);
    assert.deepEqual(absent.error, {
      code: "PGRST202",
      details:
        "Searched for the function public.terminal_report_device_version with parameters p_store_id, p_version or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache.",
      hint: null,
      message:
        "Could not find the function public.terminal_report_device_version(p_store_id, p_version) in the schema cache",
    });
    const wrongName = await anon.rpc("get_pos_lan_address", { p_store: DEMO_STORE_ID });
    assert.equal(wrongName.error?.code, "PGRST202");
    const noArgs = await anon.rpc("get_store_menu_version");
    assert.equal(noArgs.error?.code, "PGRST202");
    assert.match(noArgs.error?.message ?? "", /without parameters/);
    const adminOnly = await anon.rpc("issue_connection_code", { p_store_id: DEMO_STORE_ID });
    assert.equal(adminOnly.error?.code, "PGRST202", "back-office procedures are not exposed");
  });

  test("a procedure created after the gateway started is found", async () => {
    await sql(`create or replace function public.kiosk_test_echo(p_value integer) returns integer
               language sql as 'select p_value * 2'`);
    await sql("grant execute on function public.kiosk_test_echo(integer) to anon");
    try {
      const { data, error } = await anon.rpc("kiosk_test_echo", { p_value: 21 });
      assert.equal(error, null);
      assert.equal(data, 42);
    } finally {
      await sql("drop function public.kiosk_test_echo(integer)");
    }
  });
});

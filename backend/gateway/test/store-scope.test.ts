import type { RealtimeChannel } from "@supabase/supabase-js";
import assert from "node:assert/strict";
import { after, afterEach, before, describe, test } from "node:test";
import { admin, client, createStore, DEMO_STORE_ID, sql, until } from "./helpers.ts";

// Every per-store row is read only by a request that names its store: table
// reads by their X-Store-Id header, the change feed by its topic.

type Row = Record<string, unknown>;
const SALT_BREAD = "md5('pernavik-menu:salt_bread')::uuid";

// The rows of one store in every per-store table, made the way the chain's
// back office would. Answers the ids the tests look for.
async function storeWithRows(name: string) {
  const [{ id }] = await sql<{ id: string }>(
    `insert into public.stores (name, phone, biz_number, owner_name, wifi_ssid, wifi_password)
     values ($1, '02-000-0000', '000-00-00000', '비밀 대표', 'SECRET_NET', 'secret-pass') returning id`,
    [name],
  );
  const [menu] = await sql<{ id: string }>(
    "insert into public.menus (store_id, category_id, name, price) values ($1, 'cat5', $2, 1000) returning id",
    [id, `${name} 한정 메뉴`],
  );
  const [closing] = await sql<{ id: string }>(
    `insert into public.store_daily_closings (store_id, business_date, notes, closing_snapshot)
     values ($1, current_date, 'closed', '{"sales_total": 987654}') returning id`,
    [id],
  );
  for (const statement of [
    `insert into public.store_menu_status (store_id, menu_id, is_sold_out) values ($1, ${SALT_BREAD}, true)`,
    `insert into public.store_menu_prices (store_id, menu_id, sale_price) values ($1, ${SALT_BREAD}, 1)`,
    `insert into public.store_menu_takeout_prices (store_id, menu_id, takeout_price) values ($1, ${SALT_BREAD}, 1)`,
    `insert into public.store_option_choice_prices (store_id, option_group_id, choice_id, price)
     values ($1, 'fc973a69-7173-4f58-bc56-7acbc74692e5', 'milk_oat', 1)`,
    `insert into public.store_option_choice_status (store_id, group_key, choice_id, is_sold_out)
     values ($1, '우유선택', 'milk_oat', true)`,
    `insert into public.store_menu_category_orders (store_id, category_id, menu_id, sort_order)
     values ($1, 'cat6', ${SALT_BREAD}, 1)`,
    `insert into public.display_banners (channel, status, title, store_id) values ('kiosk', 'active', $2 || ' 배너', $1)`,
    `insert into public.display_banners (channel, status, title, target_stores)
     values ('kiosk', 'active', $2 || ' 대상 배너', array[$1::uuid])`,
  ])
    await sql(statement, statement.includes("$2") ? [id, name] : [id]);
  return { id, menu: menu.id, closing: closing.id };
}

const PER_STORE_TABLES = [
  "stores",
  "store_daily_closings",
  "store_menu_status",
  "store_menu_prices",
  "store_menu_takeout_prices",
  "store_option_choice_prices",
  "store_option_choice_status",
  "store_menu_category_orders",
];

let a: Awaited<ReturnType<typeof storeWithRows>>;
let b: Awaited<ReturnType<typeof storeWithRows>>;

before(async () => {
  a = await storeWithRows("가 매장");
  b = await storeWithRows("나 매장");
});
after(() => admin.end());

const storeIdColumn = (table: string) => (table === "stores" ? "id" : "store_id");

describe("table reads", () => {
  test("without X-Store-Id, or with one that is no store id, no per-store row is readable", async () => {
    for (const c of [client(), client({ storeId: "not-a-uuid" })]) {
      for (const table of PER_STORE_TABLES) {
        const { data, error } = await c.from(table).select("*");
        assert.equal(error, null, table);
        assert.deepEqual(data, [], table);
      }
      const menus = await c.from("menus").select("id,store_id");
      assert.ok(menus.data!.length > 0, "the chain's menus stay readable");
      assert.ok(menus.data!.every((m) => m.store_id === null));
      const banners = await c.from("display_banners").select("title,store_id,target_stores");
      assert.ok(banners.data!.length > 0);
      assert.ok(
        banners.data!.every((x) => x.store_id === null && (x.target_stores as string[]).length === 0),
      );
    }
  });

  test("a request naming A reads only A's rows, whatever its filters ask for", async () => {
    const kioskA = client({ storeId: a.id });
    const secret = await kioskA
      .from("stores")
      .select("wifi_password,owner_name,phone,biz_number")
      .eq("id", b.id)
      .maybeSingle();
    assert.equal(secret.error, null);
    assert.equal(secret.data, null);
    const both = await kioskA.from("stores").select("id", { count: "exact" }).in("id", [a.id, b.id]);
    assert.deepEqual(both.data, [{ id: a.id }]);
    assert.equal(both.count, 1);
    const orTree = await kioskA.from("stores").select("id").or(`id.eq.${b.id},name.eq.나 매장`);
    assert.deepEqual(orTree.data, []);
    for (const table of PER_STORE_TABLES) {
      const asked = await kioskA.from(table).select("*").eq(storeIdColumn(table), b.id);
      assert.deepEqual(asked.data, [], `${table} filtered for B`);
      const all = await kioskA.from(table).select("*");
      assert.ok(all.data!.length > 0, `${table} has A's rows`);
      assert.ok(
        all.data!.every((r) => r[storeIdColumn(table)] === a.id),
        `${table} unfiltered holds A's rows only`,
      );
    }
    const closing = await kioskA.from("store_daily_closings").select("closing_snapshot").eq("id", b.closing);
    assert.deepEqual(closing.data, [], "B's closing snapshot by its id");

    const menus = await kioskA
      .from("menus")
      .select("id,name,store_menu_status(store_id,is_sold_out)")
      .or(`store_id.eq.${b.id},store_id.is.null`)
      .eq("store_menu_status.store_id", b.id);
    assert.ok(!menus.data!.some((m) => m.id === b.menu), "B's own menu");
    assert.ok(
      menus.data!.every((m) => (m.store_menu_status as Row[]).length === 0),
      "B's status rows inside an embedding",
    );
    const inner = await kioskA
      .from("menus")
      .select("id,store_menu_status!inner(store_id)")
      .eq("store_menu_status.store_id", b.id);
    assert.deepEqual(inner.data, [], "menus that B has status rows for");

    const banners = await kioskA.from("display_banners").select("title");
    const titles = banners.data!.map((x) => x.title);
    assert.ok(titles.includes("가 매장 배너") && titles.includes("가 매장 대상 배너"));
    assert.ok(!titles.includes("나 매장 배너") && !titles.includes("나 매장 대상 배너"));
  });

  test("the reads the kiosk makes of its own store answer with its rows", async () => {
    const kiosk = client({ storeId: DEMO_STORE_ID });
    const one = (q: PromiseLike<{ data: unknown; error: unknown }>) =>
      Promise.resolve(q).then(({ data, error }) => {
        assert.equal(error, null);
        return data as Row;
      });
    // The store settings, one column a read, also while the credential waits
    // for its renewal (the reads carry no token).
    const settings =
      "require_employee_number kiosk_idle_slides_only kiosk_idle_slide_seconds order_mode kiosk_pager_enabled " +
      "kiosk_order_wait_minutes wechat_pay_enabled payment_method_config";
    for (const column of settings.split(" ")) {
      const row = await one(kiosk.from("stores").select(column).eq("id", DEMO_STORE_ID).maybeSingle());
      assert.ok(row && column in row, column);
    }
    assert.deepEqual(
      await one(kiosk.from("stores").select("payment_method_config").eq("id", DEMO_STORE_ID).maybeSingle()),
      { payment_method_config: { kiosk: { hidden: [], hotkey: null } } },
    );
    const menuStore = await one(
      kiosk.from("stores").select("size_profile,kiosk_category_order").eq("id", DEMO_STORE_ID).single(),
    );
    assert.equal(menuStore.size_profile, "franchise_ml");
    assert.equal(
      (await one(kiosk.from("stores").select("is_open").eq("id", DEMO_STORE_ID).maybeSingle())).is_open,
      true,
    );
    assert.equal(
      (await one(kiosk.from("stores").select("kiosk_pager_enabled").eq("id", DEMO_STORE_ID).maybeSingle()))
        .kiosk_pager_enabled,
      true,
    );
    const closings = kiosk.from("store_daily_closings").select("id, business_date, closed_at, notes");
    await one(
      closings.eq("store_id", DEMO_STORE_ID).eq("business_date", "2026-12-20").limit(1).maybeSingle(),
    );
    const perStore: [string, string, number][] = [
      ["store_menu_prices", "menu_id,sale_price", 2],
      ["store_menu_prices", "menu_id,exposed_choices", 2],
      ["store_option_choice_prices", "option_group_id,choice_id,price", 2],
      ["store_menu_takeout_prices", "menu_id,takeout_price", 1],
      ["store_option_choice_status", "*", 2],
      ["store_menu_category_orders", "category_id,menu_id,sort_order,channel", 7],
    ];
    for (const [table, columns, atLeast] of perStore) {
      const rows = (await one(
        kiosk.from(table).select(columns).eq("store_id", DEMO_STORE_ID),
      )) as unknown as Row[];
      assert.ok(rows.length >= atLeast, `${table}: ${rows.length}`);
    }
    const menus = (await one(
      kiosk
        .from("menus")
        .select(
          "id,name,store_menu_status(store_id,is_sold_out,prep_minutes),menu_category_mappings(category_id)",
        )
        .or(`store_id.eq.${DEMO_STORE_ID},store_id.is.null`)
        .eq("store_menu_status.store_id", DEMO_STORE_ID),
    )) as unknown as Row[];
    const bread = menus.find((m) => m.name === "소금빵")!;
    assert.deepEqual(bread.store_menu_status, [
      { store_id: DEMO_STORE_ID, is_sold_out: true, prep_minutes: null },
    ]);
    const latte = menus.find((m) => m.name === "카페라떼")!;
    assert.deepEqual(latte.menu_category_mappings, [{ category_id: "cat2" }]);
    const banners = (await one(
      kiosk
        .from("display_banners")
        .select("*")
        .eq("channel", "kiosk")
        .eq("status", "active")
        .order("position"),
    )) as unknown as Row[];
    assert.ok(
      banners.some((x) => x.title === "성수점 오픈 기념 스탬프 2배"),
      "the store's own banner",
    );
    for (const table of ["menu_categories", "option_groups"]) {
      assert.ok(((await one(kiosk.from(table).select("id"))) as unknown as Row[]).length > 0, table);
    }
  });

  test("every table of the exposed schema that names a store has its rows scoped", async () => {
    const open = await sql<{ table: string }>(
      `select c.relname as table
         from pg_class c
         join pg_namespace n on n.oid = c.relnamespace and n.nspname = 'public'
        where c.relkind = 'r' and not c.relrowsecurity
          and (c.relname = 'stores'
               or exists (select 1 from pg_attribute a
                           where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
                             and (a.attname in ('store_id', 'board_id', 'target_stores')
                                  or (a.attname = 'menu_id' and c.relname <> 'menus'))))`,
    );
    assert.deepEqual(open, []);
  });
});

describe("change feed", () => {
  const clients: ReturnType<typeof client>[] = [];
  afterEach(async () => {
    for (const c of clients.splice(0)) {
      await c.removeAllChannels();
      c.realtime.disconnect();
    }
  });

  interface Heard {
    table: string;
    type: string;
    id: unknown;
    old: Row;
  }

  // A channel of the given name with the given bindings ("*" events), that
  // records what arrives.
  async function listen(topic: string, bindings: { table: string; filter?: string }[]) {
    const c = client();
    clients.push(c);
    const heard: Heard[] = [];
    let channel: RealtimeChannel = c.channel(topic);
    for (const { table, filter } of bindings) {
      channel = channel.on(
        "postgres_changes",
        { event: "*", schema: "public", table, ...(filter ? { filter } : {}) },
        (p) => {
          const row = (p.eventType === "DELETE" ? p.old : p.new) as Row;
          heard.push({ table, type: p.eventType, id: row.id, old: p.old as Row });
        },
      );
    }
    let subscribed = false;
    channel.subscribe((status) => {
      if (status === "SUBSCRIBED") subscribed = true;
    });
    await until(`SUBSCRIBED ${topic}`, () => subscribed);
    return heard;
  }

  const unfiltered = ["stores", "store_daily_closings", "store_menu_status", "menus"].map((table) => ({
    table,
  }));

  test("a store's channel hears only its store's rows and the chain's, also without filters", async () => {
    const [{ id: saltBread }] = await sql<{ id: string }>(`select ${SALT_BREAD}::text as id`);
    const ofA = await listen(`store:${a.id}:bus`, unfiltered);
    const askingForB = await listen(`store:${a.id}:bus`, [
      { table: "stores", filter: `id=eq.${b.id}` },
      { table: "store_daily_closings", filter: `store_id=eq.${b.id}` },
    ]);
    const noStore = await listen("kiosk:lobby", unfiltered);

    await sql("update public.stores set wifi_password = 'changed' where id = $1", [b.id]);
    await sql("update public.store_menu_status set is_sold_out = false where store_id = $1", [b.id]);
    const [closingB] = await sql<{ id: string }>(
      "insert into public.store_daily_closings (store_id, business_date) values ($1, current_date) returning id",
      [b.id],
    );
    await sql("delete from public.store_daily_closings where id = $1", [closingB.id]);
    await sql("delete from public.store_daily_closings where id = $1", [b.closing]);
    await sql("update public.menus set price = price + 1 where id = $1", [b.menu]);
    // What A may hear comes last: once it has arrived, everything before has.
    await sql("update public.menus set price = price where id = $1", [a.menu]);
    await sql("update public.menus set sort_order = sort_order where id = $1", [saltBread]);
    await sql("update public.stores set is_open = false where id = $1", [a.id]);

    await until("A's own store update", () => ofA.some((e) => e.table === "stores"));
    await until("the chain's menu on the store-less channel", () => noStore.length > 0);
    await new Promise((r) => setTimeout(r, 200));
    assert.deepEqual(
      ofA.map((e) => [e.table, e.type, e.id]),
      [
        ["menus", "UPDATE", a.menu],
        ["menus", "UPDATE", saltBread],
        ["stores", "UPDATE", a.id],
      ],
    );
    assert.deepEqual(askingForB, [], "filters naming B get nothing of B");
    assert.deepEqual(
      noStore.map((e) => [e.table, e.id]),
      [["menus", saltBread]],
      "a topic naming no store hears only the chain's rows",
    );
    await sql("update public.stores set is_open = true where id = $1", [a.id]);
  });

  test("a row that an update brings into a store's view arrives with its old values as the key only", async () => {
    const ofA = await listen(`store:${a.id}:bus`, [{ table: "store_daily_closings" }]);
    const [row] = await sql<{ id: string }>(
      "insert into public.store_daily_closings (store_id, business_date, notes) values ($1, current_date, 'of B') returning id",
      [b.id],
    );
    await sql("update public.store_daily_closings set store_id = $2, notes = 'of A' where id = $1", [
      row.id,
      a.id,
    ]);
    await until("the moved closing", () => ofA.length > 0);
    await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(
      ofA.map((e) => [e.type, e.id, e.old]),
      [["UPDATE", row.id, { id: row.id }]],
    );
  });
});

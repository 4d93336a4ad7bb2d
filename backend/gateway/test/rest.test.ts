import assert from "node:assert/strict";
import { after, describe, test } from "node:test";
import { admin, BACKEND_URL, client, createStore, DEMO_STORE_ID, PUBLISHABLE_KEY, sql } from "./helpers.ts";
import { CATEGORY_COLUMNS, fetchMenuCategories } from "../../../frontend/ordering/menuCategories.ts";

after(() => admin.end());

const anon = client();
// The kiosk's reads of its own store's rows name the store.
const kiosk = client({ storeId: DEMO_STORE_ID });

describe("table reads with the kiosk's filters", () => {
  test("categories: eq, an or-tree with is.null, two orders", async () => {
    // The kiosk's own read, so that a change of it is tested here too.
    const { data, error } = await fetchMenuCategories(anon);
    assert.equal(error, null);
    assert.deepEqual(
      data!.map((c) => c.id),
      ["cat1", "cat2", "cat3", "cat4", "cat5", "cat6", "cat_pos"],
    );
    assert.deepEqual(Object.keys(data![0]), CATEGORY_COLUMNS.split(","));
    assert.deepEqual(data![0].channel, ["kiosk", "pos", "app"]);
  });

  test("menus of the chain or the store, with the store's status rows embedded and filtered", async () => {
    const other = await createStore();
    const own = await sql<{ id: string }>(
      "insert into public.menus (store_id, category_id, name, price, sort_order) values ($1, 'cat5', '매장 한정 쿠키', 2500, 99) returning id",
      [DEMO_STORE_ID],
    );
    await sql(
      "insert into public.menus (store_id, category_id, name, price) values ($1, 'cat5', '다른 매장 메뉴', 1000)",
      [other],
    );
    await sql(
      "insert into public.store_menu_status (store_id, menu_id, is_sold_out) values ($1, md5('pernavik-menu:salt_bread')::uuid, false)",
      [other],
    );
    try {
      const { data, error } = await kiosk
        .from("menus")
        .select(
          "id,name,price,options,created_at,store_menu_status(store_id,is_sold_out,prep_minutes),menu_category_mappings(category_id)",
        )
        .or(`store_id.eq.${DEMO_STORE_ID},store_id.is.null`)
        .eq("store_menu_status.store_id", DEMO_STORE_ID)
        .order("sort_order", { ascending: true })
        .order("created_at", { ascending: true })
        .order("id", { ascending: true });
      assert.equal(error, null);
      const names = data!.map((m) => m.name);
      assert.ok(names.includes("매장 한정 쿠키"));
      assert.ok(!names.includes("다른 매장 메뉴"));
      const bread = data!.find((m) => m.name === "소금빵")!;
      assert.deepEqual(bread.store_menu_status, [
        { store_id: DEMO_STORE_ID, is_sold_out: true, prep_minutes: null },
      ]);
      const latte = data!.find((m) => m.name === "카페라떼")!;
      assert.deepEqual(latte.menu_category_mappings, [{ category_id: "cat2" }]);
      assert.deepEqual(latte.store_menu_status, []);
      assert.ok(Array.isArray(latte.options) && latte.options[0].name === "온도");
      assert.match(latte.created_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+\+00:00$/);
    } finally {
      await sql("delete from public.menus where id = $1", [own[0].id]);
    }
  });

  test("a missing status column is 42703 naming it, as the older-column retry expects", async () => {
    const { error, status } = await anon
      .from("menus")
      .select("id,store_menu_status(store_id,no_such_minutes)")
      .eq("store_menu_status.store_id", DEMO_STORE_ID);
    assert.equal(status, 400);
    assert.deepEqual(error, {
      code: "42703",
      details: null,
      hint: null,
      message: "column store_menu_status.no_such_minutes does not exist",
    });
  });

  test("store row: single, maybeSingle, limit with order descending", async () => {
    const one = await kiosk
      .from("stores")
      .select("size_profile,kiosk_category_order")
      .eq("id", DEMO_STORE_ID)
      .single();
    assert.deepEqual(one.data, {
      size_profile: "franchise_ml",
      kiosk_category_order: ["cat1", "cat2", "cat3", "cat4", "cat5", "cat6"],
    });
    const none = await kiosk.from("stores").select("id").eq("id", crypto.randomUUID()).single();
    assert.equal(none.status, 406);
    assert.equal(none.error?.code, "PGRST116");
    const maybe = await kiosk.from("stores").select("is_open").eq("id", crypto.randomUUID()).maybeSingle();
    assert.equal(maybe.error, null);
    assert.equal(maybe.data, null);

    await sql(
      `insert into public.store_daily_closings (store_id, business_date, closed_at, notes)
       values ($1, '2026-12-20', '2026-12-20T13:00:00Z', 'early'), ($1, '2026-12-20', '2026-12-20T14:00:00Z', 'late')`,
      [DEMO_STORE_ID],
    );
    try {
      const latest = await kiosk
        .from("store_daily_closings")
        .select("id, business_date, closed_at, notes, closing_snapshot")
        .eq("store_id", DEMO_STORE_ID)
        .eq("business_date", "2026-12-20")
        .order("closed_at", { ascending: false })
        .limit(1)
        .maybeSingle();
      assert.equal(latest.error, null);
      assert.equal(latest.data?.notes, "late");
      assert.equal(latest.data?.business_date, "2026-12-20");
      assert.equal(latest.data?.closed_at, "2026-12-20T14:00:00+00:00");
    } finally {
      await sql("delete from public.store_daily_closings where store_id = $1", [DEMO_STORE_ID]);
    }
  });

  test("in() with quoted values, count, range and head", async () => {
    const tag = crypto.randomUUID().slice(0, 8);
    const added = await sql<{ id: string; name: string }>(
      "insert into public.menus (category_id, name, price) values ('cat5', $1, 100), ('cat5', $2, 100) returning id, name",
      [`Menu A ${tag}`, `Menu "B", (annex) ${tag}`],
    );
    const id = (name: string) => added.find((m) => m.name === name)!.id;
    try {
      const res = await anon
        .from("menus")
        .select("id,name", { count: "exact" })
        .in("name", [`Menu A ${tag}`, `Menu "B", (annex) ${tag}`, `Menu A ${tag}`])
        .order("name");
      assert.equal(res.error, null);
      assert.equal(res.count, 2);
      assert.deepEqual(
        res.data!.map((m) => m.id),
        [id(`Menu "B", (annex) ${tag}`), id(`Menu A ${tag}`)],
        "byte order puts the quote before the letter",
      );
    } finally {
      await sql("delete from public.menus where id = any($1::uuid[])", [added.map((m) => m.id)]);
    }
    const page = await kiosk
      .from("display_banners")
      .select("id", { count: "exact" })
      .eq("channel", "kiosk")
      .order("id")
      .range(1, 2);
    assert.equal(page.data!.length, 2);
    assert.equal(page.count, 5);
    const head = await kiosk
      .from("display_banners")
      .select("*", { count: "exact", head: true })
      .eq("status", "active");
    assert.equal(head.data, null);
    assert.equal(head.count, 5);
  });

  test("nested and/or trees, negation, like with stars, contains on arrays", async () => {
    const ids = async (q: PromiseLike<{ data: { id: string }[] | null; error: unknown }>) => {
      const { data, error } = await q;
      assert.equal(error, null);
      return data!.map((r) => r.id);
    };
    const base = () => anon.from("menu_categories").select("id").order("id");
    assert.deepEqual(await ids(base().or("and(sort_order.gte.2,sort_order.lte.3),id.eq.cat6")), [
      "cat2",
      "cat3",
      "cat6",
    ]);
    assert.deepEqual(
      await ids(base().not("id", "in", '("cat1","cat2",cat3,cat4,cat5)').eq("is_drink", false)),
      ["cat6", "cat_pos"],
    );
    assert.deepEqual(await ids(base().ilike("id", "*SEASON")), ["cat_season"], "stars become %");
    assert.deepEqual(await ids(base().contains("channel", ["pos"]).not("channel", "cs", "{kiosk}")), [
      "cat_pos",
    ]);
    assert.deepEqual(
      await ids(base().or("not.and(is_drink.eq.true,is_hidden.is.false),id.eq.cat1").eq("is_active", true)),
      ["cat1", "cat3", "cat5", "cat6", "cat_pos", "cat_season"],
    );
    const bad = await anon.from("menu_categories").select("id").filter("id", "approx", "cat1");
    assert.equal(bad.status, 400);
    assert.equal(bad.error?.code, "PGRST100");
  });

  test("banners of the kiosk channel in position order, with their media served", async () => {
    const { data, error } = await kiosk
      .from("display_banners")
      .select("*")
      .eq("channel", "kiosk")
      .eq("status", "active")
      .order("position", { ascending: true });
    assert.equal(error, null);
    assert.deepEqual(
      data!.map((b) => b.position),
      [1, 1, 2, 3],
    );
    const media = await fetch(data![0].media_url);
    assert.equal(media.status, 200);
    assert.equal(media.headers.get("content-type"), "image/svg+xml");
    const escape = await fetch(`${BACKEND_URL}/storage/v1/object/public/..%2f..%2fdb%2fseed%2fdemo.env`);
    assert.equal(escape.status, 404);
  });

  // The idle screen puts its call to action over the middle and lower part of a
  // banner; a picture's own words stay in the upper third of its 1920 px height.
  test("banner pictures keep their words in the upper third", async () => {
    const rows = await sql<{ media_url: string }>("select media_url from public.display_banners");
    assert.ok(rows.length >= 6);
    for (const { media_url } of rows) {
      const svg = await (await fetch(media_url)).text();
      const words = [...svg.matchAll(/<text\b[^>]*\by="(\d+)"[^>]*>([^<]*)<\/text>/g)].filter(([, , t]) =>
        /\p{L}/u.test(t),
      );
      assert.ok(words.length > 0, media_url);
      for (const [, y, t] of words) assert.ok(Number(y) <= 640, `${media_url}: "${t}" at y=${y}`);
    }
  });
});

describe("access rules of the public key", () => {
  test("tables of secrets and of orders are out of reach; nothing is writable", async () => {
    const orders = await anon.from("orders").select("*");
    assert.equal(orders.status, 401);
    assert.equal(orders.error?.code, "42501");
    const unknown = await anon.from("staff").select("*");
    assert.equal(unknown.status, 404);
    assert.equal(unknown.error?.code, "PGRST205");
    const write = await anon.from("stores").update({ is_open: false }).eq("id", DEMO_STORE_ID);
    assert.equal(write.error?.code, "42501");
    const insert = await anon
      .from("store_menu_status")
      .upsert({ store_id: DEMO_STORE_ID, menu_id: crypto.randomUUID() });
    assert.equal(insert.error?.code, "42501");
    const [{ is_open }] = await sql<{ is_open: boolean }>("select is_open from public.stores where id = $1", [
      DEMO_STORE_ID,
    ]);
    assert.equal(is_open, true);
  });

  test("a wrong key is refused everywhere", async () => {
    for (const path of [
      "/rest/v1/stores?select=id",
      "/rest/v1/rpc/get_store_menu_version",
      "/auth/v1/settings",
    ]) {
      const res = await fetch(`${BACKEND_URL}${path}`, { headers: { apikey: "sb_publishable_wrong" } });
      assert.equal(res.status, 401, path);
    }
  });

  test("the probe address answers below 500 and values in filters never become SQL", async () => {
    const probe = await fetch(`${BACKEND_URL}/rest/v1/`, {
      headers: { apikey: PUBLISHABLE_KEY, Authorization: `Bearer ${PUBLISHABLE_KEY}` },
    });
    assert.ok(probe.status < 500);
    const badPath = await fetch(`${BACKEND_URL}/rest/v1/stor%E0%A4%A`, {
      headers: { apikey: PUBLISHABLE_KEY },
    });
    assert.equal(badPath.status, 400);
    const hostile = await anon.from("stores").select("id").eq("name", "x'); drop table public.stores; --");
    assert.deepEqual(hostile.data, []);
    const badColumn = await anon.from("stores").select('id,"name"; drop table stores').limit(1);
    assert.ok(badColumn.error);
    // The client strips the blanks, so the whole tail is one unknown type name.
    const castInjection = await anon
      .from("stores")
      .select("id::text from stores union select current_user")
      .limit(1);
    assert.equal(castInjection.error?.code, "42704");
    const rawCast = await fetch(
      `${BACKEND_URL}/rest/v1/stores?select=${encodeURIComponent("id::text union select 1")}`,
      {
        headers: { apikey: PUBLISHABLE_KEY },
      },
    );
    assert.equal((await rawCast.json()).code, "PGRST100");
    const cast = await kiosk.from("stores").select("id::text,is_open::text").eq("id", DEMO_STORE_ID).single();
    assert.deepEqual(cast.data, { id: DEMO_STORE_ID, is_open: "true" });
    const [{ n }] = await sql<{ n: number }>("select count(*)::int as n from public.stores");
    assert.ok(n >= 1);
  });
});

describe("CORS for the kiosk page", () => {
  test("preflight and answers carry the page's origin; other origins get no grant", async () => {
    const preflight = await fetch(`${BACKEND_URL}/rest/v1/rpc/get_store_menu_version`, {
      method: "OPTIONS",
      headers: {
        Origin: "kiosk://app",
        "Access-Control-Request-Method": "POST",
        "Access-Control-Request-Headers":
          "authorization, apikey, x-client-info, content-type, content-profile, x-store-id",
      },
    });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers.get("access-control-allow-origin"), "kiosk://app");
    assert.match(preflight.headers.get("access-control-allow-headers") ?? "", /x-store-id/);
    const read = await fetch(`${BACKEND_URL}/rest/v1/stores?select=id&limit=1`, {
      headers: { Origin: "kiosk://app", apikey: PUBLISHABLE_KEY, Prefer: "count=exact" },
    });
    assert.equal(read.headers.get("access-control-allow-origin"), "kiosk://app");
    assert.match(read.headers.get("access-control-expose-headers") ?? "", /Content-Range/);
    const foreign = await fetch(`${BACKEND_URL}/rest/v1/stores?select=id`, {
      headers: { Origin: "https://evil.example", apikey: PUBLISHABLE_KEY },
    });
    assert.equal(foreign.headers.get("access-control-allow-origin"), null);
  });
});

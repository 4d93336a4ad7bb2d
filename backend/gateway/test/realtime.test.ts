import type { RealtimeChannel, RealtimePostgresChangesPayload } from "@supabase/supabase-js";
import assert from "node:assert/strict";
import { after, afterEach, describe, test } from "node:test";
import WebSocket from "ws";
import {
  admin,
  BACKEND_URL,
  client,
  createStore,
  DEMO_STORE_ID,
  PUBLISHABLE_KEY,
  setHook,
  sql,
  until,
} from "./helpers.ts";

type Row = Record<string, unknown>;
const clients: ReturnType<typeof client>[] = [];

function tracked(options: Parameters<typeof client>[0] = {}) {
  const c = client(options);
  clients.push(c);
  return c;
}

afterEach(async () => {
  await setHook("normal");
  for (const c of clients.splice(0)) {
    await c.removeAllChannels();
    c.realtime.disconnect();
  }
});
after(() => admin.end());

function statuses(channel: RealtimeChannel) {
  const seen: { status: string; message?: string }[] = [];
  channel.subscribe((status, err) => seen.push({ status, message: err?.message }));
  return seen;
}

const busName = `store:${DEMO_STORE_ID}:bus`;

describe("postgres_changes on the store bus", () => {
  test("changes reach the bindings whose filter they pass, converted by their column types", async () => {
    const other = await createStore();
    const events: { table: string; payload: RealtimePostgresChangesPayload<Row> }[] = [];
    const record = (table: string) => (payload: RealtimePostgresChangesPayload<Row>) =>
      events.push({ table, payload });
    const channel = tracked()
      .channel(busName)
      .on(
        "postgres_changes",
        { event: "UPDATE", schema: "public", table: "stores", filter: `id=eq.${DEMO_STORE_ID}` },
        record("stores"),
      )
      .on(
        "postgres_changes",
        {
          event: "*",
          schema: "public",
          table: "store_daily_closings",
          filter: `store_id=eq.${DEMO_STORE_ID}`,
        },
        record("closings"),
      )
      .on("postgres_changes", { event: "*", schema: "public", table: "menus" }, record("menus"));
    const seen = statuses(channel);
    await until("SUBSCRIBED", () => seen.find((s) => s.status === "SUBSCRIBED"));

    await sql("update public.stores set is_open = false, kiosk_idle_slide_seconds = 2.5 where id = $1", [
      other,
    ]);
    await sql("update public.stores set is_open = false, kiosk_idle_slide_seconds = 2.5 where id = $1", [
      DEMO_STORE_ID,
    ]);
    const closing = await sql<{ id: string }>(
      "insert into public.store_daily_closings (store_id, business_date, notes, closing_snapshot) values ($1, '2026-12-21', '[system] auto', '{\"close_reason\": \"auto_stale\"}') returning id",
      [DEMO_STORE_ID],
    );
    await sql("insert into public.store_daily_closings (store_id, business_date) values ($1, '2026-12-21')", [
      other,
    ]);
    await sql("delete from public.store_daily_closings where id = $1", [closing[0].id]);
    await sql("update public.stores set is_open = true, kiosk_idle_slide_seconds = 8 where id = $1", [
      DEMO_STORE_ID,
    ]);

    await until(
      "the four events of this store",
      () =>
        events.length >= 4 &&
        events.some((e) => e.table === "stores" && (e.payload.new as Row).is_open === true),
    );
    await new Promise((r) => setTimeout(r, 200));
    const summary = events.map((e) => [e.table, e.payload.eventType]);
    assert.deepEqual(summary, [
      ["stores", "UPDATE"],
      ["closings", "INSERT"],
      ["closings", "DELETE"],
      ["stores", "UPDATE"],
    ]);
    const update = events[0].payload as RealtimePostgresChangesPayload<Row> & { new: Row; old: Row };
    assert.equal(update.new.id, DEMO_STORE_ID);
    assert.equal(update.new.is_open, false);
    assert.equal(update.new.kiosk_idle_slide_seconds, 2.5);
    assert.deepEqual(
      update.old,
      { id: DEMO_STORE_ID },
      "a table without full replica identity sends its key only",
    );
    const inserted = events[1].payload as { new: Row };
    assert.deepEqual(inserted.new.closing_snapshot, { close_reason: "auto_stale" });
    assert.equal(inserted.new.business_date, "2026-12-21");
    const deleted = events[2].payload as { new: Row; old: Row };
    assert.deepEqual(deleted.new, {});
    assert.equal(deleted.old.id, closing[0].id);
    assert.equal(deleted.old.store_id, DEMO_STORE_ID);
    await sql("delete from public.store_daily_closings where store_id = $1", [other]);
  });

  test("a wide row still arrives (no notification size limit)", async () => {
    const got: Row[] = [];
    const channel = tracked()
      .channel(busName)
      .on(
        "postgres_changes",
        { event: "UPDATE", schema: "public", table: "stores", filter: `id=eq.${DEMO_STORE_ID}` },
        (p) => got.push(p.new as Row),
      );
    const seen = statuses(channel);
    await until("SUBSCRIBED", () => seen.find((s) => s.status === "SUBSCRIBED"));
    const config = { kiosk: { hidden: [], hotkey: null }, note: "가".repeat(20_000) };
    await sql("update public.stores set payment_method_config = $2 where id = $1", [
      DEMO_STORE_ID,
      JSON.stringify(config),
    ]);
    await until("the wide update", () => got.length === 1);
    assert.equal((got[0].payment_method_config as { note: string }).note.length, 20_000);
    await sql("update public.stores set payment_method_config = $2 where id = $1", [
      DEMO_STORE_ID,
      JSON.stringify({ kiosk: { hidden: [], hotkey: null } }),
    ]);
  });

  test("a signed-in client's channel follows its token, and falls back to the key after sign-out", async () => {
    const c = tracked();
    await c.auth.signInAnonymously();
    const got: Row[] = [];
    const channel = c
      .channel(busName)
      .on(
        "postgres_changes",
        { event: "UPDATE", schema: "public", table: "stores", filter: `id=eq.${DEMO_STORE_ID}` },
        (p) => got.push(p.new as Row),
      );
    const seen = statuses(channel);
    await until("SUBSCRIBED", () => seen.find((s) => s.status === "SUBSCRIBED"));
    await c.auth.signOut();
    await new Promise((r) => setTimeout(r, 100));
    await sql("update public.stores set kiosk_order_wait_minutes = 9 where id = $1", [DEMO_STORE_ID]);
    await until("the update after sign-out", () => got.length === 1);
    assert.equal(got[0].kiosk_order_wait_minutes, 9);
    assert.ok(!seen.some((s) => s.status === "CLOSED" || s.status === "CHANNEL_ERROR"));
    await sql("update public.stores set kiosk_order_wait_minutes = 8 where id = $1", [DEMO_STORE_ID]);
  });

  test("a join the server cannot serve ends in CHANNEL_ERROR with its reason", async () => {
    for (const [table, reason] of [
      ["no_such_table", /Unable to subscribe/],
      ["orders", /permission denied/],
    ] as const) {
      const channel = tracked()
        .channel(`store:${DEMO_STORE_ID}:${table}`)
        .on("postgres_changes", { event: "*", schema: "public", table }, () => {});
      const seen = statuses(channel);
      const err = await until("CHANNEL_ERROR", () => seen.find((s) => s.status === "CHANNEL_ERROR"));
      assert.match(err.message ?? "", reason);
    }
  });
});

describe("broadcast", () => {
  test("socket broadcasts go both ways without echo; an unjoined send arrives over REST", async () => {
    const received: Record<string, Row[]> = { a: [], b: [] };
    const join = async (name: "a" | "b") => {
      const channel = tracked()
        .channel(busName)
        .on("broadcast", { event: "pager-input-completed" }, (msg) => received[name].push(msg as Row));
      const seen = statuses(channel);
      await until(`SUBSCRIBED ${name}`, () => seen.find((s) => s.status === "SUBSCRIBED"));
      return channel;
    };
    const a = await join("a");
    const b = await join("b");
    const order = crypto.randomUUID();
    assert.equal(
      await a.send({
        type: "broadcast",
        event: "pager-input-completed",
        payload: { storeId: DEMO_STORE_ID, orderId: order, skipped: true },
      }),
      "ok",
    );
    await until("b hears a", () => received.b.length === 1);
    assert.deepEqual(received.b[0], {
      type: "broadcast",
      event: "pager-input-completed",
      payload: { storeId: DEMO_STORE_ID, orderId: order, skipped: true },
    });
    await b.send({ type: "broadcast", event: "pager-input-completed", payload: { from: "b" } });
    await until("a hears b", () => received.a.length === 1);
    assert.deepEqual(received.a[0].payload, { from: "b" });

    const unjoined = tracked().channel(busName);
    const originalWarn = console.warn;
    console.warn = () => {};
    try {
      assert.equal(
        await unjoined.send({ type: "broadcast", event: "pager-input-completed", payload: { from: "rest" } }),
        "ok",
      );
    } finally {
      console.warn = originalWarn;
    }
    await until("both hear the REST fallback", () => received.a.length === 2 && received.b.length === 2);
    assert.deepEqual(received.a[1].payload, { from: "rest" });
    assert.deepEqual(received.a.length + received.b.length, 4, "nobody heard their own");
  });
});

describe("Phoenix frames and the test hooks", () => {
  test("heartbeat and join replies keep the refs; binary kind 3 pushes are decoded", async () => {
    const ws = new WebSocket(
      `${BACKEND_URL.replace("http", "ws")}/realtime/v1/websocket?apikey=${PUBLISHABLE_KEY}&vsn=2.0.0`,
    );
    const frames: unknown[] = [];
    ws.on("message", (data, isBinary) =>
      frames.push(isBinary ? Buffer.from(data as Buffer) : JSON.parse(data.toString())),
    );
    await new Promise((r) => ws.once("open", r));
    ws.send(JSON.stringify([null, "1", "phoenix", "heartbeat", {}]));
    const topic = `realtime:${busName}`;
    const config = {
      broadcast: { ack: true, self: true },
      presence: { key: "", enabled: false },
      postgres_changes: [],
      private: false,
    };
    ws.send(JSON.stringify(["2", "2", topic, "phx_join", { config }]));
    await until("two replies", () => frames.length >= 2);
    assert.deepEqual(frames[0], [null, "1", "phoenix", "phx_reply", { status: "ok", response: {} }]);
    assert.deepEqual(frames[1], [
      "2",
      "2",
      topic,
      "phx_reply",
      { status: "ok", response: { postgres_changes: [] } },
    ]);
    const enc = (s: string) => Buffer.from(s);
    const [jr, ref, t, ev, payload] = [enc("2"), enc("3"), enc(topic), enc("ping"), enc('{"n":1}')];
    ws.send(
      Buffer.concat([
        Buffer.from([3, jr.length, ref.length, t.length, ev.length, 0, 1]),
        jr,
        ref,
        t,
        ev,
        payload,
      ]),
    );
    await until("echo and ack", () => frames.length >= 4);
    const binary = frames.find((f) => Buffer.isBuffer(f)) as Buffer;
    assert.equal(binary[0], 4);
    assert.equal(binary.subarray(5 + binary[1] + binary[2] + binary[3]).toString(), '{"n":1}');
    assert.ok(frames.some((f) => Array.isArray(f) && f[1] === "3" && f[3] === "phx_reply"));
    ws.close();
  });

  test("refused joins, ignored joins and dropped sockets give the client's statuses, and it recovers", async () => {
    await setHook("refuse_joins");
    const refused = statuses(
      tracked()
        .channel(`${busName}:refused`)
        .on("broadcast", { event: "x" }, () => {}),
    );
    await until("CHANNEL_ERROR", () => refused.find((s) => s.status === "CHANNEL_ERROR"));

    await setHook("ignore_joins");
    const c = tracked({ joinTimeoutMs: 1000 });
    const ignored = statuses(c.channel(`${busName}:ignored`).on("broadcast", { event: "x" }, () => {}));
    await until("TIMED_OUT", () => ignored.find((s) => s.status === "TIMED_OUT"), 4000);

    await setHook("normal");
    const live = tracked()
      .channel(busName)
      .on(
        "postgres_changes",
        { event: "UPDATE", schema: "public", table: "stores", filter: `id=eq.${DEMO_STORE_ID}` },
        () => {},
      );
    const seen = statuses(live);
    await until("SUBSCRIBED", () => seen.find((s) => s.status === "SUBSCRIBED"));
    await fetch(`${BACKEND_URL}/__test/drop-sockets`, { method: "POST" });
    await until("CHANNEL_ERROR after the drop", () => seen.find((s) => s.status === "CHANNEL_ERROR"));
    await until("SUBSCRIBED again", () => seen.filter((s) => s.status === "SUBSCRIBED").length === 2, 8000);
  });

  test("unavailable answers 503 and hang answers nothing until released", async () => {
    await setHook("unavailable");
    const down = await client().from("stores").select("id").limit(1);
    assert.equal(down.status, 503);
    await setHook("hang");
    const started = Date.now();
    const hung = await fetch(`${BACKEND_URL}/rest/v1/`, {
      headers: { apikey: PUBLISHABLE_KEY },
      signal: AbortSignal.timeout(300),
    }).catch((e: Error) => e);
    assert.ok(hung instanceof Error);
    assert.ok(Date.now() - started >= 290);
    await setHook("normal");
    const up = await client().from("stores").select("id").limit(1);
    assert.equal(up.error, null);
  });
});

import type { RealtimeChannel } from "@supabase/supabase-js";
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, afterEach, describe, test } from "node:test";
import WebSocket from "ws";
import { admin, BACKEND_URL, client, DEMO_STORE_ID, PUBLISHABLE_KEY, sql, until } from "./helpers.ts";

// The change feed the chain shares, against one source that opens sockets
// and channels without end, names made-up stores and broadcasts where it has
// no business: the kiosks of a real store keep their feed.

after(() => admin.end());

const clients: ReturnType<typeof client>[] = [];
const sockets: WebSocket[] = [];
afterEach(async () => {
  for (const ws of sockets.splice(0)) ws.terminate();
  for (const c of clients.splice(0)) {
    await c.removeAllChannels();
    c.realtime.disconnect();
  }
});

const busName = `store:${DEMO_STORE_ID}:bus`;
const socketUrl = `${BACKEND_URL.replace(/^http/, "ws")}/realtime/v1/websocket?apikey=${PUBLISHABLE_KEY}&vsn=2.0.0`;

type Reply = { ref: string; status: string; reason?: string };

// A socket as an attacker drives it, frame by frame, from a loopback address
// of its own; the join replies are collected by ref.
async function rawSocket(localAddress: string) {
  const ws = new WebSocket(socketUrl, { localAddress });
  sockets.push(ws);
  const replies = new Map<string, Reply>();
  ws.on("message", (data, isBinary) => {
    if (isBinary) return;
    const [, ref, , event, payload] = JSON.parse(data.toString()) as [
      string | null,
      string | null,
      string,
      string,
      { status: string; response: { reason?: string } },
    ];
    if (event === "phx_reply" && ref)
      replies.set(ref, { ref, status: payload.status, reason: payload.response?.reason });
  });
  await new Promise<void>((resolve, reject) => {
    ws.once("open", () => resolve());
    ws.once("error", reject);
    ws.once("unexpected-response", (_req, res) => reject(new Error(`upgrade answered ${res.statusCode}`)));
  });
  let ref = 0;
  const join = (topic: string) => {
    const r = String(++ref);
    ws.send(
      JSON.stringify([
        r,
        r,
        `realtime:${topic}`,
        "phx_join",
        {
          config: {
            broadcast: { ack: false, self: false },
            presence: { key: "", enabled: false },
            postgres_changes: [{ event: "UPDATE", schema: "public", table: "stores" }],
            private: false,
          },
        },
      ]),
    );
    return r;
  };
  return { ws, replies, join };
}

function kioskBus(onStoreChange: () => void) {
  const c = client();
  clients.push(c);
  const seen: string[] = [];
  const channel: RealtimeChannel = c
    .channel(busName)
    .on(
      "postgres_changes",
      { event: "UPDATE", schema: "public", table: "stores", filter: `id=eq.${DEMO_STORE_ID}` },
      onStoreChange,
    )
    .on("broadcast", { event: "pager-input-completed" }, () => seen.push("broadcast"));
  channel.subscribe((status) => seen.push(status));
  return { channel, seen };
}

describe("the change feed against one source", () => {
  test("10,000 channels of made-up stores on one socket are refused, and the store's kiosk still hears its change", async () => {
    let heardAt = 0;
    const kiosk = kioskBus(() => (heardAt = Date.now()));
    await until("SUBSCRIBED", () => kiosk.seen.includes("SUBSCRIBED"));

    const attacker = await rawSocket("127.0.0.7");
    for (let i = 0; i < 10_000; i++) attacker.join(`store:${randomUUID()}:bus`);
    await until("every join answered", () => attacker.replies.size === 10_000, 30_000);
    const accepted = [...attacker.replies.values()].filter((r) => r.status === "ok").length;
    assert.equal(accepted, 0, "no channel of a store that does not exist");
    assert.match([...attacker.replies.values()][0].reason ?? "", /Unknown store/);

    const changedAt = Date.now();
    await sql("update public.stores set kiosk_idle_slide_seconds = kiosk_idle_slide_seconds where id = $1", [
      DEMO_STORE_ID,
    ]);
    await until("the store's change at its kiosk", () => heardAt, 10_000);
    console.log(`[realtime] the store's change reached its kiosk ${heardAt - changedAt} ms after the commit`);
  });

  test("one socket joins at most 100 channels; a channel left makes room again", async () => {
    const s = await rawSocket("127.0.0.8");
    const refs = Array.from({ length: 101 }, (_, i) => s.join(`store:${DEMO_STORE_ID}:screen${i}`));
    await until("101 replies", () => s.replies.size === 101);
    assert.deepEqual(
      refs.map((r) => s.replies.get(r)?.status),
      [...Array(100).fill("ok"), "error"],
    );
    assert.match(s.replies.get(refs[100])?.reason ?? "", /Too many channels/);
    s.ws.send(JSON.stringify([refs[0], "leave", `realtime:store:${DEMO_STORE_ID}:screen0`, "phx_leave", {}]));
    const again = s.join(`store:${DEMO_STORE_ID}:screen100`);
    await until("the join after a leave", () => s.replies.get(again));
    assert.equal(s.replies.get(again)?.status, "ok");
  });

  test("one address holds at most 100 sockets; another address is not held back", async () => {
    const held: Awaited<ReturnType<typeof rawSocket>>[] = [];
    for (let i = 0; i < 100; i++) held.push(await rawSocket("127.0.0.9"));
    await assert.rejects(rawSocket("127.0.0.9"), /upgrade answered 429/);
    const kiosk = kioskBus(() => undefined);
    await until("the kiosk's socket elsewhere", () => kiosk.seen.includes("SUBSCRIBED"));
    held[0].ws.close();
    await until("the socket closed", () => held[0].ws.readyState === WebSocket.CLOSED);
    await new Promise((r) => setTimeout(r, 50));
    await rawSocket("127.0.0.9");
  });

  test("a REST broadcast goes only to a topic that may be joined, with a token that holds", async () => {
    const kiosk = kioskBus(() => undefined);
    await until("SUBSCRIBED", () => kiosk.seen.includes("SUBSCRIBED"));
    const sender = client();
    clients.push(sender);
    // Not joined, so the client sends over REST, as the kiosk's pager step does.
    const cases: Array<[string, "ok" | "error"]> = [
      [`store:${randomUUID()}:bus`, "error"],
      ["store:not-a-store:bus", "error"],
      [busName, "ok"],
    ];
    for (const [topic, expected] of cases) {
      const answer = await sender.channel(topic).send({
        type: "broadcast",
        event: "pager-input-completed",
        payload: { storeId: DEMO_STORE_ID },
      });
      assert.equal(answer, expected, topic);
    }
    await until("the broadcast at the kiosk", () => kiosk.seen.includes("broadcast"));

    const forged = await fetch(`${BACKEND_URL}/realtime/v1/api/broadcast`, {
      method: "POST",
      headers: { apikey: PUBLISHABLE_KEY, Authorization: "Bearer a.b.c", "Content-Type": "application/json" },
      body: JSON.stringify({ messages: [{ topic: busName, event: "x", payload: {}, private: false }] }),
    });
    assert.equal(forged.status, 401);
  });
});

describe("the row check of a change", () => {
  test("is made once per store, however many channels of it listen", async () => {
    await sql("alter system set track_functions = 'pl'");
    await sql("select pg_reload_conf()");
    try {
      const listeners: Awaited<ReturnType<typeof rawSocket>>[] = [];
      for (let i = 0; i < 10; i++) {
        const s = await rawSocket("127.0.0.11");
        s.join(busName);
        listeners.push(s);
      }
      await until("joins", () => listeners.every((s) => s.replies.get("1")?.status === "ok"));
      const calls = async () => {
        const [row] = await sql<{ n: string }>(
          "select coalesce(sum(calls), 0)::text as n from pg_stat_user_functions where schemaname = 'scope' and funcname = 'row_visible'",
        );
        return Number(row.n);
      };
      const before = await calls();
      await sql(
        "update public.stores set kiosk_idle_slide_seconds = kiosk_idle_slide_seconds where id = $1",
        [DEMO_STORE_ID],
      );
      // The gateway's sessions report their counts when idle, within seconds.
      let delta = 0;
      for (let waited = 0; waited < 15_000 && delta < 2; waited += 250) {
        await new Promise((r) => setTimeout(r, 250));
        delta = (await calls()) - before;
      }
      await new Promise((r) => setTimeout(r, 1500));
      // One query for the store, of the row after and before the change, for ten channels.
      assert.equal((await calls()) - before, 2);
    } finally {
      await sql("alter system reset track_functions");
      await sql("select pg_reload_conf()");
    }
  });
});

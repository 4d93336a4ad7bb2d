// One socket asks for BENCH_CHANNELS (default 10,000) channels of made-up
// stores, each listening to store changes; then the time from a commit of a
// change of the demo store until a kiosk's channel of that store hears it.
// Needs the exports of `backend/cluster.sh start` in the environment.
// Run: node --import tsx bench/realtime-flood.ts
import { randomUUID } from "node:crypto";
import WebSocket from "ws";
import { adminPool, key, store, url } from "./env.ts";

const channels = Number(process.env.BENCH_CHANNELS ?? 10_000);
const socketUrl = `${url.replace(/^http/, "ws")}/realtime/v1/websocket?apikey=${key}&vsn=2.0.0`;

type Frame = [string | null, string | null, string, string, { status?: string }];

async function open(onFrame: (f: Frame) => void): Promise<WebSocket> {
  const ws = new WebSocket(socketUrl);
  ws.on("message", (data, isBinary) => {
    if (!isBinary) onFrame(JSON.parse(data.toString()) as Frame);
  });
  await new Promise((resolve, reject) => ws.once("open", resolve).once("error", reject));
  return ws;
}

const join = (ws: WebSocket, ref: string, topic: string, filter?: string) =>
  ws.send(
    JSON.stringify([
      ref,
      ref,
      `realtime:${topic}`,
      "phx_join",
      {
        config: {
          broadcast: { ack: false, self: false },
          presence: { key: "", enabled: false },
          postgres_changes: [
            { event: "UPDATE", schema: "public", table: "stores", ...(filter ? { filter } : {}) },
          ],
          private: false,
        },
      },
    ]),
  );

let heard: (() => void) | null = null;
const kiosk = await open((f) => {
  if (f[3] === "postgres_changes") heard?.();
});
join(kiosk, "1", `store:${store}:bus`, `id=eq.${store}`);

let ok = 0;
let refused = 0;
const started = Date.now();
const flood = await open((f) => {
  if (f[3] !== "phx_reply") return;
  if (f[4].status === "ok") ok++;
  else refused++;
});
for (let i = 0; i < channels; i++) join(flood, String(i + 1), `store:${randomUUID()}:bus`);
while (ok + refused < channels) await new Promise((r) => setTimeout(r, 20));
console.log(
  `${channels} joins of made-up stores: ${ok} accepted, ${refused} refused in ${Date.now() - started} ms`,
);

for (let round = 1; round <= 3; round++) {
  const at = Date.now();
  const arrived = new Promise<void>((resolve) => (heard = resolve));
  await adminPool.query(
    "update public.stores set kiosk_idle_slide_seconds = kiosk_idle_slide_seconds where id = $1",
    [store],
  );
  const timeout = new Promise<"timeout">((r) => setTimeout(() => r("timeout"), 120_000));
  const outcome = await Promise.race([arrived.then(() => "heard" as const), timeout]);
  console.log(
    `change ${round}: ${outcome === "heard" ? `${Date.now() - at} ms` : "not heard in 120 s"} to the kiosk`,
  );
}
kiosk.terminate();
flood.terminate();
await adminPool.end();

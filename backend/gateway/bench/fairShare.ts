// How long a kiosk's get_store_menu_version waits while another address keeps
// 20 expensive reads in flight: back-tracking regular expressions on the text
// of the menus' options, or (BENCH_LOAD=sleep) 20 calls of a procedure that
// sleeps 2 s, made for the run and dropped after it. Each load read that
// ends is sent again at once. Prints every probe's time, the median and the
// longest. Needs the exports of `backend/cluster.sh start` in the environment.
// Options (environment): BENCH_PROBES (default 10), BENCH_LOAD (regex | sleep).
import { createClient } from "@supabase/supabase-js";
import { performance } from "node:perf_hooks";
import { Agent, fetch as undiciFetch } from "undici";
import WebSocket from "ws";
import { adminPool, key, store, url } from "./env.ts";

const probes = Number(process.env.BENCH_PROBES ?? 10);
const load = process.env.BENCH_LOAD === "sleep" ? "sleep" : "regex";
const PROBE = "bench_probe_sleep";

function from(localAddress: string) {
  const dispatcher = new Agent({ localAddress, connections: 64 });
  return createClient(url!, key!, {
    auth: { persistSession: false, autoRefreshToken: false },
    db: { retry: false } as never,
    realtime: { transport: WebSocket as never },
    global: {
      fetch: ((input: string, init?: object) => undiciFetch(input, { ...init, dispatcher })) as never,
    },
  });
}

const attacker = from("127.0.0.71");
const kiosk = from("127.0.0.72");
let running = true;

async function oneLoad(): Promise<void> {
  while (running) {
    const call =
      load === "regex"
        ? attacker.from("menus").select("id").filter("options", "match", "(.*)*\\1x")
        : attacker.rpc(PROBE, { p_seconds: 2 });
    const { status } = await call.abortSignal(AbortSignal.timeout(20_000));
    // A refused read comes back at once; wait a little so the loop does not spin.
    if (status >= 400 && status !== 500) await new Promise((r) => setTimeout(r, 20));
  }
}

if (load === "sleep") {
  await adminPool.query(
    `create or replace function public.${PROBE}(p_seconds double precision) returns void
     language sql as $$ select pg_sleep(p_seconds) $$`,
  );
  await adminPool.query(`grant execute on function public.${PROBE}(double precision) to anon`);
}
const loads = Array.from({ length: 20 }, oneLoad);
await new Promise((r) => setTimeout(r, 500));
const times: number[] = [];
for (let i = 0; i < probes; i++) {
  const started = performance.now();
  const { error } = await kiosk
    .rpc("get_store_menu_version", { p_store_id: store })
    .abortSignal(AbortSignal.timeout(20_000));
  const ms = performance.now() - started;
  times.push(ms);
  console.log(`probe ${i + 1}: ${ms.toFixed(1)} ms${error ? ` (${error.message})` : ""}`);
  await new Promise((r) => setTimeout(r, 200));
}
running = false;
// Statements the gateway let run on after their clients left end here.
const cancel = () =>
  adminPool.query(
    "select pg_cancel_backend(pid) from pg_stat_activity where pid <> pg_backend_pid() " +
      "and (query like '% ~ %' or query like $1) and query not like '%pg_stat_activity%'",
    [`%${PROBE}%`],
  );
const sweeper = setInterval(() => void cancel(), 500);
await Promise.all(loads);
clearInterval(sweeper);
if (load === "sleep") await adminPool.query(`drop function public.${PROBE}(double precision)`);
await adminPool.end();
times.sort((a, b) => a - b);
console.log(
  `get_store_menu_version from another address under 20 ${load} reads: ` +
    `median ${times[Math.floor(times.length / 2)].toFixed(1)} ms, longest ${times[times.length - 1].toFixed(1)} ms`,
);

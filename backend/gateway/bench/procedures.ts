// Calls per second of two procedures through the gateway on loopback, and the
// same SQL straight on PostgreSQL, with the gateway's share of the time.
// Needs the exports of `backend/cluster.sh start` in the environment.
// Options (environment): BENCH_SECONDS (default 5), BENCH_CONCURRENCY (default 8).
import { readFileSync } from "node:fs";
import pg from "pg";
import { adminPool, concurrency, dir, key, seconds, store, url } from "./env.ts";

// The gateway's own login, switched to the anonymous role as the gateway does.
const directPool = new pg.Pool({
  host: "127.0.0.1",
  port: Number(process.env.KIOSK_PG_PORT),
  user: "kiosk_gateway",
  password: readFileSync(`${dir}/gateway.pass`, "utf8").trim(),
  database: "kiosk",
  max: concurrency,
  options: "-c role=anon",
});

async function deviceToken(): Promise<string> {
  const { rows } = await adminPool.query("select code from kiosk_admin.issue_connection_code($1)", [store]);
  const res = await fetch(`${url}/rest/v1/rpc/verify_device_token`, {
    method: "POST",
    headers: { apikey: key!, Authorization: `Bearer ${key}`, "Content-Type": "application/json" },
    body: JSON.stringify({ p_token: rows[0].code }),
  });
  const body = (await res.json()) as { device_order_token?: string };
  if (!body.device_order_token) throw new Error(`pairing failed: ${JSON.stringify(body)}`);
  return body.device_order_token;
}

interface Figure {
  calls: number;
  perSecond: number;
  meanMs: number;
}

async function run(call: () => Promise<void>): Promise<Figure> {
  for (let i = 0; i < 200; i++) await call();
  let calls = 0;
  let busy = 0;
  const end = performance.now() + seconds * 1000;
  const started = performance.now();
  await Promise.all(
    Array.from({ length: concurrency }, async () => {
      while (performance.now() < end) {
        const t = performance.now();
        await call();
        busy += performance.now() - t;
        calls++;
      }
    }),
  );
  const elapsed = (performance.now() - started) / 1000;
  return { calls, perSecond: calls / elapsed, meanMs: busy / calls };
}

const token = await deviceToken();
const cases = [
  {
    name: "get_store_menu_version",
    args: { p_store_id: store },
    sql: "select public.get_store_menu_version(p_store_id => $1)",
    params: [store],
  },
  {
    name: "verify_device_token",
    args: { p_token: "PNV-ZZZZZZ" },
    sql: "select public.verify_device_token(p_token => $1)",
    params: ["PNV-ZZZZZZ"],
  },
  {
    name: "get_store_staff_list",
    args: { p_store_id: store, p_device_order_token: token, p_device_type: "kiosk" },
    sql: "select public.get_store_staff_list(p_store_id => $1, p_device_order_token => $2, p_device_type => $3)",
    params: [store, token, "kiosk"],
  },
];

// Failed codes count towards the code-attempt limit; the benchmark lifts it
// for its run and puts it back.
await adminPool.query("update private.settings set code_max_failures = 1000000000");
console.log(`concurrency ${concurrency}, ${seconds} s per figure, loopback`);
console.log(
  "procedure                 gateway calls/s  mean ms | PostgreSQL calls/s  mean ms | gateway share",
);
try {
  for (const c of cases) {
    const body = JSON.stringify(c.args);
    const headers = {
      apikey: key!,
      Authorization: `Bearer ${key}`,
      "Content-Type": "application/json",
      "X-Client-Info": "supabase-js/2.120.1",
    };
    const viaGateway = await run(async () => {
      const res = await fetch(`${url}/rest/v1/rpc/${c.name}`, { method: "POST", headers, body });
      if (res.status >= 300) throw new Error(`${c.name}: HTTP ${res.status} ${await res.text()}`);
      await res.arrayBuffer();
    });
    const direct = await run(async () => {
      await directPool.query(c.sql, c.params);
    });
    const share = 1 - direct.meanMs / viaGateway.meanMs;
    console.log(
      `${c.name.padEnd(25)} ${viaGateway.perSecond.toFixed(0).padStart(15)} ${viaGateway.meanMs.toFixed(2).padStart(8)} |` +
        ` ${direct.perSecond.toFixed(0).padStart(18)} ${direct.meanMs.toFixed(2).padStart(8)} | ${(share * 100).toFixed(0).padStart(12)} %`,
    );
  }
} finally {
  await adminPool.query("update private.settings set code_max_failures = 30");
  await adminPool.query("delete from private.connection_code_failures");
  await adminPool.end();
  await directPool.end();
}

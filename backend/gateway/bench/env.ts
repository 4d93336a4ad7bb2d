// The back end a benchmark runs against: the exports of
// `backend/cluster.sh start`, and its administrator's pool.
import { readFileSync } from "node:fs";
import pg from "pg";

function required(name: string): string {
  const v = process.env[name];
  if (!v) {
    console.error('start the back end first: eval "$(backend/cluster.sh start)"');
    process.exit(2);
  }
  return v;
}

export const url = required("KIOSK_BACKEND_URL");
export const key = required("KIOSK_PUBLISHABLE_KEY");
export const store = required("KIOSK_DEMO_STORE_ID");
export const dir = required("KIOSK_BACKEND_DIR");
export const seconds = Number(process.env.BENCH_SECONDS ?? 5);
export const concurrency = Number(process.env.BENCH_CONCURRENCY ?? 8);

export const adminPool = new pg.Pool({
  host: `${dir}/socket`,
  port: Number(process.env.KIOSK_PG_PORT),
  user: "postgres",
  password: readFileSync(`${dir}/superuser.pass`, "utf8").trim(),
  database: "kiosk",
});

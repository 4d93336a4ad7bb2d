// How fast one kiosk's credential walks through the chain's members and
// discount-group codes: phone look-ups answered per second, and how many of
// the 10,000 four-digit codes of the demo group a kiosk gets answered (and
// how long that takes) before the attempt limits stop it.
// Needs the exports of `backend/cluster.sh start` in the environment.
// Options (environment): BENCH_SECONDS (default 5), BENCH_CONCURRENCY (default 8).
// Run: node --import tsx bench/enumeration.ts
import { adminPool, concurrency, key, seconds, store, url } from "./env.ts";

async function rpc(name: string, body: unknown): Promise<{ status: number; data: unknown }> {
  const res = await fetch(`${url}/rest/v1/rpc/${name}`, {
    method: "POST",
    headers: { apikey: key, Authorization: `Bearer ${key}`, "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  return { status: res.status, data: await res.json().catch(() => null) };
}

async function deviceToken(): Promise<string> {
  const { rows } = await adminPool.query("select code from kiosk_admin.issue_connection_code($1)", [store]);
  const r = await rpc("verify_device_token", { p_token: rows[0].code });
  return (r.data as { device_order_token: string }).device_order_token;
}

async function phoneLookups(token: string) {
  let answered = 0;
  let refused = 0;
  let n = 0;
  const end = Date.now() + seconds * 1000;
  await Promise.all(
    Array.from({ length: concurrency }, async () => {
      while (Date.now() < end) {
        const phone = `010${String(10_000_000 + (n++ % 90_000_000)).slice(-8)}`;
        const r = await rpc("kiosk_lookup_member", {
          p_phone: phone,
          p_store_id: store,
          p_device_order_token: token,
        });
        if (r.status === 200) answered++;
        else refused++;
      }
    }),
  );
  console.log(
    `phone look-ups: ${(answered / seconds).toFixed(0)} answered/s, ${refused} refused in ${seconds} s (concurrency ${concurrency})`,
  );
}

async function groupCodes(token: string) {
  const { rows } = await adminPool.query(
    "select id from private.discount_groups where name = '한빛전자 임직원'",
  );
  const group = rows[0].id as string;
  const menu = (await adminPool.query("select md5('pernavik-menu:americano')::uuid::text as id")).rows[0].id;
  let next = 0;
  let answered = 0;
  let refused = 0;
  const found: string[] = [];
  const started = Date.now();
  await Promise.all(
    Array.from({ length: concurrency }, async () => {
      while (next < 10_000) {
        const code = String(next++).padStart(4, "0");
        const r = await rpc("terminal_preview_discount_group", {
          p_group_id: group,
          p_code: code,
          p_items: [{ menu_id: menu, quantity: 1, total_price: 4300 }],
          p_subtotal: 4300,
          p_store_id: store,
          p_device_order_token: token,
          p_device_type: "kiosk",
        });
        if (r.status !== 200) refused++;
        else {
          answered++;
          if ((r.data as { ok?: boolean }).ok) found.push(code);
        }
      }
    }),
  );
  console.log(
    `group codes 0000-9999: ${answered} answered, ${refused} refused, codes found ${JSON.stringify(found)}, ${Date.now() - started} ms`,
  );
}

await phoneLookups(await deviceToken());
await groupCodes(await deviceToken());
await adminPool.end();

// Measures, in Chromium, the time from the start of the navigation to "/menu"
// until the first menu card is in the document.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { chromium } from "playwright-core";
import { serveDist } from "../e2e/serve.mjs";

const { KIOSK_ROOT, KIOSK_BACKEND_URL, KIOSK_BACKEND_DIR, KIOSK_PUBLISHABLE_KEY, KIOSK_E2E_DIST } = process.env;
const CLUSTER = `${KIOSK_ROOT}/backend/cluster.sh`;
const STAND_INS = readFileSync(`${KIOSK_ROOT}/frontend/e2e/stand-ins.js`, "utf8");
const RUNS = Number(process.env.RUNS ?? 9);
const sql = (s) => execFileSync(CLUSTER, ["psql", KIOSK_BACKEND_DIR, "-c", s], { encoding: "utf8" });

async function credential() {
  const code = execFileSync(CLUSTER, ["code", KIOSK_BACKEND_DIR], { encoding: "utf8" }).trim().split(/\s+/)[0];
  const res = await fetch(`${KIOSK_BACKEND_URL}/rest/v1/rpc/verify_device_token`, {
    method: "POST",
    headers: { apikey: KIOSK_PUBLISHABLE_KEY, Authorization: `Bearer ${KIOSK_PUBLISHABLE_KEY}`, "Content-Type": "application/json" },
    body: JSON.stringify({ p_token: code }),
  });
  const a = await res.json();
  return {
    kiosk_store_id: a.store_id,
    kiosk_store_name: a.store_name,
    kiosk_device_order_token: a.device_order_token,
    kiosk_device_order_token_expires_at: a.device_order_token_expires_at,
  };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

const site = await serveDist(KIOSK_E2E_DIST);
const browser = await chromium.launch({
  executablePath: execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim(),
  headless: true,
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
const storage = await credential();

async function firstCardMs(warmCache) {
  const context = await browser.newContext({ viewport: { width: 1080, height: 1920 } });
  await context.addInitScript(STAND_INS);
  await context.addInitScript((entries) => {
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  }, storage);
  await context.addInitScript(() => {
    new MutationObserver((_, obs) => {
      if (document.querySelector('[data-testid^="menu-card-"]')) {
        window.__firstCard = performance.now();
        obs.disconnect();
      }
    }).observe(document, { childList: true, subtree: true });
  });
  const page = await context.newPage();
  if (warmCache) {
    await page.goto(`${site.url}/menu`);
    await page.waitForFunction(() => window.__firstCard !== undefined);
    await page.waitForFunction((key) => !!localStorage.getItem(key), `kiosk_menu_cache_store_v4_${storage.kiosk_store_id}`);
    // The next visit must draw from the cache before any menu read answers.
    await page.route("**/rest/v1/menus*", async (route) => {
      await new Promise((r) => setTimeout(r, 2000));
      await route.continue();
    });
  }
  await page.goto(`${site.url}/menu`);
  await page.waitForFunction(() => window.__firstCard !== undefined, null, { timeout: 30_000 });
  const ms = await page.evaluate(() => window.__firstCard);
  await context.close();
  return ms;
}

async function scenario(label) {
  for (const warm of [false, true]) {
    const times = [];
    for (let i = 0; i < RUNS; i += 1) times.push(await firstCardMs(warm));
    console.log(`${label}, ${warm ? "from the cache" : "from the back end"}: median ${median(times).toFixed(0)} ms over ${RUNS} runs`);
  }
}

await scenario("demo menu");
sql(`insert into menus (id, store_id, category_id, name, price, options, sort_order)
     select gen_random_uuid(), null, 'cat1', '벤치 메뉴 ' || n, 3000 + n, '[]'::jsonb, 100 + n
       from generate_series(1, 300 - (select count(*) from menus)::int) n`);
await scenario("300 items");
await browser.close();
await site.close();

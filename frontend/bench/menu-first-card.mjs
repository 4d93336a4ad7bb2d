// Measures, in Chromium, the time from the start of the navigation to "/menu"
// until the first menu card is in the document.
import { serveDist } from "../e2e/serve.mjs";
import { STAND_INS, credentialStorage, env, launchChromium, sql } from "../e2e/harness.mjs";

const RUNS = Number(process.env.RUNS ?? 9);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

const site = await serveDist(env("KIOSK_E2E_DIST"));
const browser = await launchChromium();
const storage = await credentialStorage();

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
    await page.waitForFunction(
      (key) => !!localStorage.getItem(key),
      `kiosk_menu_cache_store_v4_${storage.kiosk_store_id}`,
    );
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
    console.log(
      `${label}, ${warm ? "from the cache" : "from the back end"}: median ${median(times).toFixed(0)} ms over ${RUNS} runs`,
    );
  }
}

await scenario("demo menu");
sql(`insert into menus (id, store_id, category_id, name, price, options, sort_order)
     select gen_random_uuid(), null, 'cat1', '벤치 메뉴 ' || n, 3000 + n, '[]'::jsonb, 100 + n
       from generate_series(1, 300 - (select count(*) from menus)::int) n`);
await scenario("300 items");
await browser.close();
await site.close();

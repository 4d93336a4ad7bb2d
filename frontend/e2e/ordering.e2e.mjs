// Page tests of the ordering road in Chromium against the local back end and its
// demo store: idle screen, dining choice, menu, option dialog, cart, "/payment".
// Run by tests/layers/40-page-e2e.sh next to the shell's page tests.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { serveDist } from "./serve.mjs";
import { STAND_INS, credentialStorage, env, launchChromium, sql } from "./harness.mjs";

const STORE_ID = env("KIOSK_DEMO_STORE_ID");
const menuId = (key) => `md5('pernavik-menu:${key}')::uuid`;

let browser;
let site;
let storage;

before(async () => {
  site = await serveDist(env("KIOSK_E2E_DIST"));
  browser = await launchChromium();
  storage = await credentialStorage();
});

after(async () => {
  await browser?.close();
  await site?.close();
  sql(`update stores set order_mode = 'ask_first' where id = '${STORE_ID}'`);
  sql(
    `update store_menu_prices set sale_price = 4300 where store_id = '${STORE_ID}' and menu_id = ${menuId("americano")}`,
  );
  sql(
    `delete from store_menu_status where store_id = '${STORE_ID}' and menu_id = ${menuId("cafe_latte")}`,
  );
});

async function newKiosk() {
  const context = await browser.newContext({ viewport: { width: 1080, height: 1920 } });
  await context.addInitScript(STAND_INS);
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem("__seeded")) return;
    sessionStorage.setItem("__seeded", "1");
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  }, storage);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  return { context, page, errors };
}

async function cardByName(page, name) {
  const c = page
    .locator('[data-testid^="menu-card-"]', { has: page.getByText(name, { exact: true }) })
    .first();
  await c.waitFor();
  return c;
}

/** Adds one item with its default choices through the option dialog. */
async function addDefault(page, name, addLabel) {
  await (await cardByName(page, name)).click();
  const dialog = page.getByRole("dialog");
  await dialog.waitFor();
  await dialog.getByRole("button", { name: addLabel }).click();
  await dialog.waitFor({ state: "detached" });
}

describe("ordering in Chromium", { concurrency: false }, () => {
  it("walks from the idle screen to /payment with two lines in Korean", async () => {
    const { page, context, errors } = await newKiosk();
    await page.goto(`${site.url}/`);
    await page.getByRole("button", { name: /주문하기/ }).click();
    await page.getByRole("dialog", { name: "주문 방법을 선택해 주세요" }).waitFor();
    await page.getByRole("button", { name: /매장 식사/ }).click();
    await page.waitForURL(/\/menu$/);
    await page.getByRole("button", { name: "커피", exact: true }).waitFor();
    await addDefault(page, "아메리카노", /장바구니 담기/);
    await addDefault(page, "카페라떼", /장바구니 담기/);
    assert.equal(await page.getByTestId("cart-total").textContent(), "9,300원");
    assert.equal(await page.getByTestId("cart-count").textContent(), "2");
    await page.getByRole("button", { name: "결제하기", exact: true }).last().click();
    await page.waitForURL(/\/payment$/);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("walks the same road in English with the same totals", async () => {
    const { page, context } = await newKiosk();
    await page.goto(`${site.url}/`);
    await page.getByRole("button", { name: "English" }).click();
    await page.getByRole("button", { name: /Order/ }).first().click();
    await page.getByRole("dialog").waitFor();
    await page.getByRole("dialog").getByRole("button").nth(1).click();
    await page.waitForURL(/\/menu$/);
    await addDefault(page, "Americano", /Add to cart/i);
    await addDefault(page, "Caffè Latte", /Add to cart/i);
    assert.match(await page.getByTestId("cart-total").textContent(), /9,300/);
    await context.close();
  });

  it("sees a price change and a sold-out change arrive without a reload", async () => {
    const { page, context } = await newKiosk();
    // A change made before the store's channel has joined with the menu tables
    // would only show with the next version poll; wait for that join first.
    let joined = false;
    page.on("websocket", (ws) =>
      ws.on("framereceived", ({ payload }) => {
        const text = String(payload);
        if (
          text.includes("phx_reply") &&
          text.includes("store_menu_prices") &&
          text.includes('"ok"')
        )
          joined = true;
      }),
    );
    await page.goto(`${site.url}/`);
    await page.getByRole("button", { name: /주문하기/ }).click();
    await page.getByRole("button", { name: /매장 식사/ }).click();
    for (let i = 0; !joined && i < 200; i += 1) await page.waitForTimeout(100);
    assert.ok(joined, "the store's channel never joined with the menu tables");
    const americano = await cardByName(page, "아메리카노");
    assert.match(await americano.getByTestId("card-price").textContent(), /4,300원/);
    const loaded = await page.evaluate(() => performance.timeOrigin);
    sql(
      `update store_menu_prices set sale_price = 4100 where store_id = '${STORE_ID}' and menu_id = ${menuId("americano")}`,
    );
    await page.waitForFunction(
      () =>
        [...document.querySelectorAll('[data-testid="card-price"]')].some(
          (e) => e.textContent === "4,100원",
        ),
      null,
      { timeout: 15_000 },
    );
    sql(
      `insert into store_menu_status (store_id, menu_id, is_sold_out) values ('${STORE_ID}', ${menuId("cafe_latte")}, true)
       on conflict (store_id, menu_id) do update set is_sold_out = true`,
    );
    const latte = await cardByName(page, "카페라떼");
    await latte.getByText("품절").waitFor({ timeout: 15_000 });
    assert.equal(await page.evaluate(() => performance.timeOrigin), loaded);
    await context.close();
  });

  it("goes straight to the menu as takeout in the takeout-only mode, at takeout prices", async () => {
    sql(`update stores set order_mode = 'takeout_only' where id = '${STORE_ID}'`);
    sql(
      `update store_menu_prices set sale_price = 4300 where store_id = '${STORE_ID}' and menu_id = ${menuId("americano")}`,
    );
    const { page, context } = await newKiosk();
    await page.goto(`${site.url}/`);
    await page.getByRole("button", { name: /주문하기/ }).click();
    await page.waitForURL(/\/menu$/);
    assert.equal(await page.getByRole("dialog").count(), 0);
    const americano = await cardByName(page, "아메리카노");
    assert.match(await americano.getByTestId("card-price").textContent(), /4,000원/);
    await context.close();
    sql(`update stores set order_mode = 'ask_first' where id = '${STORE_ID}'`);
  });

  it("draws the idle screen when a banner's address holds a stray %", async () => {
    const id = "5e0c2a4f-9b1d-4c3e-8f7a-6d5b4c3a2b1c";
    const address = `${env("KIOSK_BACKEND_URL")}/storage/v1/object/public/banners/50%할인 (봄).png`;
    sql(
      `insert into display_banners (id, channel, status, title, media_url, media_type, position, target_stores)
       values ('${id}', 'kiosk', 'active', '50% 할인', '${address}', 'image', 0, '{}')`,
    );
    try {
      const { page, context, errors } = await newKiosk();
      await page.goto(`${site.url}/`);
      const slide = page.getByTestId(`slide-${id}`);
      await slide.waitFor({ state: "attached" });
      const drawn = await slide.evaluate((e) => e.style.backgroundImage);
      assert.match(drawn, /50%25%ED%95%A0%EC%9D%B8%20%28%EB%B4%84%29\.png/);
      await page.getByRole("button", { name: /주문하기/ }).waitFor();
      assert.deepEqual(errors, []);
      await context.close();
    } finally {
      sql(`delete from display_banners where id = '${id}'`);
    }
  });

  it("asks first and confirms takeout with the notice", async () => {
    const { page, context } = await newKiosk();
    await page.goto(`${site.url}/`);
    await page.getByRole("button", { name: /주문하기/ }).click();
    await page.getByRole("button", { name: /포장하기/ }).click();
    const notice = page.getByRole("dialog", { name: "[포장주문] 선택하셨습니다." });
    await notice.waitFor();
    await notice.getByRole("button").click();
    await page.waitForURL(/\/menu$/);
    const americano = await cardByName(page, "아메리카노");
    assert.match(await americano.getByTestId("card-price").textContent(), /4,000원/);
    await context.close();
  });
});

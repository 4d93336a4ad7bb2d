// Page tests in Chromium: on the idle, menu and option screens, in every language
// and at both text sizes, every control lies whole on the 1080 x 1920 screen and
// no two controls of the top layer overlap, with the fonts the kiosk host draws
// them in. Run by tests/layers/40-page-e2e.sh.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { STAND_INS, kioskSite, useHostFonts } from "./harness.mjs";

const LANGUAGES = [
  { button: "한국어", largeText: "큰 글씨 모드", item: "아메리카노" },
  { button: "English", largeText: "Large Text", item: "Americano" },
  { button: "中文", largeText: "大字模式", item: "美式咖啡" },
  { button: "日本語", largeText: "大きな文字", item: "アメリカーノ" },
];

const kiosk = kioskSite();

/**
 * What is wrong with the controls of the top layer (an open dialog's, else the
 * page's): a control off the screen or too small for its label, or two controls
 * drawn over each other. A control inside a scrolling area counts with the part
 * that area shows, and not at all while it is scrolled out of sight.
 */
function controlFaults() {
  const W = window.innerWidth;
  const H = window.innerHeight;
  const dialogs = [...document.querySelectorAll('[role="dialog"], [role="alertdialog"]')];
  const layer = dialogs.length > 0 ? dialogs[dialogs.length - 1] : document.body;
  const controls = [...layer.querySelectorAll('button, [role="button"], a[href], input, select')];
  const describe = (el) =>
    `${el.tagName.toLowerCase()} "${(el.getAttribute("aria-label") || el.textContent || "").trim().slice(0, 30)}"`;
  const faults = [];
  const shown = [];
  for (const el of controls) {
    const style = getComputedStyle(el);
    if (style.visibility === "hidden" || style.display === "none" || el.closest("[hidden]"))
      continue;
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    let box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    let scrolled = false;
    for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (s.overflowX === "visible" && s.overflowY === "visible") continue;
      const c = p.getBoundingClientRect();
      // Only an area the customer can scroll makes a hidden part reachable.
      const scrolls = (o) => o === "auto" || o === "scroll";
      scrolled ||=
        (scrolls(s.overflowY) && p.scrollHeight > p.clientHeight + 1) ||
        (scrolls(s.overflowX) && p.scrollWidth > p.clientWidth + 1);
      box = {
        left: Math.max(box.left, c.left),
        top: Math.max(box.top, c.top),
        right: Math.min(box.right, c.right),
        bottom: Math.min(box.bottom, c.bottom),
      };
    }
    if (box.right - box.left < 1 || box.bottom - box.top < 1) continue;
    if (!scrolled && (r.left < -0.5 || r.top < -0.5 || r.right > W + 0.5 || r.bottom > H + 0.5))
      faults.push(`${describe(el)} lies off the screen at ${JSON.stringify(r.toJSON())}`);
    if (!scrolled && (box.right - box.left < r.width - 1 || box.bottom - box.top < r.height - 1))
      faults.push(`${describe(el)} is cut by its container`);
    if (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1)
      faults.push(
        `${describe(el)} is too small for its label (${el.scrollWidth}x${el.scrollHeight} in ${el.clientWidth}x${el.clientHeight})`,
      );
    shown.push({ el, box });
  }
  for (let i = 0; i < shown.length; i += 1)
    for (let j = i + 1; j < shown.length; j += 1) {
      const a = shown[i];
      const b = shown[j];
      if (a.el.contains(b.el) || b.el.contains(a.el)) continue;
      const w = Math.min(a.box.right, b.box.right) - Math.max(a.box.left, b.box.left);
      const h = Math.min(a.box.bottom, b.box.bottom) - Math.max(a.box.top, b.box.top);
      if (w > 0.5 && h > 0.5) faults.push(`${describe(a.el)} overlaps ${describe(b.el)}`);
    }
  return faults;
}

async function assertControlsFit(page, where) {
  // Let entry animations and the fonts settle before measuring.
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(400);
  assert.deepEqual(await page.evaluate(controlFaults), [], where);
}

describe("controls on the screen in Chromium", { concurrency: false }, () => {
  for (const lang of LANGUAGES)
    for (const large of [false, true])
      it(`idle, menu and option screens in ${lang.button}${large ? " with large text" : ""}`, async () => {
        const context = await kiosk.browser.newContext({ viewport: { width: 1080, height: 1920 } });
        await context.addInitScript(STAND_INS);
        await context.addInitScript((entries) => {
          for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
        }, kiosk.storage);
        const page = await context.newPage();
        await useHostFonts(page);
        const errors = [];
        page.on("pageerror", (e) => errors.push(String(e)));
        await page.goto(`${kiosk.site.url}/`);
        await page.getByRole("button", { name: lang.button, exact: true }).click();
        if (large) await page.getByRole("button", { name: lang.largeText, exact: true }).click();
        const where = (screen) => `${screen}, ${lang.button}${large ? ", large text" : ""}`;
        await assertControlsFit(page, where("idle screen"));

        await page.locator(".idle-cta").click();
        const dining = page.getByRole("dialog");
        await dining.waitFor();
        await assertControlsFit(page, where("dining choice"));
        await dining.getByRole("button").nth(1).click();
        await page.waitForURL(/\/menu$/);
        const card = page
          .locator('[data-testid^="menu-card-"]', {
            has: page.getByText(lang.item, { exact: true }),
          })
          .first();
        await card.waitFor();
        await assertControlsFit(page, where("menu screen"));

        await card.click();
        await page.getByRole("dialog").waitFor();
        await assertControlsFit(page, where("option dialog"));
        assert.deepEqual(errors, []);
        await context.close();
      });

  it("the administration popup's segment rows put their buttons under their text", async () => {
    const context = await kiosk.browser.newContext({ viewport: { width: 1080, height: 1920 } });
    await context.addInitScript(STAND_INS);
    await context.addInitScript((entries) => {
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, kiosk.storage);
    const page = await context.newPage();
    await useHostFonts(page);
    await page.goto(`${kiosk.site.url}/`);
    await page.locator(".idle-cta").waitFor();
    await page.keyboard.press("F12");
    const popup = page.getByRole("dialog", { name: "관리자 설정" });
    await popup.waitFor();
    await page.evaluate(() => document.fonts.ready);
    for (const name of ["작은 화면 맞춤", "주문번호 구간"]) {
      const group = popup.getByRole("group", { name, exact: true });
      // The row's text is the element before the buttons.
      const [text, buttons] = await group.evaluate((el) =>
        [el.previousElementSibling, el].map((e) => e.getBoundingClientRect().toJSON()),
      );
      assert.ok(buttons.top >= text.bottom - 0.5, `${name}: buttons beside the text`);
      assert.ok(text.width >= buttons.width - 0.5, `${name}: text squeezed to ${text.width}px`);
    }
    await context.close();
  });
});

// Page tests of the front-end shell in Chromium against the local back end.
// Run by tests/layers/40-page-e2e.sh, which builds the page for the gateway,
// starts the gateway and passes their places in the environment.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { serveDist } from "./serve.mjs";
import { STAND_INS, credentialStorage, env, issueCode, launchChromium, sql } from "./harness.mjs";

const BACKEND_URL = env("KIOSK_BACKEND_URL");
const STORE_ID = env("KIOSK_DEMO_STORE_ID");
const LEGACY_DEVICE_ID = "0f3c9a2e-7b14-4d6a-9e58-1a2b3c4d5e6f";

async function gatewayMode(mode) {
  const res = await fetch(`${BACKEND_URL}/__test/hooks`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ mode }),
  });
  assert.ok(res.ok, `gateway hook ${mode}: ${res.status}`);
}

const isProbe = (url) => new URL(url).pathname === "/rest/v1/";
const isRpc = (name) => (url) => new URL(url).pathname === `/rest/v1/rpc/${name}`;

let browser;
let site;

before(async () => {
  site = await serveDist(env("KIOSK_E2E_DIST"));
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await site?.close();
  await gatewayMode("normal").catch(() => {});
  sql(`update stores set is_open = true where id = '${STORE_ID}'`);
});

async function newKiosk(initialStorage = null) {
  const context = await browser.newContext({ viewport: { width: 1080, height: 1920 } });
  await context.addInitScript(STAND_INS);
  if (initialStorage) {
    // Only on the first load: later loads must see what the page itself stored.
    await context.addInitScript((entries) => {
      if (sessionStorage.getItem("__seeded")) return;
      sessionStorage.setItem("__seeded", "1");
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, initialStorage);
  }
  const page = await context.newPage();
  const consoleLines = [];
  page.on("console", (msg) => consoleLines.push(msg.text()));
  return { context, page, consoleLines };
}

/** The manager picks her card on the upgrade screen and enters her PIN; the page reloads. */
async function renewWithManagerPin(page) {
  await page.getByText("기존 매장 연결을 복구합니다").waitFor();
  await page.getByRole("button", { name: /이서연/ }).click();
  for (const digit of "1357") await page.getByRole("button", { name: digit, exact: true }).click();
  const reloaded = page.waitForEvent("load");
  await page.getByRole("button", { name: "인증하고 기존 연결 복구" }).click();
  await reloaded;
}

describe("front-end shell in Chromium", { concurrency: false }, () => {
  let connected;

  it("a new terminal enters a connection code on the keyboard and reaches the idle route", async () => {
    const kiosk = await newKiosk();
    const { page } = kiosk;
    await page.goto(`${site.url}/`);
    await page.getByText("매장 연결", { exact: true }).waitFor();
    assert.equal(
      await page.getByText("기존 단말 연결 권한이 만료되었습니다", { exact: false }).count(),
      0,
    );

    const code = issueCode();
    const reloaded = page.waitForEvent("load");
    const staffCheck = page.waitForResponse((r) => isRpc("get_store_staff_list")(r.url()));
    await page.keyboard.type(code);
    await page.keyboard.press("Enter");
    await reloaded;
    assert.equal((await staffCheck).status(), 200);

    assert.equal(new URL(page.url()).pathname, "/");
    await page.getByText("주문하기").first().waitFor();
    assert.equal(await page.getByText("매장 연결", { exact: true }).count(), 0);
    const stored = await page.evaluate(() => ({
      store: localStorage.getItem("kiosk_store_id"),
      token: localStorage.getItem("kiosk_device_order_token"),
      prefix: localStorage.getItem("kiosk_order_prefix"),
    }));
    assert.equal(stored.store, STORE_ID);
    assert.match(stored.token, /^[0-9a-f]{64}$/i);
    assert.equal(stored.prefix, code.slice(4, 5));
    await page.waitForFunction(() => localStorage.getItem("kiosk_pos_lan_address") === "127.0.0.1");
    const calls = await page.evaluate(() => window.__nativeCalls.map((c) => c.cmd));
    assert.ok(calls.includes("init_printer"), `native calls: ${calls}`);
    assert.ok(kiosk.consoleLines.some((l) => l.includes("프린터 연결됨: COM5 @ 9600bps")));
    assert.ok(
      kiosk.consoleLines.some((l) =>
        l.startsWith("[KICC] 부팅 점검: 결제 모듈 점검은 Windows 매장에서만"),
      ),
    );
    connected = kiosk;
  });

  it("fits a narrow window by zoom and opens no context menu", async () => {
    const context = await browser.newContext({ viewport: { width: 768, height: 1366 } });
    await context.addInitScript(STAND_INS);
    const page = await context.newPage();
    await page.goto(`${site.url}/`);
    await page.getByText("매장 연결", { exact: true }).waitFor();
    const zoom = Number(await page.evaluate(() => document.documentElement.style.zoom));
    assert.ok(Math.abs(zoom - 768 / 1080) < 1e-5, `zoom ${zoom}`);
    const prevented = await page.evaluate(() => {
      const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      document.querySelector("h1").dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(prevented, true);
    await page.setViewportSize({ width: 1080, height: 1920 });
    await page.waitForFunction(() => document.documentElement.style.zoom === "");
    await context.close();
  });

  it("a rejected token leads to the upgrade screen, and a manager's PIN renews it", async () => {
    const { page, context } = await newKiosk({
      kiosk_store_id: STORE_ID,
      kiosk_store_name: "페르나빅 커피 성수점",
      kiosk_device_order_token: "ab".repeat(32),
      kiosk_device_order_token_expires_at: "2999-01-01T00:00:00Z",
      kiosk_report_device_id: LEGACY_DEVICE_ID,
    });
    await page.goto(`${site.url}/menu`);
    await page.getByText("기존 매장 연결을 복구합니다").waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("kiosk_device_order_token")), null);
    await renewWithManagerPin(page);
    await page.getByText("메뉴선택").waitFor();
    assert.match(
      await page.evaluate(() => localStorage.getItem("kiosk_device_order_token")),
      /^[0-9a-f]{64}$/i,
    );
    await context.close();
  });

  it("a kiosk connected by a code renews its revoked credential with a manager's PIN", async () => {
    const credential = await credentialStorage();
    const { page, context } = await newKiosk(credential);
    // The back end renews a terminal by the device id it reported with a valid
    // credential: here the unresolved-payment report the page sends at start.
    const reported = page.waitForResponse((r) =>
      isRpc("kiosk_report_payment_recovery_pending")(r.url()),
    );
    await page.goto(`${site.url}/`);
    await page.getByText("주문하기").first().waitFor();
    assert.equal((await reported).status(), 200);
    sql(`select kiosk_admin.revoke_device_token('${credential.kiosk_device_order_token}')`);
    await page.reload();
    await renewWithManagerPin(page);
    await page.getByText("주문하기").first().waitFor();
    const token = await page.evaluate(() => localStorage.getItem("kiosk_device_order_token"));
    assert.match(token, /^[0-9a-f]{64}$/i);
    assert.notEqual(token, credential.kiosk_device_order_token);
    await context.close();
  });

  it("calls staff online, speaking and sounding the answer", async () => {
    const { page } = connected;
    await page.goto(`${site.url}/menu`);
    await page.getByText("페르나빅 커피 성수점").waitFor();
    await page.getByRole("button", { name: "음성 안내 켜기" }).click();
    const call = page.waitForResponse((r) => isRpc("kiosk_create_staff_call")(r.url()));
    await page.getByRole("button", { name: "직원 호출" }).click();
    assert.equal((await call).status(), 200);
    await page.getByRole("alertdialog").getByText("직원을 호출했습니다").waitFor();
    await page.waitForFunction(() => window.__spoken.length > 0);
    const spoken = await page.evaluate(() => window.__spoken);
    assert.deepEqual(spoken.at(-1), {
      text: "직원을 호출했습니다. 잠시만 기다려 주세요. 직원이 곧 도와드리겠습니다.",
      lang: "ko-KR",
      volume: 0.9,
      voice: "Korean",
    });
    await page.waitForFunction(() => window.__tones.includes(1400));
    const tones = await page.evaluate(() => window.__tones);
    assert.deepEqual(tones.slice(0, 2), [880, 880]);
    assert.deepEqual(tones.slice(-2), [1000, 1400]);
    await page.getByRole("button", { name: "확인" }).click();
  });

  it("a change of the store's row arrives live", async () => {
    const { page } = connected;
    await page.getByText("메뉴선택").waitFor();
    sql(`update stores set is_open = false where id = '${STORE_ID}'`);
    await page.getByText("메뉴선택").waitFor({ state: "detached", timeout: 10_000 });
    sql(`update stores set is_open = true where id = '${STORE_ID}'`);
    await page.getByText("메뉴선택").waitFor({ timeout: 10_000 });
  });

  it("the gateway going down and up flips the connectivity state after 3 failures and 2 successes", async () => {
    const { page } = connected;
    const probes = [];
    page.on("response", (r) => {
      if (isProbe(r.url())) probes.push(r.status());
    });
    const staffRpc = [];
    page.on("request", (r) => {
      if (isRpc("kiosk_create_staff_call")(r.url())) staffRpc.push(Date.now());
    });
    const reachable = (s) => s < 500;
    const waitProbes = async (ok, count) => {
      const start = probes.length;
      while (probes.slice(start).filter((s) => reachable(s) === ok).length < count)
        await page.waitForTimeout(100);
      await page.waitForTimeout(300);
    };
    /** Presses the staff call and tells which road it took. */
    const callRoad = async () => {
      const before = staffRpc.length;
      await page.getByRole("button", { name: "직원 호출" }).click();
      await page
        .getByRole("alertdialog")
        .getByText(/직원을 호출했습니다|직원 호출을 전송하지 못했습니다/)
        .waitFor();
      const road = staffRpc.length > before ? "back end" : "local network";
      await page.mouse.click(5, 5);
      await page.getByRole("alertdialog").waitFor({ state: "detached" });
      return road;
    };

    await gatewayMode("unavailable");
    await waitProbes(false, 2);
    assert.equal(await callRoad(), "back end");
    await waitProbes(false, 1);
    assert.equal(await callRoad(), "local network");
    await gatewayMode("normal");
    await waitProbes(true, 1);
    assert.equal(await callRoad(), "local network");
    await waitProbes(true, 1);
    assert.equal(await callRoad(), "back end");
  });
});

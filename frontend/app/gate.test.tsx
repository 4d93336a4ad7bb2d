import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installNativeBridge, removeNativeBridge } from "../shell/testing/nativeBridge";
import { CartStore } from "../ordering/cartStore";
import { AppGate } from "./AppGate";
import { supabase } from "../shell/backendClient";
import { CLOSED_ROUTES_SETTLE_MS } from "./closedRoutes";
import { beginCriticalWork } from "../shell/criticalWork";
import { useNativeStart, useScreenFit } from "./KioskApp";
import * as screenFit from "../shell/screenFit";
import { FakeBackend, fakeBackend } from "../shell/testing/fakeBackend";
import { reachable, renderKiosk } from "../shell/testing/renderKiosk";

const STORE = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

function mountGate(path: string | { pathname: string; state: unknown }) {
  const backend = fakeBackend({
    rpc: async () => ({ data: { success: true, eligible: false }, error: null }),
  });
  return renderKiosk(<AppGate cartStore={new CartStore()} />, {
    at: path,
    prober: reachable,
    a11y: false,
    backend,
  });
}

describe("gate and routes", { timeout: 20_000 }, () => {
  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it.each(["/", "/menu", "/admin"])(
    "a terminal without a store shows the credential screens at %s",
    async (path) => {
      sessionStorage.setItem("kiosk_skip_legacy_credential_upgrade", "1");
      mountGate(path);
      expect(screen.getByText("매장 연결")).toBeTruthy();
      expect(screen.queryByRole("toolbar")).toBeNull();
    },
  );

  it.each([
    ["/menu", true, false],
    ["/payment", true, false],
    ["/complete", false, false],
    ["/", false, false],
    ["/no-such-path", false, true],
  ])("a connected kiosk at %s: ordering frame %s, empty page %s", (path, framed, empty) => {
    localStorage.setItem("kiosk_store_id", STORE);
    localStorage.setItem("kiosk_store_name", "강남점");
    localStorage.setItem("kiosk_device_order_token", "ab".repeat(32));
    localStorage.setItem("kiosk_device_order_token_expires_at", "2999-01-01T00:00:00Z");
    const { container } = mountGate(path);
    expect(screen.queryByText("메뉴선택") !== null).toBe(framed);
    // A path without a screen renders nothing of its own.
    if (empty) expect(container.textContent).toBe("");
    else expect(container.textContent).not.toBe("");
  });
});

const closedTitle = "오늘 영업이 종료되었습니다";

describe("routes of a closed store", { timeout: 20_000 }, () => {
  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
    localStorage.setItem("kiosk_store_id", STORE);
    localStorage.setItem("kiosk_store_name", "강남점");
    localStorage.setItem("kiosk_device_order_token", "ab".repeat(32));
    localStorage.setItem("kiosk_device_order_token_expires_at", "2999-01-01T00:00:00Z");
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    // The closing provider reads through the page's shared client.
    const tables = new FakeBackend();
    tables.tables.stores = [{ id: STORE, is_open: false }];
    vi.spyOn(supabase, "from").mockImplementation(tables.from as never);
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it.each([
    ["/", closedTitle],
    ["/menu", closedTitle],
    ["/no-such-path", closedTitle],
    ["/admin", "키오스크 관리자 인증"],
    ["/admin/refund", "매니저 PIN 인증"],
  ])("at %s shows %s", async (path, title) => {
    mountGate(path);
    expect(await screen.findByText(title)).toBeTruthy();
  });

  it("the completion screen keeps its place until it is left", async () => {
    mountGate({ pathname: "/complete", state: { orderNumber: "A-107", totalAmount: 4500 } });
    await act(async () => {});
    expect(screen.queryByText(closedTitle)).toBeNull();
    expect(screen.getByText("A-107")).toBeTruthy();
  });

  it("a charge or an order commit keeps the checkout; the closed screen follows once it has ended", async () => {
    const release = beginCriticalWork("payment");
    mountGate("/payment");
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    expect(screen.queryByText(closedTitle)).toBeNull();
    expect(screen.getByText("메뉴선택")).toBeTruthy();
    const commit = beginCriticalWork("commit");
    act(() => release());
    await act(async () => new Promise((r) => setTimeout(r, CLOSED_ROUTES_SETTLE_MS + 100)));
    expect(screen.queryByText(closedTitle)).toBeNull();
    act(() => commit());
    expect(screen.queryByText(closedTitle)).toBeNull();
    expect(
      await screen.findByText(closedTitle, {}, { timeout: CLOSED_ROUTES_SETTLE_MS + 1000 }),
    ).toBeTruthy();
  });
});

describe("screen fit at the root", () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("applies at once, 200 ms after the last resize of a burst, and at once on a mode change", async () => {
    vi.useFakeTimers();
    const apply = vi.spyOn(screenFit, "applyScreenFit");
    const Probe = () => (useScreenFit(), null);
    render(<Probe />);
    expect(apply).toHaveBeenCalledTimes(1);
    for (let i = 0; i < 5; i += 1) {
      window.dispatchEvent(new Event("resize"));
      await act(async () => vi.advanceTimersByTimeAsync(100));
    }
    expect(apply).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTimeAsync(100));
    expect(apply).toHaveBeenCalledTimes(2);
    window.dispatchEvent(new CustomEvent("kiosk:screen-fit-changed"));
    expect(apply).toHaveBeenCalledTimes(3);
  });
});

describe("native start", () => {
  afterEach(() => {
    cleanup();
    removeNativeBridge();
    vi.restoreAllMocks();
  });

  const Probe = () => (useNativeStart(), null);

  it("calls nothing in a plain browser", () => {
    const info = vi.spyOn(console, "info");
    render(<Probe />);
    expect(info).not.toHaveBeenCalled();
  });

  it.each([
    [
      async () => ({ connected: true, port: "COM5", baud_rate: 9600, error: null }),
      "info",
      "프린터 연결됨: COM5 @ 9600bps",
    ],
    [async () => Promise.reject("port busy"), "warn", "프린터 연결 실패:"],
  ] as const)("logs the outcome inside the native shell (%#)", async (answer, level, line) => {
    const calls: string[] = [];
    installNativeBridge({
      invoke: (cmd: string) => {
        calls.push(cmd);
        if (cmd === "kicc_check_processes") {
          const entry = { running: true, installed: true };
          return Promise.resolve({
            ezcardca: entry,
            ezmsr: entry,
            ezcomm: entry,
            platform_supported: true,
          });
        }
        return answer();
      },
    });
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    render(<Probe />);
    await act(async () => {});
    // All three programs run: the process list is read once.
    expect(calls).toEqual(["init_printer", "kicc_check_processes"]);
    const printerLine = (level === "info" ? info : warn).mock.calls.find((c) =>
      String(c[0]).startsWith("프린터"),
    );
    expect(printerLine?.[0]).toBe(line);
    if (level === "warn") expect(printerLine?.[1]).toBe("port busy");
    expect(info).toHaveBeenCalledWith("[KICC] 부팅 점검:", "KICC 결제 모듈 정상 실행 중.");
  });
});

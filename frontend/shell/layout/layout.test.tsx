import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { Route, Routes, useNavigate } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PANEL_ENABLED_KEY } from "../accessibility/AccessibilityProvider";
import { ADMIN_POPUP_TOGGLE_EVENT, registerHotspotTap } from "../adminHotspot";
import { beginCriticalWork } from "../criticalWork";
import {
  applyScreenFit,
  computeScreenFitZoom,
  readScreenFitMode,
  setScreenFitMode,
} from "../screenFit";
import { fakeBackend, type FakeBackendHandlers } from "../testing/fakeBackend";
import { reachable, renderKiosk } from "../testing/renderKiosk";
import { AccessibilityToolbar, type LanStaffCallSender } from "./AccessibilityToolbar";
import { CustomerCartContext } from "./customerCart";
import { idleCountdownLevel } from "./idleCountdown";
import { KioskLayout } from "./KioskLayout";
import { dispatchStaffCall } from "./staffCall";

const STORE = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const TOKEN = "ab".repeat(32);

describe("screen fit", () => {
  afterEach(() => localStorage.clear());
  it.each([
    [1080, "auto", 1],
    [1200, "compact", 1],
    [900, "auto", 0.8333333333333334],
    [901, "auto", 1],
    [901, "compact", 0.8342592592592593],
    [768, "auto", 0.7111111111111111],
    [768, "off", 1],
    [1079, "compact", 0.9990740740740741],
  ] as const)("width %i in %s gives %f", (width, mode, zoom) =>
    expect(computeScreenFitZoom(width, mode)).toBe(zoom),
  );

  it.each([
    ["COMPACT", "auto"],
    ["", "auto"],
    ["off", "off"],
    ["compact", "compact"],
  ])("stored %j reads as %s", (stored, mode) => {
    localStorage.setItem("kiosk_screen_fit_mode", stored);
    expect(readScreenFitMode()).toBe(mode);
  });

  it("applies the factor below 0.999 only, after every mode change", () => {
    vi.spyOn(window, "innerWidth", "get").mockReturnValue(1079);
    const changed = vi.fn();
    window.addEventListener("kiosk:screen-fit-changed", changed);
    setScreenFitMode("compact");
    expect(changed).toHaveBeenCalledTimes(1);
    expect(applyScreenFit()).toBe(1);
    expect(document.documentElement.style.getPropertyValue("zoom")).toBe("");
    vi.spyOn(window, "innerWidth", "get").mockReturnValue(768);
    expect(applyScreenFit()).toBeCloseTo(0.7111, 4);
    setScreenFitMode("off");
    applyScreenFit();
    expect(document.documentElement.style.getPropertyValue("zoom")).toBe("");
    vi.restoreAllMocks();
  });
});

describe("staff gesture", () => {
  it.each([
    ["four taps within 3 s", [0, 500, 1000, 2999], [false, false, false, true]],
    ["three taps, a pause of 3 s, one tap", [0, 100, 200, 3200], [false, false, false, false]],
    ["a fifth tap starts a new series", [0, 1, 2, 3, 4], [false, false, false, true, false]],
  ])("%s", (_n, times, fired) => {
    const taps: number[] = [];
    expect(times.map((t) => registerHotspotTap(taps, t))).toEqual(fired);
  });
});

describe("idle countdown levels", () => {
  it.each([
    [60, "normal"],
    [31, "normal"],
    [30, "warn"],
    [11, "warn"],
    [10, "danger"],
    [1, "danger"],
  ] as const)("%i s is %s", (n, level) => expect(idleCountdownLevel(n)).toBe(level));
});

describe("staff call roads", () => {
  type Ops = Parameters<typeof dispatchStaffCall>[3];
  const ops = (over: Partial<Ops> = {}): Ops => ({
    makeCallId: () => "call-1",
    now: () => "2026-12-21T10:00:00.000Z",
    sendLan: vi.fn(() => true),
    callRemote: vi.fn(async () => ({ ok: true })),
    ...over,
  });
  it.each([
    ["no store", "online", null, TOKEN, {}, { success: false, error: "STORE_CONNECTION_REQUIRED" }],
    ["offline, sent", "offline", STORE, null, {}, { success: true }],
    [
      "offline, not sent",
      "offline",
      STORE,
      TOKEN,
      { sendLan: (): boolean => false },
      { success: false, error: "LAN_UNAVAILABLE" },
    ],
    [
      "offline, bus throws",
      "offline",
      STORE,
      TOKEN,
      {
        sendLan: (): boolean => {
          throw new Error("x");
        },
      },
      { success: false, error: "LAN_UNAVAILABLE" },
    ],
    [
      "online without token",
      "online",
      STORE,
      null,
      {},
      { success: false, error: "DEVICE_AUTH_REQUIRED" },
    ],
    [
      "online refused",
      "online",
      STORE,
      TOKEN,
      { callRemote: async () => ({ ok: false, error: "RATE_LIMITED" }) },
      { success: false, error: "RATE_LIMITED" },
    ],
    [
      "online refused without text",
      "online",
      STORE,
      TOKEN,
      { callRemote: async () => ({ ok: false }) },
      { success: false, error: "STAFF_CALL_FAILED" },
    ],
    [
      "online throws",
      "online",
      STORE,
      TOKEN,
      {
        callRemote: async () => {
          throw new Error("x");
        },
      },
      { success: false, error: "STAFF_CALL_UNAVAILABLE" },
    ],
  ] as const)("%s", async (_n, state, store, token, over, want) => {
    const o = ops(over as object);
    expect(await dispatchStaffCall(state, store, token, o)).toEqual(want);
  });

  it("sends the call id and time on the local road and never the other road", async () => {
    const o = ops();
    await dispatchStaffCall("offline", STORE, TOKEN, o);
    expect(o.sendLan).toHaveBeenCalledWith({
      callId: "call-1",
      createdAt: "2026-12-21T10:00:00.000Z",
    });
    expect(o.callRemote).not.toHaveBeenCalled();
  });
});

// The shell around the frame: connected, online, over a back end that answers nothing.
const shell = (path: string) => ({ at: path, prober: reachable, backend: fakeBackend() });

function connect() {
  localStorage.setItem("kiosk_store_id", STORE);
  localStorage.setItem("kiosk_store_name", "강남점");
  localStorage.setItem("kiosk_device_order_token", TOKEN);
  localStorage.setItem("kiosk_device_order_token_expires_at", "2999-01-01T00:00:00Z");
}

describe("kiosk layout", { timeout: 20_000 }, () => {
  beforeEach(() => {
    localStorage.clear();
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    vi.useFakeTimers();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  function mountLayout(path = "/menu") {
    connect();
    // The cart as the frame sees it: something to empty when the customer leaves.
    const cart = {
      items: ["아메리카노"],
      clear() {
        this.items = [];
      },
    };
    let go!: (to: string) => void;
    const Nav = () => ((go = useNavigate()), null);
    renderKiosk(
      <CustomerCartContext.Provider value={cart}>
        <Nav />
        <Routes>
          <Route path="/" element={<p>idle</p>} />
          <Route element={<KioskLayout />}>
            <Route path="/menu" element={<p>menu</p>} />
            <Route path="/payment" element={<p>payment</p>} />
          </Route>
        </Routes>
      </CustomerCartContext.Provider>,
      shell(path),
    );
    return { cart, go: (to: string) => act(() => go(to)) };
  }

  const pill = () => screen.getByRole("status");
  const tick = (s: number) => act(async () => vi.advanceTimersByTimeAsync(s * 1000));

  it("counts down, changes colour, and returns home with an empty cart on the 60th tick", async () => {
    const { cart } = mountLayout();
    expect(pill().textContent).toBe("⏱ 60초 후 처음 화면");
    await tick(30);
    expect(pill().textContent).toBe("⏱ 30초 후 처음 화면");
    expect(pill().style.background).toBe("rgb(254, 243, 199)");
    await tick(20);
    expect(pill().style.background).toBe("rgb(254, 226, 226)");
    await tick(9);
    expect(pill().textContent).toBe("⏱ 1초 후 처음 화면");
    await tick(1);
    expect(screen.getByText("idle")).toBeTruthy();
    expect(cart.items).toEqual([]);
  });

  it("starts again at 60 on a touch and on a move between the screens", async () => {
    const { go } = mountLayout();
    await tick(55);
    fireEvent.touchStart(document.body);
    expect(pill().textContent).toBe("⏱ 60초 후 처음 화면");
    expect(pill().style.background).toBe("rgb(241, 245, 249)");
    await tick(20);
    go("/payment");
    expect(screen.getByText("payment")).toBeTruthy();
    expect(pill().textContent).toBe("⏱ 60초 후 처음 화면");
    expect(screen.getByText("← 뒤로")).toBeTruthy();
  });

  it("holds while a payment is in flight and starts over at 60 afterwards", async () => {
    const { cart } = mountLayout("/payment");
    const release = beginCriticalWork("payment");
    await tick(200);
    expect(screen.getByText("payment")).toBeTruthy();
    act(() => release());
    await tick(59);
    expect(pill().textContent).toBe("⏱ 1초 후 처음 화면");
    expect(cart.items).toHaveLength(1);
  });

  it("shows the store name and the senior banner, and opens the admin popup after four taps", async () => {
    mountLayout();
    expect(screen.getByText("강남점")).toBeTruthy();
    const toggled = vi.fn();
    window.addEventListener(ADMIN_POPUP_TOGGLE_EVENT, toggled);
    for (let i = 0; i < 4; i += 1) fireEvent.click(screen.getByText("Pernavik"));
    expect(toggled).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "큰 글씨 모드" }));
    expect(screen.getByText("큰 글씨 모드 ON")).toBeTruthy();
    window.removeEventListener(ADMIN_POPUP_TOGGLE_EVENT, toggled);
  });
});

describe("accessibility toolbar", { timeout: 20_000 }, () => {
  beforeEach(() => {
    localStorage.clear();
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  function mountToolbar(
    handlers: FakeBackendHandlers,
    path = "/menu",
    sendLan?: LanStaffCallSender,
  ) {
    connect();
    const backend = fakeBackend(handlers);
    renderKiosk(<AccessibilityToolbar client={backend.client} sendLan={sendLan} />, shell(path));
    return backend;
  }

  it("calls staff once for two quick presses and closes the success dialog after 8 s", async () => {
    vi.useFakeTimers();
    let answer!: (v: { data: unknown; error: unknown }) => void;
    const backend = mountToolbar({ rpc: () => new Promise((r) => (answer = r)) });
    const call = screen.getByRole("button", { name: "직원 호출" });
    fireEvent.click(call);
    fireEvent.click(call);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole("alertdialog").textContent).toContain("직원에게 알리는 중입니다...");
    await act(async () => answer({ data: { success: true }, error: null }));
    expect(backend.rpcCalls).toEqual([
      { name: "kiosk_create_staff_call", args: { p_store_id: STORE, p_device_order_token: TOKEN } },
    ]);
    expect(screen.getByRole("alertdialog").textContent).toContain("직원을 호출했습니다");
    await act(async () => vi.advanceTimersByTimeAsync(7999));
    expect(screen.queryByRole("alertdialog")).not.toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("shows the error dialog with a retry for a refused call", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const backend = mountToolbar({
      rpc: async () => ({ data: { success: false, error: "STORE_CLOSED" }, error: null }),
    });
    fireEvent.click(screen.getByRole("button", { name: "직원 호출" }));
    expect(await screen.findByText("직원 호출을 전송하지 못했습니다")).toBeTruthy();
    expect(warn).toHaveBeenCalledWith("[StaffCall] POS 알림 전송 실패:", "STORE_CLOSED");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "다시 호출" })));
    expect(backend.rpcCalls).toHaveLength(2);
  });

  it("draws nothing with the panel setting off, and no home button on /", () => {
    localStorage.setItem(PANEL_ENABLED_KEY, "0");
    mountToolbar({});
    expect(screen.queryByRole("toolbar")).toBeNull();
    cleanup();
    localStorage.removeItem(PANEL_ENABLED_KEY);
    mountToolbar({}, "/");
    expect(screen.getByRole("toolbar")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "처음으로" })).toBeNull();
  });
});

import { act, cleanup, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CartStore } from "../ordering/cartStore";
import { AppGate } from "./AppGate";
import { beginCriticalWork } from "../shell/criticalWork";
import { fakeBackend } from "../shell/testing/fakeBackend";
import { reachable, renderKiosk } from "../shell/testing/renderKiosk";
import {
  RECOVERY_RETRY_MS,
  RECOVERY_RETURN_MS,
  RenderRecovery,
} from "../shell/recovery/RenderRecovery";
import { ROOT_ERROR_OPTIONS } from "../shell/recovery/rootErrors";

// Which screens throw while they render.
const { failing } = vi.hoisted(() => ({ failing: new Set<string>() }));
const Failing = ({ name }: { name: string }) => {
  if (failing.has(name)) throw new Error(`${name} broke`);
  return <p>{name} shown</p>;
};
vi.mock("../ordering/MenuScreen/MenuScreen", () => ({ MenuScreen: () => <Failing name="menu" /> }));
vi.mock("../shell/screens/LegacyUpgradeScreen/LegacyUpgradeScreen", () => ({
  LegacyUpgradeScreen: () => <Failing name="credential" />,
}));

const Where = () => <output data-testid="path">{useLocation().pathname}</output>;
const tick = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
const recoveryLines = () =>
  vi.mocked(console.error).mock.calls.filter((c) => String(c[0]).startsWith("[recovery]"));

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: false });
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  failing.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("RenderRecovery", () => {
  const onReset = vi.fn();
  const mount = (path: string) =>
    render(
      <MemoryRouter initialEntries={[path]}>
        <Where />
        <RenderRecovery branch="test" onReset={onReset} staffCall={<button>직원 호출</button>}>
          <Routes>
            <Route path="/" element={<Failing name="start" />} />
            <Route path="/menu" element={<Failing name="menu" />} />
          </Routes>
        </RenderRecovery>
      </MemoryRouter>,
      ROOT_ERROR_OPTIONS,
    );
  beforeEach(() => onReset.mockClear());

  it("logs the failure, forgets the order and is back at the start a few seconds later", async () => {
    failing.add("menu");
    mount("/menu");
    expect(screen.getByTestId("recovery-returning")).toBeTruthy();
    expect(onReset).toHaveBeenCalledTimes(1);
    const [line, error] = recoveryLines()[0];
    expect(line).toBe('[recovery] test: "/menu" failed to render:');
    expect(String(error)).toContain("menu broke");
    await tick(RECOVERY_RETURN_MS - 1);
    expect(screen.getByTestId("path").textContent).toBe("/menu");
    await tick(1);
    expect(screen.getByTestId("path").textContent).toBe("/");
    expect(screen.getByText("start shown")).toBeTruthy();
  });

  it("rests on the plain screen with the staff call when the start fails again, trying once a minute", async () => {
    failing.add("start");
    mount("/");
    await tick(RECOVERY_RETURN_MS);
    expect(screen.getByTestId("recovery-resting")).toBeTruthy();
    expect(screen.getByRole("button", { name: "직원 호출" })).toBeTruthy();
    const failures = recoveryLines().length;
    await tick(RECOVERY_RETRY_MS - 1);
    expect(recoveryLines()).toHaveLength(failures);
    await tick(1);
    expect(screen.getByTestId("recovery-resting")).toBeTruthy();
    expect(recoveryLines()).toHaveLength(failures + 1);
    failing.delete("start");
    await tick(RECOVERY_RETRY_MS);
    expect(screen.getByText("start shown")).toBeTruthy();
  });

  it("resets nothing while money is moving and starts over when the hold ends", async () => {
    const release = beginCriticalWork("payment");
    failing.add("menu");
    mount("/menu");
    expect(screen.getByTestId("recovery-held")).toBeTruthy();
    await tick(3 * RECOVERY_RETRY_MS);
    expect(onReset).not.toHaveBeenCalled();
    expect(screen.getByTestId("path").textContent).toBe("/menu");
    act(() => release());
    expect(onReset).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("recovery-returning")).toBeTruthy();
    await tick(RECOVERY_RETURN_MS);
    expect(screen.getByTestId("path").textContent).toBe("/");
  });
});

describe("the gate's two branches", () => {
  const STORE = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
  function mountGate(path: string, cart: CartStore) {
    const backend = fakeBackend({
      rpc: async () => ({ data: { success: true, eligible: false }, error: null }),
    });
    return renderKiosk(
      <>
        <Where />
        <AppGate cartStore={cart} />
      </>,
      { at: path, prober: reachable, a11y: false, backend },
      ROOT_ERROR_OPTIONS,
    );
  }

  it("a failing kiosk screen empties the cart and the kiosk returns to the start", async () => {
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    localStorage.setItem("kiosk_store_id", STORE);
    localStorage.setItem("kiosk_store_name", "강남점");
    localStorage.setItem("kiosk_device_order_token", "ab".repeat(32));
    localStorage.setItem("kiosk_device_order_token_expires_at", "2999-01-01T00:00:00Z");
    const cart = new CartStore();
    cart.addItem({
      menuId: "m",
      name: "라떼",
      nameKo: "라떼",
      image: "",
      basePrice: 5000,
      options: [],
      optionPrice: 0,
      qty: 1,
      allowDineIn: true,
      allowTakeout: true,
    });
    failing.add("menu");
    mountGate("/menu", cart);
    await tick(0);
    expect(screen.getByTestId("recovery-returning")).toBeTruthy();
    expect(cart.getSnapshot().items).toEqual([]);
    await tick(RECOVERY_RETURN_MS);
    expect(screen.getByTestId("path").textContent).toBe("/");
    expect(screen.queryByTestId("recovery-returning")).toBeNull();
    localStorage.clear();
  });

  it("a failing credential screen is drawn again a few seconds later", async () => {
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    sessionStorage.setItem("kiosk_skip_legacy_credential_upgrade", "1");
    failing.add("credential");
    mountGate("/", new CartStore());
    await tick(0);
    expect(screen.getByTestId("recovery-returning")).toBeTruthy();
    failing.delete("credential");
    await tick(RECOVERY_RETURN_MS);
    expect(screen.getByText("credential shown")).toBeTruthy();
    sessionStorage.clear();
  });
});

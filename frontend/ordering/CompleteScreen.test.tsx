import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TrackedOrder } from "../reconciliation/OrderProvider";
import type { CompletePrintingProps } from "../shared/completeRoute";
import { CompleteScreen } from "./CompleteScreen";
import { mountCompleteScreen } from "./testing/completeScreenRig";
import { FakeBackend } from "../shell/testing/fakeBackend";

const STORE = "5d0f3c1e-8a4b-4c2d-9e6f-1a2b3c4d5e6f";
const ORDER = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const { backend } = vi.hoisted(() => ({ backend: { current: null as unknown } }));

vi.mock("../shell/backendClient", () => ({
  get supabase() {
    return backend.current;
  },
}));
vi.mock("../shell/storeConnection/StoreConnectionProvider", () => ({
  useStoreConnection: () => ({ resolvedStoreId: STORE, deviceOrderToken: "ab".repeat(32) }),
  useOptionalStoreConnection: () => null,
}));

const mount = (state: unknown, order: TrackedOrder | null = null) =>
  mountCompleteScreen(<CompleteScreen />, state, order);

const order = (extra: Partial<TrackedOrder> = {}): TrackedOrder => ({
  id: ORDER,
  orderNumber: "A-017",
  status: "preparing",
  estimatedTime: 0,
  totalAmount: 4500,
  paymentMethod: "card",
  clientOrderId: "c",
  ...extra,
});

let fake: FakeBackend;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  fake = new FakeBackend();
  backend.current = fake;
  fake.tables = { stores: [{ id: STORE, kiosk_pager_enabled: false }] };
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("CompleteScreen", () => {
  it("goes back to the start without an order", async () => {
    mount(null);
    expect(await screen.findByText("start")).toBeTruthy();
  });

  it("shows the order and returns to the start 15 s later, emptying the cart", async () => {
    const cart = mount({ orderNumber: "A-017", totalAmount: 4500 }, order());
    // The content is shown, and its countdown starts, once the pager step has read the store.
    await waitFor(() => expect(screen.getByTestId("complete-content").hidden).toBe(false));
    expect(screen.getByTestId("order-number").textContent).toBe("A-017");
    expect(screen.getByTestId("order-status").textContent).toBe("제조 중");
    expect(screen.getByTestId("order-wait").textContent).toBe("곧 준비됩니다");
    await act(async () => vi.advanceTimersByTimeAsync(14_000));
    expect(screen.queryByText("start")).toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(1_500));
    expect(await screen.findByText("start")).toBeTruthy();
    expect(cart.getSnapshot().items).toEqual([]);
  });

  it("saves a typed pager number that the back end echoes", async () => {
    fake.tables.stores[0].kiosk_pager_enabled = true;
    fake.rpcAnswers.terminal_set_pager_number = () => ({
      data: { success: true, pager_number: 7, table_number: "7" },
      error: null,
    });
    mount({ orderNumber: "A-017", totalAmount: 4500 }, order());
    const entry = await screen.findByTestId("pager-entry");
    fireEvent.keyDown(entry, { key: "0" });
    fireEvent.keyDown(entry, { key: "7" });
    expect(screen.getByTestId("pager-display").textContent).toBe("07");
    fireEvent.keyDown(entry, { key: "Enter" });
    expect(await screen.findByText("진동벨 7번을 가져가 주세요")).toBeTruthy();
  });

  it("keeps the home button off and dimmed and the countdown still while a print runs", async () => {
    // The printing part as the root hands it over, driven by the test.
    function Printing({ ready, onHoldChange }: CompletePrintingProps) {
      if (!ready) return null;
      const report = (printing: boolean) => () => onHoldChange({ printing, errorShown: false });
      return (
        <>
          <button type="button" onClick={report(true)}>
            print starts
          </button>
          <button type="button" onClick={report(false)}>
            print ends
          </button>
        </>
      );
    }
    mountCompleteScreen(<CompleteScreen printing={Printing} />, { orderNumber: "A-017" }, order());
    fireEvent.click(await screen.findByRole("button", { name: "print starts" }));
    const home = screen.getByRole("button", { name: "🏠 처음으로 돌아가기" }) as HTMLButtonElement;
    expect(home.disabled).toBe(true);
    expect(home.style.opacity).toBe("0.6");
    await act(async () => vi.advanceTimersByTimeAsync(20_000));
    expect(screen.getByTestId("auto-return").textContent).toContain("15초");
    fireEvent.click(home);
    expect(screen.queryByText("start")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "print ends" }));
    expect(home.disabled).toBe(false);
    expect(home.style.opacity).toBe("1");
    fireEvent.click(home);
    expect(await screen.findByText("start")).toBeTruthy();
  });

  it("lets the customer skip when the store's setting cannot be read", async () => {
    fake.errors.stores = { message: "offline" };
    mount({ orderNumber: "OFF-123", totalAmount: 4500 }, order({ id: "offline-c" }));
    expect((await screen.findByRole("alert")).textContent).toContain(
      "매장 진동벨 설정을 확인하지 못했습니다",
    );
    fireEvent.click(screen.getByRole("button", { name: "건너뛰기 (번호 없이 완료)" }));
    expect((await screen.findByTestId("order-number")).textContent).toBe("OFF-123");
    expect(screen.getByTestId("complete-content").hidden).toBe(false);
  });
});

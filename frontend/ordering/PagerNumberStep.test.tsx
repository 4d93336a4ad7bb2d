import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PAGER_SETTING_READ_LIMIT_MS, PagerNumberStep } from "./PagerNumberStep";
import { FakeBackend } from "../shell/testing/fakeBackend";
import { kioskStack } from "../shell/testing/renderKiosk";

// The step reads the shared client; each test installs a fresh fake behind it.
const client = vi.hoisted(() => ({ fake: null as unknown }));
vi.mock("../shell/backendClient", () => ({
  supabase: new Proxy({}, { get: (_, k) => Reflect.get(client.fake as object, k) }),
}));

const STORE = "5d0f3c1e-8a4b-4c2d-9e6f-1a2b3c4d5e6f";
const ORDER = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

let fake: FakeBackend;
let broadcasts: unknown[];
let onReady: ReturnType<typeof vi.fn<(n: number | null) => void>>;

beforeEach(() => {
  fake = new FakeBackend();
  // As the real client: the session is read asynchronously before a skip broadcasts.
  client.fake = Object.assign(fake, {
    auth: { getSession: async () => ({ data: { session: null } }) },
  });
  fake.tables = { stores: [{ id: STORE, kiosk_pager_enabled: true }] };
  broadcasts = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (_url: string, init: RequestInit) => {
      broadcasts.push(JSON.parse(String(init.body)).messages[0].payload);
      return new Response("{}");
    }),
  );
  onReady = vi.fn();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

/** The step as its parent renders it: a new inline callback on every render. */
function step() {
  return kioskStack(
    <PagerNumberStep
      storeId={STORE}
      orderId={ORDER}
      token={"ab".repeat(32)}
      onReady={(n) => onReady(n)}
    />,
    {},
  );
}

const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));
const settingReads = () => fake.reads.filter((r) => r.select === "kiosk_pager_enabled").length;
const skipButton = () => screen.getByRole("button", { name: "건너뛰기 (번호 없이 완료)" });

describe("PagerNumberStep", () => {
  it("reads the store's setting once, however often its parent renders", async () => {
    fake.errors.stores = { message: "offline" };
    const view = render(step());
    await settle();
    expect(screen.getByRole("alert").textContent).toContain(
      "매장 진동벨 설정을 확인하지 못했습니다",
    );
    view.rerender(step());
    view.rerender(step());
    await settle();
    expect(settingReads()).toBe(1);
    expect(screen.getByRole("alert")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "설정 확인 재시도" }));
    await settle();
    expect(settingReads()).toBe(2);
  });

  it("gives up on a setting read that does not answer, offering the retry and the skip", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      fake.gate = new Promise(() => {});
      render(step());
      await act(async () => vi.advanceTimersByTimeAsync(PAGER_SETTING_READ_LIMIT_MS - 100));
      expect(screen.queryByRole("alert")).toBeNull();
      await act(async () => vi.advanceTimersByTimeAsync(200));
      expect(screen.getByRole("alert").textContent).toContain(
        "매장 진동벨 설정을 확인하지 못했습니다",
      );
      expect(screen.getByRole("button", { name: "설정 확인 재시도" })).toBeTruthy();
      fireEvent.click(skipButton());
      await settle();
      expect(onReady).toHaveBeenCalledWith(null);
    } finally {
      vi.useRealTimers();
    }
  });

  it("keeps the entry open through a parent's render after the setting changed", async () => {
    const view = render(step());
    const entry = await screen.findByTestId("pager-entry");
    fireEvent.keyDown(entry, { key: "4" });
    fake.tables.stores[0].kiosk_pager_enabled = false;
    view.rerender(step());
    await settle();
    expect(onReady).not.toHaveBeenCalled();
    expect(screen.getByTestId("pager-display").textContent).toBe("4");
  });

  it("sends one broadcast for a skip tapped twice", async () => {
    render(step());
    await screen.findByTestId("pager-entry");
    fireEvent.click(skipButton());
    fireEvent.click(skipButton());
    await settle();
    expect(broadcasts).toEqual([{ storeId: STORE, orderId: ORDER, skipped: true }]);
    expect(onReady.mock.calls).toEqual([[null]]);
  });

  it("ignores a skip while a save runs, and a save after a skip", async () => {
    let answer!: (v: { data: unknown; error: null }) => void;
    const rpc = vi.fn(() => new Promise((r) => (answer = r)));
    fake.rpc = rpc as never;
    render(step());
    const entry = await screen.findByTestId("pager-entry");
    fireEvent.keyDown(entry, { key: "7" });
    fireEvent.keyDown(entry, { key: "Enter" });
    fireEvent.click(skipButton());
    await act(async () =>
      answer({ data: { success: true, pager_number: 7, table_number: "7" }, error: null }),
    );
    await settle();
    expect(onReady.mock.calls).toEqual([[7]]);
    expect(broadcasts).toEqual([]);

    cleanup();
    onReady.mockClear();
    rpc.mockClear();
    render(step());
    const again = await screen.findByTestId("pager-entry");
    fireEvent.keyDown(again, { key: "7" });
    fireEvent.click(skipButton());
    fireEvent.keyDown(again, { key: "Enter" });
    await settle();
    expect(rpc).not.toHaveBeenCalled();
    expect(onReady.mock.calls).toEqual([[null]]);
    expect(broadcasts).toHaveLength(1);
  });
});

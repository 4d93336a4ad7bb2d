import { act, cleanup, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { beginCriticalWork } from "../criticalWork";
import { fakeBackend, type FakeBackendHandlers, type Reply } from "../testing/fakeBackend";
import { renderKiosk } from "../testing/renderKiosk";
import { useStoreConnection } from "./StoreConnectionProvider";

const STORE = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const TOKEN = "cd".repeat(32);

function keys(expiresInMs = 86_400_000) {
  localStorage.setItem("kiosk_store_id", STORE);
  localStorage.setItem("kiosk_store_name", "강남점");
  localStorage.setItem("kiosk_device_order_token", TOKEN);
  localStorage.setItem(
    "kiosk_device_order_token_expires_at",
    new Date(Date.now() + expiresInMs).toISOString(),
  );
}

function mount(handlers: FakeBackendHandlers = {}) {
  const backend = fakeBackend(handlers);
  const reload = vi.fn();
  const ctx: { value?: ReturnType<typeof useStoreConnection> } = {};
  const Probe = () => {
    ctx.value = useStoreConnection();
    return <p>kiosk</p>;
  };
  const { realtime } = renderKiosk(<Probe />, { a11y: false, backend, reload });
  return { ...backend, realtime, reload, ctx: ctx as Required<typeof ctx> };
}

const staffListOk = async (name: string): Promise<Reply> =>
  name === "get_store_staff_list" ? { data: [], error: null } : { data: null, error: null };

describe("store connection provider", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    sessionStorage.clear();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("renders at once without any stored key", () => {
    const { ctx, rpcCalls } = mount();
    expect(screen.getByText("kiosk")).toBeTruthy();
    expect(ctx.value.connection).toBeNull();
    expect([ctx.value.requiresReconnect, ctx.value.requiresCredentialUpgrade]).toEqual([
      false,
      false,
    ]);
    expect(rpcCalls).toEqual([]);
  });

  it("shows nothing until the start-up check answers, and drops a rejected token", async () => {
    keys();
    let answer!: (r: Reply) => void;
    const { ctx } = mount({
      rpc: (name) =>
        name === "get_store_staff_list"
          ? new Promise((resolve) => (answer = resolve))
          : Promise.resolve({ data: "", error: null }),
    });
    expect(screen.queryByText("kiosk")).toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(0));
    await act(async () =>
      answer({
        data: null,
        error: { code: "42501", message: "x", hint: "STORE_CONTEXT_MISMATCH" },
      }),
    );
    expect(screen.getByText("kiosk")).toBeTruthy();
    expect(ctx.value.requiresCredentialUpgrade).toBe(true);
    expect(ctx.value.connection?.storeId).toBe(STORE);
    expect(localStorage.getItem("kiosk_device_order_token")).toBeNull();
  });

  it("keeps the credential when the check hangs, after 5 s", async () => {
    keys();
    const { ctx } = mount({ rpc: () => new Promise(() => {}) });
    await act(async () => vi.advanceTimersByTimeAsync(4999));
    expect(screen.queryByText("kiosk")).toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(ctx.value.deviceOrderToken).toBe(TOKEN);
  });

  it("skips the check while the web view reports itself offline", () => {
    keys();
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    const { rpcCalls, ctx } = mount({ rpc: staffListOk });
    expect(screen.getByText("kiosk")).toBeTruthy();
    expect(rpcCalls.map((c) => c.name)).not.toContain("get_store_staff_list");
    expect(ctx.value.deviceOrderToken).toBe(TOKEN);
  });

  it("wakes every 2,147,000,000 ms and drops the token at its expiry", async () => {
    keys(30 * 86_400_000);
    const { ctx } = mount({ rpc: staffListOk });
    await act(async () => vi.advanceTimersByTimeAsync(2_147_000_000));
    expect(ctx.value.deviceOrderToken).toBe(TOKEN);
    await act(async () => vi.advanceTimersByTimeAsync(30 * 86_400_000 - 2_147_000_000));
    expect(ctx.value.deviceOrderToken).toBeNull();
    expect(ctx.value.requiresCredentialUpgrade).toBe(true);
  });

  it("waits with the drop while a payment is in flight", async () => {
    keys(10_000);
    const { ctx } = mount({ rpc: staffListOk });
    await act(async () => vi.advanceTimersByTimeAsync(0));
    const release = beginCriticalWork("payment");
    await act(async () => vi.advanceTimersByTimeAsync(20_000));
    expect(ctx.value.requiresCredentialUpgrade).toBe(false);
    act(() => release());
    expect(ctx.value.requiresCredentialUpgrade).toBe(true);
  });

  it("reads the eight settings, logs a failed one and follows realtime updates", async () => {
    keys();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const values: Record<string, unknown> = {
      require_employee_number: true,
      kiosk_idle_slide_seconds: 2.5,
      order_mode: "ask_first",
      kiosk_order_wait_minutes: 15,
      payment_method_config: { kiosk: { hidden: ["easy"] } },
    };
    const { ctx, reads, realtime } = mount({
      rpc: staffListOk,
      column: async (_t, column) =>
        column === "wechat_pay_enabled"
          ? { data: null, error: { message: "timeout" } }
          : { data: { [column]: values[column] ?? null }, error: null },
    });
    await act(async () => vi.advanceTimersByTimeAsync(300));
    expect(reads.map((r) => r.select)).toEqual([
      "require_employee_number",
      "kiosk_idle_slides_only",
      "kiosk_idle_slide_seconds",
      "order_mode",
      "kiosk_pager_enabled",
      "kiosk_order_wait_minutes",
      "wechat_pay_enabled",
      "payment_method_config",
    ]);
    expect(warn).toHaveBeenCalledWith(
      "[StoreConnection] failed to fetch wechat_pay_enabled:",
      "timeout",
    );
    const v = ctx.value;
    expect([
      v.requireEmployeeNumber,
      v.kioskIdleSlideSeconds,
      v.orderMode,
      v.kioskOrderWaitMinutes,
      v.wechatPayEnabled,
    ]).toEqual([true, 2.5, "ask_first", 15, false]);
    expect(v.paymentMethodConfig.kiosk.hidden).toEqual(["easy"]);
    expect(localStorage.getItem(`kiosk.orderWaitMinutes:${STORE}`)).toBe("15");
    expect(realtime.channels[0].name).toBe(`store:${STORE}:bus`);
    expect(realtime.channels[0].handlers[0].filter).toEqual({
      event: "UPDATE",
      schema: "public",
      table: "stores",
      filter: `id=eq.${STORE}`,
    });
    act(() =>
      realtime.deliver("stores", { kiosk_pager_enabled: true, kiosk_order_wait_minutes: 30 }),
    );
    expect([
      ctx.value.kioskPagerEnabled,
      ctx.value.orderMode,
      ctx.value.kioskOrderWaitMinutes,
    ]).toEqual([true, "ask_first", 30]);
  });

  it("starts offline with the cached wait minutes", async () => {
    keys();
    localStorage.setItem(`kiosk.orderWaitMinutes:${STORE}`, "25");
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { ctx } = mount({
      rpc: staffListOk,
      column: async () => ({ data: null, error: { message: "TypeError: fetch failed" } }),
    });
    await act(async () => vi.advanceTimersByTimeAsync(10));
    expect(ctx.value.kioskOrderWaitMinutes).toBe(25);
  });

  it("connects with a code, storing the credential as received and the prefix, then reloads", async () => {
    sessionStorage.setItem("kiosk_skip_legacy_credential_upgrade", "1");
    const expiry = new Date(Date.now() + 3_600_000).toISOString();
    const { ctx, rpcCalls, reload } = mount({
      rpc: async () => ({
        data: {
          success: true,
          store_id: STORE,
          store_name: " 강남점 ",
          device_order_token: TOKEN,
          device_order_token_expires_at: expiry,
        },
        error: null,
      }),
    });
    let result: unknown;
    await act(async () => {
      result = await ctx.value.connectWithToken(" pnv-k7q2x9 ");
    });
    expect(rpcCalls[0]).toEqual({ name: "verify_device_token", args: { p_token: "PNV-K7Q2X9" } });
    expect(result).toEqual({ success: true, storeId: STORE, storeName: " 강남점 " });
    expect(ctx.value.connection).toEqual({ storeId: STORE, storeName: " 강남점 " });
    expect(localStorage.getItem("kiosk_store_name")).toBe(" 강남점 ");
    expect(localStorage.getItem("kiosk_device_order_token_expires_at")).toBe(expiry);
    expect(localStorage.getItem("kiosk_order_prefix")).toBe("K");
    expect(sessionStorage.getItem("kiosk_skip_legacy_credential_upgrade")).toBeNull();
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it.each([
    [
      {
        data: {
          success: true,
          store_id: "nope",
          store_name: "x",
          device_order_token: TOKEN,
          device_order_token_expires_at: "2999-01-01T00:00:00Z",
        },
        error: null,
      },
      "연결 정보의 형식이 올바르지 않습니다. 관리자에게 문의한 뒤 다시 연결해 주세요.",
    ],
    [{ data: null, error: { message: "Invalid code" } }, "Invalid code"],
    [{ data: null, error: { message: "" } }, ""],
  ])("stores nothing and reports a failure for %j", async (reply, error) => {
    const { ctx, reload } = mount({ rpc: async () => reply });
    let result: unknown;
    await act(async () => {
      result = await ctx.value.connectWithToken("PNV-AAAAAA");
    });
    expect(result).toEqual({ success: false, error });
    expect(localStorage.length).toBe(0);
    expect(reload).not.toHaveBeenCalled();
    expect(ctx.value.isVerifying).toBe(false);
  });

  it("reports a credential that the storage did not keep, before it sets any state", async () => {
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, k, v) {
      if (k === "kiosk_device_order_token") throw new DOMException("full", "QuotaExceededError");
      setItem.call(this, k, v);
    });
    const { ctx, reload } = mount({
      rpc: async () => ({
        data: {
          success: true,
          store_id: STORE,
          store_name: "강남점",
          device_order_token: TOKEN,
          device_order_token_expires_at: "2999-01-01T00:00:00Z",
        },
        error: null,
      }),
    });
    let result: unknown;
    await act(async () => {
      result = await ctx.value.connectWithToken("PNV-AAAAAA");
    });
    expect(result).toEqual({
      success: false,
      error: "연결 정보를 저장하지 못했습니다. 새 연결 코드를 받아 다시 연결해 주세요.",
    });
    expect(reload).not.toHaveBeenCalled();
    expect([ctx.value.connection, ctx.value.deviceOrderToken]).toEqual([null, null]);
    expect(localStorage.getItem("kiosk_store_id")).toBeNull();
    expect(localStorage.getItem("kiosk_order_prefix")).toBeNull();
  });

  it("refuses a malformed PIN without asking the back end", async () => {
    keys(-1);
    const { ctx, rpcCalls } = mount();
    let result: unknown;
    await act(async () => {
      result = await ctx.value.upgradeLegacyCredential(
        "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4e",
        "12a4",
      );
    });
    expect(result).toEqual({ success: false, error: "직원을 선택하고 4자리 PIN을 입력해 주세요." });
    expect(rpcCalls).toEqual([]);
  });

  it("disconnect forgets the store, keeps the prefix, marks the session and reloads", () => {
    keys();
    localStorage.setItem("kiosk_order_prefix", "K");
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    const { ctx, reload } = mount();
    act(() => ctx.value.disconnect());
    expect(localStorage.getItem("kiosk_store_id")).toBeNull();
    expect(localStorage.getItem("kiosk_order_prefix")).toBe("K");
    expect(sessionStorage.getItem("kiosk_skip_legacy_credential_upgrade")).toBe("1");
    expect(reload).toHaveBeenCalled();
  });
});

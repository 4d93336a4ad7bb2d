import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AccessibilityProvider } from "../shell/accessibility/AccessibilityProvider";
import { supabase } from "../shell/backendClient";
import { ConnectivityProvider } from "../shell/ConnectivityProvider";
import { FakeBackend, type Reply } from "../shell/testing/fakeBackend";
import { AdminScreen } from "./AdminScreen";
import {
  buildReopenFallback,
  getKstDateKey,
  releaseDailyClosing,
  resolveAdminDataMode,
  saveEmployeeGate,
  type AdminContext,
} from "./adminSession";
import {
  CASHIER,
  MANAGER,
  OWNER,
  STORE,
  renderConnected,
  seedConnectedKiosk,
  staffRpc,
  type RpcHandler,
} from "../shared/testing/adminRig";

const MENU = "7d4f1b6e-3c2a-4e8f-9b1d-2a3c4e5f6a7b";
const PINS = { [OWNER.id]: "2580", [MANAGER.id]: "1357", [CASHIER.id]: "8642" };
const EXPIRED = "관리자 인증이 만료되었습니다. 다시 PIN 인증해 주세요.";

const session = (expiresInMs = 60_000) => ({
  operatorToken: "cd".repeat(32),
  operatorExpiresAt: new Date(Date.now() + expiresInMs).toISOString(),
  deviceId: "device-1",
  staffId: MANAGER.id,
});

function ctx(
  over: Partial<AdminContext> = {},
  rpc?: (name: string, args: unknown) => Promise<Reply>,
): AdminContext {
  const calls: unknown[] = [];
  return {
    client: {
      rpc:
        rpc ??
        (async (...a: unknown[]) => (calls.push(a), { data: { success: true }, error: null })),
    } as never,
    storeId: STORE,
    deviceOrderToken: "ab".repeat(32),
    session: session(),
    ...over,
  };
}

describe("data modes and the screen's back-end actions", () => {
  it.each<[string, string, Partial<AdminContext>]>([
    ["no back end", "mock", { client: null, session: null }],
    ["no store", "blocked", { storeId: null }],
    ["no device token", "blocked", { deviceOrderToken: null }],
    ["no proof", "blocked", { session: null }],
    ["an expired proof", "blocked", { session: session(-1) }],
    [
      "a proof of unreadable expiry",
      "blocked",
      { session: { ...session(), operatorExpiresAt: "later" } },
    ],
    ["a live proof", "remote", {}],
  ])("%s gives %s", (_name, mode, over) => {
    expect(resolveAdminDataMode(ctx(over))).toBe(mode);
  });

  it("today's date key is Korean standard time", () => {
    expect(getKstDateKey(Date.parse("2026-03-01T14:59:59Z"))).toBe("2026-03-01");
    expect(getKstDateKey(Date.parse("2026-03-01T15:00:00Z"))).toBe("2026-03-02");
  });

  it("the employee gate falls back to the two-parameter form on an older back end", async () => {
    const calls: Array<[string, unknown]> = [];
    const outcome = await saveEmployeeGate(
      ctx({}, async (name, args) => {
        calls.push([name, args]);
        return calls.length === 1
          ? { data: null, error: { code: "PGRST202", message: "none" } }
          : { data: { success: true }, error: null };
      }),
      true,
    );
    expect(outcome).toEqual({ ok: true });
    expect(calls[0][1]).toMatchObject({
      p_enabled: true,
      p_operator_token: "cd".repeat(32),
      p_staff_id: MANAGER.id,
    });
    expect(calls[1]).toEqual(["kiosk_set_employee_gate", { p_store_id: STORE, p_enabled: true }]);
  });

  it.each<[string, Partial<AdminContext>, Reply | null, unknown]>([
    [
      "no proof",
      { session: null },
      null,
      { ok: false, error: "매장이 연결되지 않아 설정을 저장할 수 없습니다." },
    ],
    ["an expired proof", { session: session(-1) }, null, { ok: false, error: EXPIRED }],
    [
      "a call error",
      {},
      { data: null, error: { message: "" } },
      { ok: false, error: "설정 저장에 실패했습니다." },
    ],
    [
      "a refusal",
      {},
      { data: { success: false, error: "이 작업을 할 권한이 없는 직원입니다." }, error: null },
      { ok: false, error: "이 작업을 할 권한이 없는 직원입니다." },
    ],
  ])("the employee gate with %s", async (_name, over, reply, outcome) => {
    const rpc = vi.fn(async () => reply!);
    expect(await saveEmployeeGate(ctx(over, rpc), true)).toEqual(outcome);
    if (!reply) expect(rpc).not.toHaveBeenCalled();
  });

  it.each<[string, Partial<AdminContext>, Reply, unknown]>([
    ["no back end", { client: null }, { data: null, error: null }, { ok: true, mock: true }],
    [
      "an expired proof",
      { session: session(-1) },
      { data: null, error: null },
      { ok: false, error: EXPIRED },
    ],
    [
      "a refusal with message and error",
      {},
      { data: { success: false, message: "이미 영업 중입니다.", error: "E" }, error: null },
      { ok: false, error: "이미 영업 중입니다." },
    ],
    [
      "a refusal with neither",
      {},
      { data: { success: false }, error: null },
      { ok: false, error: "마감 해제에 실패했습니다." },
    ],
    ["success", {}, { data: { success: true }, error: null }, { ok: true }],
  ])("the daily reopen with %s", async (_name, over, reply, outcome) => {
    expect(await releaseDailyClosing(ctx(over, async () => reply))).toEqual(outcome);
  });

  it("the older reopen sets the opening time of today's held closing only", async () => {
    const filters: unknown[] = [];
    const query = {
      update: (v: unknown) => (filters.push(["update", v]), query),
      eq: (k: string, v: unknown) => (filters.push([k, v]), query),
      is: (k: string, v: unknown) => (filters.push([k, "is", v]), Promise.resolve({ error: null })),
    };
    const now = Date.parse("2026-03-01T16:00:00Z");
    const reply = await buildReopenFallback({ from: () => query } as never, STORE, now);
    expect(reply).toEqual({ data: { success: true }, error: null });
    expect(filters).toEqual([
      ["update", { opened_at: "2026-03-01T16:00:00.000Z" }],
      ["store_id", STORE],
      ["business_date", "2026-03-02"],
      ["opened_at", "is", null],
    ]);
  });
});

describe("AdminScreen", () => {
  let tables: FakeBackend;

  beforeEach(() => {
    localStorage.clear();
    seedConnectedKiosk();
    tables = new FakeBackend();
    tables.tables.menus = [{ id: MENU, name: "소금빵", menu_categories: { name: "베이커리" } }];
    tables.tables.store_menu_prices = [{ store_id: STORE, menu_id: MENU, sale_price: 3500 }];
    tables.tables.store_menu_status = [];
    vi.spyOn(supabase, "from").mockImplementation(tables.from as never);
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  const type = (digits: string) => {
    for (const d of digits) fireEvent.click(screen.getByRole("button", { name: d }));
  };

  function mount(
    rpc: RpcHandler,
    closing: { closedAt: string } | null = null,
    idleLockMs?: number,
  ) {
    return renderConnected(
      () => (
        <ConnectivityProvider prober={async () => ({ ok: true, rttMs: 1 })}>
          <AccessibilityProvider>
            <AdminScreen closing={closing} idleLockMs={idleLockMs} />
          </AccessibilityProvider>
        </ConnectivityProvider>
      ),
      rpc,
      "/admin",
    );
  }

  const soldOutButton = async () =>
    within(await screen.findByTestId(`admin-menu-row-${MENU}`)).getByRole("button", {
      name: "품절",
    });

  async function unlockAs(member: { name: string }, pin: string) {
    fireEvent.click(await screen.findByRole("button", { name: new RegExp(member.name) }));
    type(pin);
  }

  it("a cashier is not offered, and a cashier's right PIN keeps the screen locked", async () => {
    const asCashier: RpcHandler = async (name, args) => {
      if (name === "get_store_staff_list")
        return { data: [{ ...CASHIER, role: "manager", is_active: true }], error: null };
      return staffRpc(PINS)(name, args);
    };
    mount(asCashier);
    await unlockAs(CASHIER, "8642");
    expect(
      await screen.findByText("점주 또는 매니저만 키오스크 관리자 화면을 사용할 수 있습니다."),
    ).toBeTruthy();
    expect(screen.queryByText("키오스크 관리창")).toBeNull();
  });

  it("a manager unlocks; sold-out goes out with her proof and the list reloads", async () => {
    const calls: Array<[string, Record<string, unknown>]> = [];
    const rpc: RpcHandler = async (name, args) => {
      calls.push([name, args]);
      if (name === "terminal_update_store_menu_status") {
        tables.tables.store_menu_status = [{ store_id: STORE, menu_id: MENU, is_sold_out: true }];
        return { data: { success: true }, error: null };
      }
      return staffRpc(PINS)(name, args);
    };
    mount(rpc);
    await unlockAs(MANAGER, "1357");
    expect(await screen.findByText("키오스크 관리창")).toBeTruthy();
    expect(await screen.findByText("1개")).toBeTruthy();
    fireEvent.click(await soldOutButton());
    expect(await screen.findByText("저장되었습니다.")).toBeTruthy();
    expect(await screen.findByText("[품절] 소금빵")).toBeTruthy();
    const [, args] = calls.find(([n]) => n === "terminal_update_store_menu_status")!;
    expect(args).toMatchObject({
      p_menu_id: MENU,
      p_patch: { is_sold_out: true, channel_exposure: ["app", "kiosk", "pos", "table"] },
      p_operator_token: "cd".repeat(32),
      p_staff_id: MANAGER.id,
    });
  });

  const lockedAgain = () => screen.findByRole("dialog", { name: "키오스크 관리자 인증" });

  it("locks itself when the proof expires, but lets a save that runs across the expiry end first", async () => {
    let finish!: (reply: Reply) => void;
    const rpc: RpcHandler = async (name, args) =>
      name === "terminal_update_store_menu_status"
        ? new Promise<Reply>((resolve) => (finish = resolve))
        : staffRpc(PINS, { expiresInMs: 1500 })(name, args);
    mount(rpc);
    await unlockAs(MANAGER, "1357");
    fireEvent.click(await soldOutButton());
    await act(async () => new Promise((r) => setTimeout(r, 1700)));
    expect(screen.getByText("키오스크 관리창")).toBeTruthy();
    await act(async () => finish({ data: { success: true }, error: null }));
    expect(await lockedAgain()).toBeTruthy();
    expect(screen.queryByText("키오스크 관리창")).toBeNull();
  });

  it("after locking itself, a new PIN unlocks and the actions carry the new proof", async () => {
    const staff: unknown[] = [];
    const rpc: RpcHandler = async (name, args) => {
      if (name !== "terminal_update_store_menu_status")
        return staffRpc(PINS, { expiresInMs: 1500 })(name, args);
      staff.push(args.p_staff_id);
      return { data: { success: true }, error: null };
    };
    mount(rpc);
    await unlockAs(MANAGER, "1357");
    await soldOutButton();
    await act(async () => new Promise((r) => setTimeout(r, 1600)));
    expect(await lockedAgain()).toBeTruthy();
    await unlockAs(OWNER, "2580");
    fireEvent.click(await soldOutButton());
    await waitFor(() => expect(staff).toEqual([OWNER.id]));
  });

  it("locks itself after a spell without a touch or a key; each one starts the spell again", async () => {
    mount(staffRpc(PINS), null, 400);
    await unlockAs(MANAGER, "1357");
    expect(await screen.findByText("키오스크 관리창")).toBeTruthy();
    for (const touch of [
      () => fireEvent.pointerDown(document.body),
      () => fireEvent.keyDown(window, { key: "Tab" }),
    ]) {
      await act(async () => new Promise((r) => setTimeout(r, 250)));
      touch();
    }
    await act(async () => new Promise((r) => setTimeout(r, 250)));
    expect(screen.getByText("키오스크 관리창")).toBeTruthy();
    await act(async () => new Promise((r) => setTimeout(r, 300)));
    expect(await lockedAgain()).toBeTruthy();
  });

  it("shows the held closing and releases it; lock asks for a PIN again", async () => {
    const rpc: RpcHandler = async (name, args) =>
      name === "kiosk_daily_reopen"
        ? { data: { success: true }, error: null }
        : staffRpc(PINS)(name, args);
    mount(rpc, { closedAt: "2026-03-01T12:00:00Z" });
    await unlockAs(OWNER, "2580");
    expect(await screen.findByText("매장 마감 상태")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "마감 해제" }));
    expect(await screen.findByText("마감이 해제되었습니다.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "잠금" }));
    expect(await screen.findByRole("dialog", { name: "키오스크 관리자 인증" })).toBeTruthy();
  });

  it("a discount group switched off is added to this kiosk's hidden list", async () => {
    const rpc: RpcHandler = async (name, args) =>
      name === "terminal_list_active_discount_groups"
        ? { data: [{ id: "g1", name: "제휴사", icon_emoji: null }], error: null }
        : staffRpc(PINS)(name, args);
    mount(rpc);
    await unlockAs(MANAGER, "1357");
    const toggle = await screen.findByRole("switch", { name: "제휴사 노출" });
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(toggle);
    await waitFor(() =>
      expect(localStorage.getItem("kiosk_hidden_discount_group_ids")).toBe('["g1"]'),
    );
    expect(screen.getByRole("switch", { name: "제휴사 노출" }).getAttribute("aria-checked")).toBe(
      "false",
    );
  });
});

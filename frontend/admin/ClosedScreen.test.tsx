import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installNativeBridge, removeNativeBridge } from "../shell/testing/nativeBridge";
import { ADMIN_POPUP_TOGGLE_EVENT } from "../shell/adminHotspot";
import { LanguageProvider } from "../shell/i18n/LanguageProvider";
import { ClosedScreen } from "./ClosedScreen";
import {
  MANAGER,
  OWNER,
  STORE_NAME,
  renderConnected,
  seedConnectedKiosk,
  staffRpc,
  type RpcHandler,
} from "../shared/testing/adminRig";

const PINS = { [OWNER.id]: "2580", [MANAGER.id]: "1357" };

function mount(closing: { closedAt: string } | null, rpc: RpcHandler = staffRpc(PINS)) {
  const onShown = vi.fn();
  const view = renderConnected(
    () => (
      <LanguageProvider>
        <ClosedScreen closing={closing} onShown={onShown} />
      </LanguageProvider>
    ),
    rpc,
  );
  return { ...view, onShown };
}

function openExit() {
  fireEvent.click(screen.getByRole("button", { name: /앱 종료/ }));
}

const type = (digits: string) => {
  for (const d of digits) fireEvent.click(screen.getByRole("button", { name: d }));
};

function installShell(exit: () => Promise<unknown>) {
  const calls: Array<[string, unknown]> = [];
  installNativeBridge({
    invoke: (cmd: string, args: unknown) => {
      calls.push([cmd, args]);
      return cmd === "plugin:process|exit" ? exit() : Promise.resolve(null);
    },
  });
  return calls;
}

describe("ClosedScreen", () => {
  beforeEach(() => {
    localStorage.clear();
    seedConnectedKiosk();
  });
  afterEach(() => {
    cleanup();
    removeNativeBridge();
    vi.restoreAllMocks();
  });

  it("forgets the interrupted sale once and shows the store and the closing time", () => {
    const closedAt = "2026-03-02T12:05:00Z";
    const { onShown } = mount({ closedAt });
    expect(onShown).toHaveBeenCalledTimes(1);
    expect(screen.getByText("오늘 영업이 종료되었습니다")).toBeTruthy();
    expect(screen.getByText(STORE_NAME)).toBeTruthy();
    const time = new Date(closedAt).toLocaleTimeString(undefined, {
      hour: "2-digit",
      minute: "2-digit",
    });
    expect(screen.getByText(time)).toBeTruthy();
  });

  it("opens the administration popup on 4 taps of its title, as the idle screen's brand does", () => {
    const toggles = vi.fn();
    window.addEventListener(ADMIN_POPUP_TOGGLE_EVENT, toggles);
    try {
      mount({ closedAt: "2026-01-05T13:30:00Z" });
      const title = screen.getByRole("heading", { name: "오늘 영업이 종료되었습니다" });
      for (let i = 0; i < 3; i++) fireEvent.click(title);
      expect(toggles).not.toHaveBeenCalled();
      fireEvent.click(title);
      expect(toggles).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener(ADMIN_POPUP_TOGGLE_EVENT, toggles);
    }
  });

  it("shows '-' for a closing without a time", () => {
    mount(null);
    expect(screen.getByText("마감 시간").nextSibling?.textContent).toBe("-");
  });

  it("a manager's right PIN does not end the application and is cleared", async () => {
    const calls = installShell(() => new Promise(() => {}));
    // The list still names her owner; the check answers her current role.
    const stale: RpcHandler = async (name, args) => {
      if (name === "get_store_staff_list") {
        return { data: [{ ...MANAGER, role: "owner", is_active: true }], error: null };
      }
      return staffRpc(PINS)(name, args);
    };
    mount(null, stale);
    openExit();
    await screen.findByText(MANAGER.name);
    type("1357");
    expect(await screen.findByText("점주만 앱을 종료할 수 있습니다.")).toBeTruthy();
    expect(screen.getByLabelText("PIN 0/4")).toBeTruthy();
    expect(calls.filter(([c]) => c === "plugin:process|exit")).toHaveLength(0);
  });

  it("a store without an owner account says so in the dialog", async () => {
    const noOwner: RpcHandler = async (name, args) =>
      name === "get_store_staff_list"
        ? { data: [{ ...MANAGER, is_active: true }], error: null }
        : staffRpc(PINS)(name, args);
    mount(null, noOwner);
    openExit();
    expect(
      await screen.findByText("등록된 점주 계정이 없습니다. 관리자에게 문의해 주세요."),
    ).toBeTruthy();
  });

  it("the owner's PIN ends the application with code 0, falling back to closing the window", async () => {
    const close = vi.spyOn(window, "close").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const calls = installShell(() => Promise.reject("exit refused"));
    mount(null);
    openExit();
    await screen.findByText(OWNER.name);
    type("2580");
    await waitFor(() => expect(close).toHaveBeenCalled());
    expect(calls).toContainEqual(["plugin:process|exit", { code: 0 }]);
    expect(error).toHaveBeenCalledWith(
      "[ClosedScreen] exit failed, falling back to window.close:",
      "exit refused",
    );
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

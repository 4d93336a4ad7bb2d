import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installNativeBridge, removeNativeBridge } from "../shell/testing/nativeBridge";
import { useAdminHotspot } from "../shell/adminHotspot";
import { LanguageProvider } from "../shell/i18n/LanguageProvider";
import { beginCriticalWork } from "../shell/criticalWork";
import {
  AdminPopup,
  IN_FLIGHT_TEXT,
  type DevicePrintSettings,
  type PrintSettingsStore,
} from "./AdminPopup";
import {
  CASHIER,
  MANAGER,
  OWNER,
  renderConnected,
  seedConnectedKiosk,
  STORE_NAME,
  staffRpc,
} from "../shared/testing/adminRig";

const PINS = { [OWNER.id]: "2580", [MANAGER.id]: "1357", [CASHIER.id]: "8642" };

function memoryPrintSettings(
  initial: DevicePrintSettings,
): PrintSettingsStore & { saved: unknown[] } {
  let current = { ...initial };
  const saved: unknown[] = [];
  return {
    saved,
    load: () => ({ ...current }),
    save: (patch) => {
      saved.push(patch);
      current = { ...current, ...patch };
      return { ...current };
    },
  };
}

function Corner() {
  const tap = useAdminHotspot();
  return (
    <button type="button" onClick={tap}>
      corner
    </button>
  );
}

function mount(
  print = memoryPrintSettings({ orderTicketEnabled: true, orderTicketMessageImageEnabled: false }),
) {
  const view = renderConnected(
    () => (
      <LanguageProvider>
        <Corner />
        <AdminPopup
          printSettings={print}
          printerPanel={<p>printer panel</p>}
          scannerPanel={<p>scanner panel</p>}
        />
      </LanguageProvider>
    ),
    staffRpc(PINS),
  );
  return { ...view, print };
}

const popup = () => screen.queryByRole("dialog", { name: "관리자 설정" });
const pressF12 = () => {
  const event = new KeyboardEvent("keydown", { key: "F12", cancelable: true });
  window.dispatchEvent(event);
  return event;
};

function installShell(invoke: (cmd: string) => Promise<unknown>) {
  installNativeBridge({
    invoke,
  });
}

describe("AdminPopup", () => {
  beforeEach(() => {
    localStorage.clear();
    seedConnectedKiosk();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    removeNativeBridge();
    vi.restoreAllMocks();
  });

  it("four taps on the hidden corner open it, four more close it; F12 toggles without its default", () => {
    mount();
    const corner = screen.getByRole("button", { name: "corner" });
    for (let i = 0; i < 3; i++) fireEvent.click(corner);
    expect(popup()).toBeNull();
    fireEvent.click(corner);
    expect(popup()).not.toBeNull();
    for (let i = 0; i < 4; i++) fireEvent.click(corner);
    expect(popup()).toBeNull();
    let event: KeyboardEvent;
    act(() => void (event = pressF12()));
    expect(event!.defaultPrevented).toBe(true);
    expect(popup()).not.toBeNull();
    act(() => void pressF12());
    expect(popup()).toBeNull();
  });

  it("names the connected store in its own row, without a colon", () => {
    mount();
    act(() => void pressF12());
    const label = screen.getByText("연결된 매장");
    expect(label.parentElement?.textContent).toBe(`연결된 매장${STORE_NAME}`);
  });

  it.each(["작은 화면 맞춤", "주문번호 구간"])(
    "the %s segments lie under their row's text, not beside it",
    (group) => {
      mount();
      act(() => void pressF12());
      const row = screen.getByRole("group", { name: group }).parentElement as HTMLElement;
      expect(row.style.display).toBe("flex");
      expect(row.style.flexDirection).toBe("column");
    },
  );

  it("with order tickets off the picture switch cannot be changed and keeps its stored value", () => {
    const { print } = mount(
      memoryPrintSettings({ orderTicketEnabled: false, orderTicketMessageImageEnabled: true }),
    );
    act(() => void pressF12());
    const picture = screen.getByRole("switch", {
      name: "주문서 상단 랜덤 이미지",
    }) as HTMLButtonElement;
    expect(picture.disabled).toBe(true);
    expect(picture.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(picture);
    expect(print.saved).toEqual([]);
    fireEvent.click(screen.getByRole("switch", { name: "주문서 자동 출력" }));
    expect(print.saved).toEqual([{ orderTicketEnabled: true }]);
    expect(
      (screen.getByRole("switch", { name: "주문서 상단 랜덤 이미지" }) as HTMLButtonElement)
        .disabled,
    ).toBe(false);
  });

  it("the order-number range stores 300 and removes the setting for 기본; the screen fit stores its mode", () => {
    mount();
    act(() => void pressF12());
    const range = within(screen.getByRole("group", { name: "주문번호 구간" }));
    fireEvent.click(range.getByRole("button", { name: "300" }));
    expect(localStorage.getItem("kiosk_order_no_base")).toBe("300");
    fireEvent.click(range.getByRole("button", { name: "기본" }));
    expect(localStorage.getItem("kiosk_order_no_base")).toBeNull();
    fireEvent.click(
      within(screen.getByRole("group", { name: "작은 화면 맞춤" })).getByRole("button", {
        name: "항상",
      }),
    );
    expect(localStorage.getItem("kiosk_screen_fit_mode")).toBe("compact");
  });

  it("outside the native shell the payment-module card is not shown", async () => {
    mount();
    act(() => void pressF12());
    await act(async () => {});
    expect(screen.queryByText("결제 모듈 상태 (3종)")).toBeNull();
  });

  it("켜기 on a program whose start fails shows its message and, 500 ms later, still 꺼짐", async () => {
    const calls: string[] = [];
    installShell(async (cmd) => {
      calls.push(cmd);
      if (cmd === "kicc_check_processes") {
        return {
          ezcardca: { installed: true, running: true },
          ezmsr: { installed: true, running: false },
          ezcomm: { installed: false, running: false },
          platform_supported: true,
        };
      }
      if (cmd === "kicc_start_ezmsr") {
        return {
          started: false,
          already_running: false,
          executable_missing: false,
          message: "EzMSR 시작 실패",
        };
      }
      return null;
    });
    mount();
    act(() => void pressF12());
    const ezmsr = within(await screen.findByTestId("kicc-EzMSR"));
    expect(ezmsr.getByText("꺼짐")).toBeTruthy();
    expect(
      (within(screen.getByTestId("kicc-EzCardCA")).getByRole("button") as HTMLButtonElement)
        .textContent,
    ).toBe("정상");
    expect(within(screen.getByTestId("kicc-EzComm")).getByText("미설치")).toBeTruthy();
    fireEvent.click(ezmsr.getByRole("button", { name: "켜기" }));
    expect(await screen.findByText("EzMSR 시작 실패")).toBeTruthy();
    const checksBefore = calls.filter((c) => c === "kicc_check_processes").length;
    await waitFor(() =>
      expect(calls.filter((c) => c === "kicc_check_processes").length).toBe(checksBefore + 1),
    );
    expect(within(screen.getByTestId("kicc-EzMSR")).getByText("꺼짐")).toBeTruthy();
  });

  it("disconnect waits for a PIN of any active staff member, then forgets the store", async () => {
    const { backend } = mount();
    act(() => void pressF12());
    fireEvent.click(screen.getByRole("button", { name: "연결 해제" }));
    expect(localStorage.getItem("kiosk_store_id")).not.toBeNull();
    const pin = await screen.findByRole("dialog", { name: "연결 해제" });
    expect(within(pin).getByText("매장 연결을 해제하시겠습니까?")).toBeTruthy();
    await within(pin).findByText(CASHIER.name);
    expect(within(pin).getByText(OWNER.name)).toBeTruthy();
    fireEvent.click(within(pin).getByRole("button", { name: "취소" }));
    expect(screen.queryByRole("dialog", { name: "연결 해제" })).toBeNull();
    expect(localStorage.getItem("kiosk_store_id")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "연결 해제" }));
    const again = await screen.findByRole("dialog", { name: "연결 해제" });
    fireEvent.click(await within(again).findByRole("button", { name: new RegExp(CASHIER.name) }));
    for (const d of PINS[CASHIER.id])
      fireEvent.click(within(again).getByRole("button", { name: d }));
    await waitFor(() => expect(localStorage.getItem("kiosk_store_id")).toBeNull());
    expect(localStorage.getItem("kiosk_device_order_token")).toBeNull();
    expect(popup()).toBeNull();
    expect(backend.rpcCalls.filter((c) => c.name === "verify_staff_pin")).toHaveLength(1);
  });

  it.each([
    ["a charge at the terminal", "연결 해제", "payment", "연결 해제"],
    ["an order commit", "연결 해제", "commit", "연결 해제"],
    ["a refund's reversal", "키오스크 종료", "payment", "키오스크 종료"],
  ] as const)(
    "after the PIN, %s in flight is let finish before %s",
    async (_work, action, kind, dialog) => {
      const calls: string[] = [];
      installShell(async (cmd) => {
        calls.push(cmd);
        return cmd === "kicc_check_processes" ? { platform_supported: false } : null;
      });
      mount();
      const release = beginCriticalWork(kind);
      act(() => void pressF12());
      fireEvent.click(screen.getByRole("button", { name: action }));
      const pin = await screen.findByRole("dialog", { name: dialog });
      fireEvent.click(await within(pin).findByRole("button", { name: new RegExp(MANAGER.name) }));
      for (const d of PINS[MANAGER.id])
        fireEvent.click(within(pin).getByRole("button", { name: d }));
      expect(await screen.findByText(IN_FLIGHT_TEXT)).toBeTruthy();
      await act(async () => new Promise((r) => setTimeout(r, 50)));
      expect(localStorage.getItem("kiosk_store_id")).not.toBeNull();
      expect(calls).not.toContain("plugin:process|exit");
      act(() => release());
      if (action === "연결 해제") {
        await waitFor(() => expect(localStorage.getItem("kiosk_store_id")).toBeNull());
      } else {
        await waitFor(() => expect(calls).toContain("plugin:process|exit"));
        expect(localStorage.getItem("kiosk_store_id")).not.toBeNull();
      }
      expect(screen.queryByText(IN_FLIGHT_TEXT)).toBeNull();
    },
  );

  it("exit ends the application only after a verified PIN", async () => {
    const calls: Array<[string, unknown]> = [];
    installShell(async (cmd) => {
      calls.push([cmd, null]);
      return cmd === "kicc_check_processes" ? { platform_supported: false } : new Promise(() => {});
    });
    mount();
    act(() => void pressF12());
    fireEvent.click(screen.getByRole("button", { name: "키오스크 종료" }));
    const pin = await screen.findByRole("dialog", { name: "키오스크 종료" });
    expect(calls.map(([c]) => c)).not.toContain("plugin:process|exit");
    fireEvent.click(await within(pin).findByRole("button", { name: new RegExp(MANAGER.name) }));
    for (const d of PINS[MANAGER.id]) fireEvent.click(within(pin).getByRole("button", { name: d }));
    await waitFor(() => expect(calls.map(([c]) => c)).toContain("plugin:process|exit"));
  });
});

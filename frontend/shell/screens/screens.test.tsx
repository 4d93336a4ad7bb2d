import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeBackend, type FakeBackendHandlers } from "../testing/fakeBackend";
import { renderKiosk } from "../testing/renderKiosk";
import { emptySlots, keypadPress, pasteIntoSlots, typeIntoSlot } from "./connectionCode";
import { HINT_ERRORS, applyPinKey, parseLegacyUpgradeHint } from "./legacyUpgrade";
import { LegacyUpgradeScreen } from "./LegacyUpgradeScreen/LegacyUpgradeScreen";

const STORE = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const STAFF_A = "1a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const STAFF_B = "2a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

const typeAll = (text: string) => {
  let slots: string[] = emptySlots();
  let focus = 0;
  for (const key of text) {
    const change = typeIntoSlot(slots, focus, key);
    if (!change) continue;
    slots = change.slots;
    if (change.focus !== null) focus = change.focus;
  }
  return slots.join("");
};

describe("connection-code slots", () => {
  it.each([
    ["K7Q2X9", "K7Q2X9"],
    ["k7q2x9", "K7Q2X9"],
    ["PNV-K7Q2X9", "K7Q2X9"],
    ["PNVK7Q2X9", "K7Q2X9"],
    ["AB-C D!12", "ABCD12"],
    ["K7Q2X9Z", "K7Q2XZ"],
  ])("typing %j gives %j", (typed, code) => expect(typeAll(typed)).toBe(code));

  it.each([
    ["pnv-k7q2x9", "K7Q2X9", 5],
    ["abc", "ABC", 3],
    [" a-b c ", "ABC", 3],
  ])("pasting %j fills %j and focuses slot %i", (text, code, focus) => {
    const change = pasteIntoSlots(emptySlots(), text);
    expect(change.slots.join("")).toBe(code);
    expect(change.focus).toBe(focus);
  });

  it("the keypad fills the first empty slot and deletes the last filled one", () => {
    let slots = ["A", "", "C", "", "", ""];
    slots = keypadPress(slots, "B")!.slots;
    expect(slots).toEqual(["A", "B", "C", "", "", ""]);
    slots = keypadPress(slots, "←")!.slots;
    expect(slots).toEqual(["A", "B", "", "", "", ""]);
    expect(keypadPress(emptySlots(), "←")).toBeNull();
    expect(keypadPress(["1", "2", "3", "4", "5", "6"], "7")).toBeNull();
  });
});

describe("legacy upgrade hint", () => {
  const ok = {
    success: true,
    eligible: true,
    store_id: STORE,
    store_name: " 강남점 ",
    staff: [
      { id: STAFF_A, name: " 김대표 ", role: "owner" },
      { id: STAFF_B, name: "이매니저", role: "manager" },
    ],
  };
  it.each([
    ["a list", [], STORE, HINT_ERRORS.badShape],
    ["a refusal with error", { success: false, error: "차단된 단말" }, STORE, "차단된 단말"],
    [
      "a refusal with message",
      { success: true, eligible: false, message: "대상 아님" },
      STORE,
      "대상 아님",
    ],
    ["a bare refusal", { success: true }, STORE, HINT_ERRORS.notEligible],
    ["another store", ok, STAFF_A, HINT_ERRORS.mismatch],
    ["no staff", { ...ok, staff: [] }, STORE, HINT_ERRORS.mismatch],
    [
      "a repeated staff id",
      { ...ok, staff: [ok.staff[0], ok.staff[0]] },
      STORE,
      HINT_ERRORS.badStaff,
    ],
    [
      "a cashier",
      { ...ok, staff: [{ ...ok.staff[0], role: "cashier" }] },
      STORE,
      HINT_ERRORS.badStaff,
    ],
  ])("fails for %s", (_n, reply, expected, message) => {
    expect(() => parseLegacyUpgradeHint(reply, expected)).toThrow(message);
  });

  it("trims the names and keeps the order", () => {
    expect(parseLegacyUpgradeHint(ok, null)).toEqual({
      storeId: STORE,
      storeName: "강남점",
      staff: [
        { id: STAFF_A, name: "김대표", role: "owner" },
        { id: STAFF_B, name: "이매니저", role: "manager" },
      ],
    });
  });

  it.each([
    ["123", "4", "1234"],
    ["1234", "5", "1234"],
    ["12", "←", "1"],
    ["12", "전체삭제", ""],
    ["1", "x", "1"],
  ])("PIN %j with key %j gives %j", (pin, key, want) => expect(applyPinKey(pin, key)).toBe(want));
});

const CONNECTED = {
  success: true,
  store_id: STORE,
  store_name: "강남점",
  device_order_token: "ef".repeat(32),
  device_order_token_expires_at: "2999-01-01T00:00:00Z",
};

function mountScreens(handlers: FakeBackendHandlers) {
  const backend = fakeBackend(handlers);
  const reload = vi.fn();
  renderKiosk(<LegacyUpgradeScreen client={backend.client} reload={reload} />, {
    a11y: false,
    backend,
    reload,
  });
  return { ...backend, reload };
}

describe("credential screens", { timeout: 20_000 }, () => {
  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it("a never connected terminal that is not eligible gets the code screen and connects by keyboard", async () => {
    const { rpcCalls, reload } = mountScreens({
      rpc: async (name, args) => {
        if (name === "get_legacy_terminal_upgrade_hint")
          return { data: { success: true, eligible: false }, error: null };
        if (name === "verify_device_token" && args.p_token === "PNV-K7Q2X9")
          return { data: CONNECTED, error: null };
        return { data: { success: false, error: "잘못된 코드입니다" }, error: null };
      },
    });
    const first = await screen.findByLabelText("code 1");
    expect(screen.queryByText(/기존 단말 연결 권한이 만료되었습니다/)).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(first));
    for (const key of "pnv-k7q2x8") fireEvent.keyDown(document.activeElement!, { key });
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    expect(await screen.findByText("잘못된 코드입니다")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "delete" }));
    expect(screen.queryByText("잘못된 코드입니다")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "9" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "연결" })));
    expect(rpcCalls.map((c) => c.name).filter((n) => n !== "terminal_get_pos_lan_address")).toEqual(
      ["get_legacy_terminal_upgrade_hint", "verify_device_token", "verify_device_token"],
    );
    expect(localStorage.getItem("kiosk_order_prefix")).toBe("K");
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it("a store with an expired token chooses staff, and a wrong PIN keeps the selection", async () => {
    localStorage.setItem("kiosk_store_id", STORE);
    localStorage.setItem("kiosk_store_name", "강남점");
    const { rpcCalls, reload } = mountScreens({
      rpc: async (name) => {
        if (name === "get_legacy_terminal_upgrade_hint") {
          return {
            data: {
              success: true,
              eligible: true,
              store_id: STORE,
              store_name: "강남점",
              staff: [{ id: STAFF_A, name: "김대표", role: "owner" }],
            },
            error: null,
          };
        }
        return { data: null, error: { message: "PIN이 올바르지 않습니다" } };
      },
    });
    const card = await screen.findByRole("button", { name: /김대표/ });
    const submit = screen.getByRole("button", {
      name: "인증하고 기존 연결 복구",
    }) as HTMLButtonElement;
    fireEvent.click(card);
    for (const key of ["1", "2", "3", "4", "5"])
      fireEvent.click(screen.getByRole("button", { name: key }));
    expect(screen.getByLabelText("PIN 4자리 입력됨")).toBeTruthy();
    expect(submit.disabled).toBe(false);
    await act(async () => fireEvent.click(submit));
    expect(await screen.findByText("PIN이 올바르지 않습니다")).toBeTruthy();
    expect(screen.getByLabelText("PIN 0자리 입력됨")).toBeTruthy();
    expect(card.getAttribute("aria-pressed")).toBe("true");
    expect(rpcCalls.at(-1)?.args).toMatchObject({
      p_staff_id: STAFF_A,
      p_pin: "1234",
      p_expected_store_id: STORE,
      p_device_type: "kiosk",
    });
    expect(reload).not.toHaveBeenCalled();
  });

  it("a failed hint offers a new try and the new-code road", async () => {
    localStorage.setItem("kiosk_store_id", STORE);
    localStorage.setItem("kiosk_store_name", "강남점");
    const { rpcCalls, reload } = mountScreens({
      rpc: async () => ({ data: null, error: { message: "서버 점검 중" } }),
    });
    expect(await screen.findByText("서버 점검 중")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "복구 정보 다시 확인" }));
    await screen.findByText("서버 점검 중");
    expect(rpcCalls).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "신규 PNV 연결코드로 연결" }));
    expect(sessionStorage.getItem("kiosk_skip_legacy_credential_upgrade")).toBe("1");
    expect(localStorage.getItem("kiosk_store_id")).toBeNull();
    expect(reload).toHaveBeenCalled();
  });

  it.each([
    ["an error without a message", { data: null, error: { message: "" } }, "토큰 검증 실패"],
    [
      "a credential the storage does not keep",
      { data: CONNECTED, error: null },
      "연결 정보를 저장하지 못했습니다. 새 연결 코드를 받아 다시 연결해 주세요.",
    ],
  ])("a connect failing with %s keeps the code screen with its text", async (_n, reply, text) => {
    sessionStorage.setItem("kiosk_skip_legacy_credential_upgrade", "1");
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, k, v) {
      if (k === "kiosk_device_order_token") throw new DOMException("full", "QuotaExceededError");
      setItem.call(this, k, v);
    });
    const { reload } = mountScreens({ rpc: async () => reply });
    fireEvent.paste(screen.getByLabelText("code 1"), {
      clipboardData: { getData: () => "PNV-K7Q2X9" },
    });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "연결" })));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.getByText("매장 연결")).toBeTruthy();
    expect(screen.getByRole("button", { name: "다시 입력" })).toBeTruthy();
    expect(reload).not.toHaveBeenCalled();
  });

  it("a skipped upgrade shows the code screen at once without asking the back end", () => {
    sessionStorage.setItem("kiosk_skip_legacy_credential_upgrade", "1");
    const { rpcCalls } = mountScreens({});
    expect(screen.getByText("매장 연결")).toBeTruthy();
    expect(rpcCalls).toEqual([]);
  });
});

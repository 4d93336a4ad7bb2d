import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DialogBackend, failed, held, ok, type Answer } from "../testing/dialogBackend";
import { type Callback, button, callback, press, textsOnScreen } from "../testing/dom";
import { MembershipModal } from "./MembershipModal";
import { standIn } from "../testing/backendClientStandIn";
import { TEST_DEVICE_TOKEN, TEST_STORE_ID } from "../testing/storeConnectionStandIn";

const PHONE = "01012345678";

vi.mock("../../shell/backendClient", () => import("../testing/backendClientStandIn"));
vi.mock(
  "../../shell/storeConnection/StoreConnectionProvider",
  () => import("../testing/storeConnectionStandIn"),
);

let fake: DialogBackend;
let onConfirm: Callback;
let onSkip: Callback;
let logged: unknown[][];

const member = (extra: Record<string, unknown> = {}) =>
  ok({
    found: true,
    user_id: "u1",
    name: "김하늘",
    phone: PHONE,
    stamp_count: 9,
    stamp_target: 10,
    needs_consent: false,
    prepaid_balance: 30000,
    ...extra,
  });

function mount(open = true) {
  const view = render(<MembershipModal open={open} onConfirm={onConfirm} onSkip={onSkip} />);
  return (next: boolean) =>
    view.rerender(<MembershipModal open={next} onConfirm={onConfirm} onSkip={onSkip} />);
}

const click = (name: string) => press(name);
const settle = () => act(async () => {});

async function typeDigits(digits: string) {
  for (const d of digits) click(d);
  await settle();
}

/** A keyboard-wedge scan: one key every 10 ms, then Enter. */
function scan(code: string) {
  for (const ch of code) {
    fireEvent.keyDown(document.activeElement ?? window, { key: ch });
    act(() => vi.advanceTimersByTime(10));
  }
  fireEvent.keyDown(document.activeElement ?? window, { key: "Enter" });
}

beforeEach(() => {
  vi.useFakeTimers();
  fake = new DialogBackend();
  standIn.backend = fake;
  onConfirm = callback();
  onSkip = callback();
  logged = [];
  for (const level of ["log", "info", "warn", "error", "debug"] as const)
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void logged.push(args));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("ask step", () => {
  it("asks first; no and the ✕ of the input step both skip, and the next opening asks again", () => {
    const reopen = mount();
    expect(screen.getByRole("heading").textContent).toBe("스탬프를 적립하시겠습니까?");
    click("✕ 아니오");
    expect(onSkip).toHaveBeenCalledTimes(1);

    click("✓ 예");
    expect(button("전화번호 입력").getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByTestId("phone-entry").textContent).toBe("010");
    click("닫기");
    expect(onSkip).toHaveBeenCalledTimes(2);
    reopen(false);
    reopen(true);
    expect(button("✓ 예")).toBeTruthy();
    expect(fake.calls).toEqual([]);
  });
});

describe("phone tab", () => {
  it("shows the number only masked, looks it up at the 11th digit and confirms it in the clear", async () => {
    fake.handler = () => member();
    mount();
    click("✓ 예");
    click("←");
    expect(screen.getByTestId("phone-entry").textContent).toBe("010");
    const shown: string[] = [];
    for (const d of "12345678") {
      click(d);
      shown.push(screen.getByTestId("phone-entry").textContent ?? "");
    }
    expect(shown).toEqual([
      "010-*",
      "010-**",
      "010-*23",
      "010-**34",
      "010-***-45",
      "010-****-56",
      "010-****-*67",
      "010-****-**78",
    ]);
    await settle();
    expect(fake.calls).toEqual([
      {
        name: "kiosk_lookup_member",
        params: {
          p_phone: PHONE,
          p_store_id: TEST_STORE_ID,
          p_device_order_token: TEST_DEVICE_TOKEN,
        },
      },
    ]);
    click("9");
    expect(fake.calls).toHaveLength(1);

    const card = within(screen.getByTestId("member-card"));
    expect(card.getByText("회원 확인 완료")).toBeTruthy();
    expect(screen.getByTestId("member-card").textContent).toContain("김하늘님");
    expect(card.getByText("매장 스탬프 9 / 10")).toBeTruthy();
    expect(card.getByText("매장 선결제 30,000원")).toBeTruthy();
    expect(textsOnScreen().filter((text) => /\d{3,}/.test(text.replace(/^010/, "")))).toEqual([
      "매장 선결제 30,000원",
    ]);

    click("✓ 확인 후 결제 진행");
    expect(onConfirm).toHaveBeenCalledWith(PHONE);
    expect(button("✓ 예")).toBeTruthy();
    expect(JSON.stringify(logged)).not.toContain("5678");
  });

  it("a member without consents confirms only after the consent dialog, which records them", async () => {
    let consented = false;
    fake.handler = (name) => {
      if (name === "kiosk_record_consent") {
        consented = true;
        return ok({ success: true });
      }
      return member({ needs_consent: !consented });
    };
    mount();
    click("✓ 예");
    await typeDigits("12345678");
    expect(screen.getByTestId("member-card").textContent).toContain(
      "이번 적립 전에 동의가 한 번 필요해요.",
    );
    click("✓ 동의 후 적립");
    expect(onConfirm).not.toHaveBeenCalled();
    const consent = within(screen.getByTestId("consent"));
    fireEvent.click(consent.getByLabelText("전체 동의"));
    press("동의하고 적립");
    await settle();
    expect(fake.names).toEqual([
      "kiosk_lookup_member",
      "kiosk_record_consent",
      "kiosk_lookup_member",
    ]);
    expect(fake.calls[1].params).toMatchObject({
      p_phone: PHONE,
      p_marketing_agreed: true,
      p_location_agreed: false,
    });
    expect(screen.queryByTestId("consent")).toBeNull();
    click("✓ 확인 후 결제 진행");
    expect(onConfirm).toHaveBeenCalledWith(PHONE);
  });

  it("a new number registers with the consents and a name; a refusal stays in the consent dialog", async () => {
    const answers: Answer[] = [
      ok({ found: false }),
      ok({ success: false, error: "INVALID_NAME", message: "이름은 30자 이내로 입력해 주세요." }),
      ok({ success: false, error: "ALREADY_REGISTERED" }),
      member({ name: "새손님" }),
    ];
    fake.handler = () => answers.shift()!;
    mount();
    click("✓ 예");
    await typeDigits("12345678");
    const walkIn = within(screen.getByTestId("walk-in"));
    expect(walkIn.getByText("처음 입력된 번호입니다")).toBeTruthy();
    fireEvent.change(walkIn.getByPlaceholderText("회원 이름 (선택)"), {
      target: { value: " 새손님 " },
    });
    press("약관 동의 후 신규 등록");

    const consent = within(screen.getByTestId("consent"));
    const submit = button("동의하고 적립");
    fireEvent.click(consent.getByLabelText("서비스 이용약관"));
    expect(submit.disabled).toBe(true);
    fireEvent.click(consent.getByLabelText("개인정보 수집·이용"));
    expect(submit.disabled).toBe(false);
    fireEvent.click(submit);
    await settle();
    expect(consent.getByRole("alert").textContent).toBe("이름은 30자 이내로 입력해 주세요.");
    expect(fake.calls[1].params).toMatchObject({ p_name: "새손님", p_marketing_agreed: false });

    fireEvent.click(submit);
    await settle();
    expect(screen.queryByTestId("consent")).toBeNull();
    expect(screen.getByTestId("member-card").textContent).toContain("새손님님");
    expect(fake.names).toEqual([
      "kiosk_lookup_member",
      "kiosk_register_walk_in_member",
      "kiosk_register_walk_in_member",
      "kiosk_lookup_member",
    ]);
  });

  it("a lookup answer that arrives after the number changed is dropped", async () => {
    const answer = held<Answer>();
    fake.handler = () => answer.promise;
    mount();
    click("✓ 예");
    await typeDigits("12345678");
    expect(screen.getByText("회원 정보 조회 중...")).toBeTruthy();
    click("←");
    answer.release(member());
    await settle();
    expect(screen.queryByTestId("member-card")).toBeNull();
    expect(screen.queryByText("회원 정보 조회 중...")).toBeNull();
    expect(button("✓ 확인 후 결제 진행").disabled).toBe(true);
  });
});

describe("barcode tab", () => {
  function openBarcodeTab() {
    mount();
    click("✓ 예");
    click("바코드 스캔");
    expect(document.activeElement).toBe(screen.getByTestId("member-scan-field"));
  }

  it("a member card number in lower case is sent upper-cased; the member is confirmed without consents", async () => {
    fake.handler = () => ok({ found: true, phone: PHONE, user_id: "u1", name: "김하늘" });
    openBarcodeTab();
    expect(screen.getByTestId("barcode-indicator").textContent).toBe("바코드를 기다리는 중입니다");
    scan("pnv0000012345");
    await settle();
    expect(fake.calls).toEqual([
      {
        name: "kiosk_lookup_member_by_barcode",
        params: {
          p_barcode: "PNV0000012345",
          p_store_id: TEST_STORE_ID,
          p_device_order_token: TEST_DEVICE_TOKEN,
        },
      },
    ]);
    const found = screen.getByTestId("barcode-member");
    expect(found.textContent).toContain("회원 확인 완료");
    expect(found.textContent).toContain("010-****-**78");
    click("✓ 확인 후 결제 진행");
    expect(onConfirm).toHaveBeenCalledWith(PHONE);
  });

  it("verifies a repeat of one barcode within 400 ms once, and ignores codes of other forms", async () => {
    fake.handler = () => ok({ success: false, error: "BARCODE_TOKEN_EXPIRED" });
    openBarcodeTab();
    const token = "0123456789abcdefABCDEF0123456789";
    scan(token);
    await settle();
    expect(fake.calls[0]).toMatchObject({
      name: "kiosk_verify_barcode_token",
      params: { p_token: token },
    });
    expect(screen.getByRole("alert").textContent).toBe("유효하지 않거나 만료된 바코드입니다");
    scan(token.toLowerCase());
    await settle();
    expect(fake.calls).toHaveLength(1);

    act(() => vi.advanceTimersByTime(400));
    scan(token);
    await settle();
    expect(fake.calls).toHaveLength(2);

    expect(screen.getByRole("alert")).toBeTruthy();
    fireEvent.keyDown(document.activeElement!, { key: "x" });
    expect(screen.queryByRole("alert")).toBeNull();
    scan("8801234567890");
    await settle();
    expect(fake.calls).toHaveLength(2);
  });

  it("shows the check while it runs, and a failed check with its own text", async () => {
    const answer = held<Answer>();
    fake.handler = () => answer.promise;
    openBarcodeTab();
    scan("PNV0000012345");
    expect(screen.getByTestId("barcode-indicator").textContent).toBe("바코드 확인 중...");
    answer.release(failed("boom"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("바코드 확인에 실패했습니다");
    expect(button("✓ 확인 후 결제 진행").disabled).toBe(true);
  });
});

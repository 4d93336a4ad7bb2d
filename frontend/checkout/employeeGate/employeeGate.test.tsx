import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UI_STRINGS } from "../../shell/i18n";
import { DialogBackend, failed, held, ok, type Answer } from "../testing/dialogBackend";
import { type Callback, button, callback, press } from "../testing/dom";
import {
  describeEmployeeAuthError,
  maskAsDots,
  toB2BEmployeeAuth,
  verifyB2BEmployeeAuth,
} from "./b2bEmployeeAuth";
import { EmployeeNumberModal } from "./EmployeeNumberModal";
import { standIn } from "../testing/backendClientStandIn";
import { TEST_DEVICE_TOKEN, TEST_STORE_ID } from "../testing/storeConnectionStandIn";

vi.mock("../../shell/backendClient", () => import("../testing/backendClientStandIn"));
vi.mock(
  "../../shell/storeConnection/StoreConnectionProvider",
  () => import("../testing/storeConnectionStandIn"),
);

const employee = {
  success: true,
  employee_id: 7,
  employee_no: "1001",
  employee_name: "홍길동",
  company_id: "c1",
  company_name: "한빛전자",
  discount_value: null,
};

describe("verifyB2BEmployeeAuth", () => {
  it.each<[string, Answer | null, string]>([
    ["an empty number, before any call", null, "사번을 입력해 주세요."],
    ["an error answer", failed("STORE_CONTEXT_MISMATCH", "42501"), "STORE_CONTEXT_MISMATCH"],
    [
      "an error answer without text",
      { data: null, error: {} },
      "B2B 결제 RPC 호출에 실패했습니다.",
    ],
    ["a refusal", ok({ success: false, error: "B2B_EMPLOYEE_INACTIVE" }), "B2B_EMPLOYEE_INACTIVE"],
    ["a bare refusal", ok({ success: false }), "B2B 결제 처리에 실패했습니다."],
    ["no reply", ok(null), "B2B 결제 처리에 실패했습니다."],
  ])("%s fails", async (_name, answer, message) => {
    const fake = new DialogBackend();
    fake.handler = () => answer!;
    await expect(
      verifyB2BEmployeeAuth(fake.rpc, answer ? " 1001 " : "  ", TEST_STORE_ID, TEST_DEVICE_TOKEN),
    ).rejects.toThrow(message);
    if (answer)
      expect(fake.calls[0].params).toEqual({
        p_identifier: "1001",
        p_store_id: TEST_STORE_ID,
        p_device_order_token: TEST_DEVICE_TOKEN,
      });
    else expect(fake.calls).toEqual([]);
  });

  it("reads the reply as text, with auth_only and a null value by default", () => {
    expect(toB2BEmployeeAuth(employee)).toEqual({
      employeeId: "7",
      employeeNo: "1001",
      employeeName: "홍길동",
      companyId: "c1",
      companyName: "한빛전자",
      discountMode: "auth_only",
      discountValue: null,
      hasStorePolicy: false,
    });
  });

  it.each([
    ["B2B_EMPLOYEE_NOT_FOUND", "관계사 사원만 주문할 수 있습니다"],
    ["P0001: B2B_EMPLOYEE_INACTIVE", "관계사 사원만 주문할 수 있습니다"],
    ["B2B_COMPANY_NOT_FOUND", "비활성 회사의 사번입니다."],
    ["B2B_STORE_NOT_ALLOWED", "이 매장에서 사용할 수 없는 사번입니다."],
    ["B2B_STORE_REQUIRED", "매장 정보가 없습니다."],
    ["error: B2B_DEVICE_PROOF_REQUIRED", "키오스크 매장 연결을 다시 확인해주세요."],
    ["B2B 결제 처리에 실패했습니다.", "사번 확인 중 오류가 발생했습니다"],
  ])("%s reads %s", (error, text) =>
    expect(
      describeEmployeeAuthError(error, {
        notFound: "관계사 사원만 주문할 수 있습니다",
        verifyError: "사번 확인 중 오류가 발생했습니다",
      }),
    ).toBe(text),
  );

  it("masks one dot per character", () => {
    expect([maskAsDots("1001"), maskAsDots(""), maskAsDots(null)]).toEqual(["●●●●", "", ""]);
  });
});

describe("EmployeeNumberModal", () => {
  let fake: DialogBackend;
  let onConfirm: Callback;
  let onClose: Callback;
  const entry = () => screen.getByTestId("employee-number-entry").textContent;
  const mount = (notFoundMessage?: string) => {
    const view = render(
      <EmployeeNumberModal
        open
        notFoundMessage={notFoundMessage}
        onConfirm={onConfirm}
        onClose={onClose}
      />,
    );
    return view;
  };

  beforeEach(() => {
    window.localStorage.setItem("kiosk_store_id", TEST_STORE_ID);
    fake = new DialogBackend();
    standIn.backend = fake;
    onConfirm = callback();
    onClose = callback();
  });
  afterEach(() => {
    cleanup();
    window.localStorage.clear();
  });

  it("shows the entry as dots, ignores a thirteenth digit and confirms the employee", async () => {
    fake.handler = () => ok(employee);
    mount();
    expect(entry()).toBe("사번 입력");
    expect(button("확인").disabled).toBe(true);
    for (const d of "1234567890123") press(d);
    expect(entry()).toBe("●".repeat(12));
    press("⌫");
    press("C");
    for (const d of "1001") press(d);
    expect(entry()).toBe("●●●●");
    press("확인");
    await act(async () => {});
    expect(fake.calls[0].params).toEqual({
      p_identifier: "1001",
      p_store_id: TEST_STORE_ID,
      p_device_order_token: TEST_DEVICE_TOKEN,
    });
    expect(onConfirm).toHaveBeenCalledWith(
      expect.objectContaining({ employeeNo: "1001", companyName: "한빛전자" }),
    );
  });

  it("shows why a number is not admitted, with the checkout's text; a key clears it", async () => {
    const answer = held<Answer>();
    fake.handler = () => answer.promise;
    mount("관계사 사원만 주문할 수 있습니다");
    press("7");
    press("확인");
    expect(button("확인 중...").disabled).toBe(true);
    answer.release(ok({ success: false, error: "B2B_EMPLOYEE_INACTIVE" }));
    await act(async () => {});
    expect(screen.getByRole("alert").textContent).toBe("관계사 사원만 주문할 수 있습니다");
    expect(onConfirm).not.toHaveBeenCalled();
    press("8");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    ["a confirmation", ok(employee)],
    ["a refusal", ok({ success: false, error: "B2B_EMPLOYEE_INACTIVE" })],
  ])("cancel closes while a check runs, and %s that comes later is dropped", async (_n, late) => {
    const answer = held<Answer>();
    fake.handler = () => answer.promise;
    mount();
    press("7");
    press("확인");
    expect(button("확인 중...").disabled).toBe(true);
    press(UI_STRINGS.ko.payProcess.cancel);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(entry()).toBe("사번 입력");
    answer.release(late);
    await act(async () => {});
    expect(onConfirm).not.toHaveBeenCalled();
    expect(screen.queryByRole("alert")).toBeNull();
    // The dialog is usable again at once: a new number starts a new check.
    fake.handler = () => ok(employee);
    press("1");
    press("확인");
    await act(async () => {});
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(fake.calls.map((c) => c.params.p_identifier)).toEqual(["7", "1"]);
  });

  it("asks nothing without a connected store; cancel empties the entry and closes", () => {
    window.localStorage.clear();
    mount();
    press("5");
    press("확인");
    expect(screen.getByRole("alert").textContent).toBe("연결된 매장 정보가 없습니다.");
    expect(fake.calls).toEqual([]);
    press(UI_STRINGS.ko.payProcess.cancel);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(entry()).toBe("사번 입력");
    fireEvent.click(screen.getByTestId("employee-number-backdrop"));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

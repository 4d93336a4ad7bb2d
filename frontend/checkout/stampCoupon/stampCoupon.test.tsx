import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DialogBackend, failed, held, ok, type Answer } from "../testing/dialogBackend";
import { button, callback, press } from "../testing/dom";
import { StampCouponModal } from "./StampCouponModal";
import { validateStampCoupon } from "./stampCouponCode";
import { standIn } from "../testing/backendClientStandIn";
import { TEST_DEVICE_TOKEN, TEST_STORE_ID } from "../testing/storeConnectionStandIn";

vi.mock("../../shell/backendClient", () => import("../testing/backendClientStandIn"));
vi.mock(
  "../../shell/storeConnection/StoreConnectionProvider",
  () => import("../testing/storeConnectionStandIn"),
);

const reward = {
  success: true,
  is_stamp_reward: true,
  user_coupon_id: "c1",
  coupon_name: "무료 음료",
  discount_type: "free_item",
  discount_value: 0,
};

describe("validateStampCoupon", () => {
  const check = (code: string, extra: Partial<Parameters<typeof validateStampCoupon>[1]> = {}) => ({
    code,
    storeId: TEST_STORE_ID,
    deviceOrderToken: TEST_DEVICE_TOKEN,
    appliedCouponIds: ["c9"],
    ...extra,
  });

  it.each<
    [
      string,
      string,
      Answer | Error | null,
      unknown,
      Partial<Parameters<typeof validateStampCoupon>[1]>?,
    ]
  >([
    [
      "a 10-character code, before any call",
      "1234567890",
      null,
      { error: "쿠폰 번호를 정확히 입력해 주세요." },
    ],
    [
      "no connected store",
      "12345678",
      null,
      { error: "매장 정보가 없습니다. 직원에게 문의해 주세요." },
      { storeId: null },
    ],
    [
      "an error answer",
      "12345678",
      failed("VALID_PAIRED_DEVICE_REQUIRED"),
      { error: "VALID_PAIRED_DEVICE_REQUIRED" },
    ],
    [
      "an error answer without text",
      "12345678",
      { data: null, error: {} },
      { error: "쿠폰 처리에 실패했습니다." },
    ],
    [
      "a refusal",
      "12345678",
      ok({ success: false, message: "만료된 쿠폰입니다." }),
      { error: "만료된 쿠폰입니다." },
    ],
    ["a bare refusal", "12345678", ok({ success: false }), { error: "쿠폰 처리에 실패했습니다." }],
    [
      "another coupon",
      "12345678",
      ok({ ...reward, is_stamp_reward: false }),
      { error: "스탬프 보상 쿠폰만 키오스크에서 사용 가능합니다." },
    ],
    [
      "one already applied",
      "12345678",
      ok({ ...reward, user_coupon_id: "c9" }),
      { error: "이미 이번 주문에 적용된 쿠폰입니다." },
    ],
    ["an exception", "12345678", new Error("offline"), { error: "offline" }],
    [
      "a reward with its defaults",
      "12345678",
      ok({ success: true, user_coupon_id: "c2" }),
      {
        coupon: {
          userCouponId: "c2",
          couponName: "스탬프 보상 쿠폰",
          discountType: "fixed",
          discountValue: 0,
        },
      },
    ],
    [
      "a reward typed as two groups of four",
      " 1234-5678 ",
      ok(reward),
      {
        coupon: {
          userCouponId: "c1",
          couponName: "무료 음료",
          discountType: "free_item",
          discountValue: 0,
        },
      },
    ],
  ])("%s", async (_name, code, answer, expected, extra) => {
    const fake = new DialogBackend();
    fake.handler = () => {
      if (answer instanceof Error) throw answer;
      return answer!;
    };
    expect(await validateStampCoupon(fake.rpc, check(code, extra))).toEqual(expected);
    if (answer === null) expect(fake.calls).toEqual([]);
    else
      expect(fake.calls[0].params).toEqual({
        p_code: code.trim().replace("-", ""),
        p_store_id: TEST_STORE_ID,
        p_device_order_token: TEST_DEVICE_TOKEN,
      });
  });
});

describe("StampCouponModal", () => {
  let fake: DialogBackend;
  let props: Parameters<typeof StampCouponModal>[0];
  const field = () => screen.getByTestId("stamp-coupon-code") as HTMLInputElement;
  const mount = (extra: Partial<typeof props> = {}) => {
    props = {
      open: true,
      onClose: callback(),
      onApply: callback(),
      onClearAll: callback(),
      appliedCouponIds: [],
      maxCount: 2,
      ...extra,
    };
    const view = render(<StampCouponModal {...props} />);
    return (next: Partial<typeof props>) =>
      view.rerender(<StampCouponModal {...props} {...next} />);
  };

  beforeEach(() => {
    vi.useFakeTimers();
    window.localStorage.setItem("kiosk_store_id", TEST_STORE_ID);
    fake = new DialogBackend();
    standIn.backend = fake;
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    window.localStorage.clear();
  });

  it("focuses its field, takes a wedge scan upper-cased and submits it on Enter", async () => {
    fake.handler = () => ok(reward);
    mount();
    act(() => vi.advanceTimersByTime(50));
    expect(document.activeElement).toBe(field());
    fireEvent.change(field(), { target: { value: "ab12cd34" } });
    expect(field().value).toBe("AB12CD34");
    fireEvent.keyDown(field(), { key: "Enter" });
    await act(async () => {});
    expect(fake.calls[0].params.p_code).toBe("AB12CD34");
    expect(props.onApply).toHaveBeenCalledWith({
      userCouponId: "c1",
      couponName: "무료 음료",
      discountType: "free_item",
      discountValue: 0,
    });
  });

  it("types with its keypad, refuses a short code locally and shows the count applied", async () => {
    const reopen = mount({ appliedCouponIds: ["c1"] });
    expect(screen.getByTestId("stamp-coupon-count").textContent).toBe("적용 중 1장 / 최대 2장");
    expect(button("확인").disabled).toBe(true);
    for (const key of ["1", "A", "0", "⌫", "9"]) press(key);
    expect(field().value).toBe("1A9");
    press("확인");
    await act(async () => {});
    expect(screen.getByRole("alert").textContent).toBe("쿠폰 번호를 정확히 입력해 주세요.");
    expect(fake.calls).toEqual([]);
    press("모두 해제");
    expect(props.onClearAll).toHaveBeenCalled();
    reopen({ open: false });
    reopen({ open: true, appliedCouponIds: [], maxCount: null });
    expect(field().value).toBe("");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByTestId("stamp-coupon-count")).toBeNull();
  });

  it("stays open while it checks: the dimmed area does not close it, the keys are off", async () => {
    const answer = held<Answer>();
    fake.handler = () => answer.promise;
    mount();
    fireEvent.change(field(), { target: { value: "12345678" } });
    press("확인");
    expect(button("확인 중…").disabled).toBe(true);
    expect(button("1").disabled).toBe(true);
    fireEvent.click(screen.getByTestId("stamp-coupon-backdrop"));
    expect(props.onClose).not.toHaveBeenCalled();
    answer.release(ok({ ...reward, is_stamp_reward: false }));
    await act(async () => {});
    expect(screen.getByRole("alert").textContent).toBe(
      "스탬프 보상 쿠폰만 키오스크에서 사용 가능합니다.",
    );
    fireEvent.click(screen.getByTestId("stamp-coupon-backdrop"));
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DialogBackend, failed, held, ok, type Answer } from "../testing/dialogBackend";
import { type Callback, button, callback, press } from "../testing/dom";
import { BarcodeCouponModal } from "./BarcodeCouponModal";
import {
  couponApplyResult,
  couponErrorText,
  previewCoupon,
  type CouponPreview,
} from "./couponPreview";
import { standIn } from "../testing/backendClientStandIn";
import { TEST_DEVICE_TOKEN, TEST_STORE_ID } from "../testing/storeConnectionStandIn";

const { serial } = vi.hoisted(() => ({
  serial: { handler: null as ((code: string) => void) | null, stop: 0 },
}));
vi.mock("../../shell/backendClient", () => import("../testing/backendClientStandIn"));
vi.mock(
  "../../shell/storeConnection/StoreConnectionProvider",
  () => import("../testing/storeConnectionStandIn"),
);
vi.mock("../../shell/native", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shell/native")>()),
  listenBarcodeScanned: async (handler: (code: string) => void) => {
    serial.handler = handler;
    return () => {
      serial.handler = null;
      serial.stop += 1;
    };
  },
}));

const items = [
  { menu_id: "m1", menu_name: "아메리카노", quantity: 1, total_price: 4500 },
  { menu_id: "m2", menu_name: "크루아상", quantity: 1, total_price: 3500 },
];
const request = {
  code: "SPRING2026A1",
  storeId: TEST_STORE_ID,
  deviceOrderToken: TEST_DEVICE_TOKEN,
  items,
  subtotal: 8000,
};

/** Answers per procedure, in order; an Error is thrown. */
function script(fake: DialogBackend, answers: Record<string, Array<Answer | Error>>) {
  fake.handler = (name) => {
    const next = answers[name]?.shift();
    if (next instanceof Error) throw next;
    if (!next) throw new Error(`unexpected ${name}`);
    return next;
  };
}

describe("coupon preview", () => {
  const userCoupon = {
    ok: true,
    discount_amount: 1000,
    coupon_name: "가입 축하",
    eligible_line_indices: [0, 1],
    user_coupon_id: "uc1",
    is_stamp_reward: false,
    discount_type: "fixed",
    discount_value: 1000,
    applicable_menu_ids: [],
    applicable_scope: null,
  };

  it.each<
    [
      string,
      Record<string, Array<Answer | Error>>,
      Omit<CouponPreview, "reply"> & { reply?: unknown },
    ]
  >([
    [
      "a campaign barcode",
      { preview_barcode_coupon: [ok({ ok: true, discount_amount: 800, batch_name: "봄" })] },
      { source: "barcode", error: null },
    ],
    [
      "an expired barcode, with no member lookup after it",
      { preview_barcode_coupon: [ok({ ok: false, error: "BARCODE_EXPIRED" })] },
      { source: "barcode", error: "만료된 바코드입니다." },
    ],
    [
      "no campaign's code, but a member's coupon",
      {
        preview_barcode_coupon: [ok({ ok: false, error: "BARCODE_NOT_FOUND" })],
        preview_user_coupon: [ok(userCoupon)],
      },
      { source: "user_coupon", error: null },
    ],
    [
      "neither",
      {
        preview_barcode_coupon: [ok({ ok: false, error: "BARCODE_NOT_FOUND" })],
        preview_user_coupon: [ok({ ok: false, error: "USER_COUPON_NOT_FOUND" })],
      },
      { source: "user_coupon", error: "사용 가능한 쿠폰을 찾을 수 없습니다." },
    ],
    [
      "a member lookup that fails",
      {
        preview_barcode_coupon: [ok({ ok: false, error: "BARCODE_NOT_FOUND" })],
        preview_user_coupon: [failed("boom")],
      },
      { reply: null, source: null, error: "boom" },
    ],
    [
      "a barcode call that fails",
      { preview_barcode_coupon: [failed("STORE_CONTEXT_MISMATCH")] },
      { reply: null, source: null, error: "STORE_CONTEXT_MISMATCH" },
    ],
    [
      "an exception",
      { preview_barcode_coupon: [new Error("")] },
      { reply: null, source: null, error: "검증 중 오류가 발생했습니다." },
    ],
  ])("%s", async (_name, answers, expected) => {
    const fake = new DialogBackend();
    script(fake, answers);
    const got = await previewCoupon(fake.rpc, request);
    expect(got).toMatchObject(expected);
    expect(fake.calls[0].params).toEqual({
      p_code: "SPRING2026A1",
      p_store_id: TEST_STORE_ID,
      p_items: items,
      p_subtotal: 8000,
      p_device_order_token: TEST_DEVICE_TOKEN,
    });
  });

  it("without a store asks nothing", async () => {
    const fake = new DialogBackend();
    expect(await previewCoupon(fake.rpc, { ...request, storeId: null })).toEqual({
      reply: null,
      source: null,
      error: "매장 연결 상태를 확인해 주세요.",
    });
    expect(fake.calls).toEqual([]);
  });

  it.each([
    ["BARCODE_REDEEMED", "이미 사용된 바코드입니다."],
    ["USER_COUPON_AMBIGUOUS", "일치하는 쿠폰이 여러 개입니다. 직원에게 문의해 주세요."],
    ["COUPON_RESERVED_FOR_PAYMENT", "COUPON_RESERVED_FOR_PAYMENT"],
    ["toString", "toString"],
    [undefined, "쿠폰 검증에 실패했습니다."],
  ])("error %s reads %s", (code, text) => expect(couponErrorText(code)).toBe(text));

  it("hands the checkout the applicable result, and nothing for a preview worth 0", () => {
    const member: CouponPreview = { reply: userCoupon, source: "user_coupon", error: null };
    expect(couponApplyResult(" welcome1000 ", member)).toEqual({
      code: "welcome1000",
      discount: 1000,
      label: "가입 축하",
      eligibleIndices: [0, 1],
      source: "user_coupon",
      userCoupon: {
        id: "uc1",
        discountType: "fixed",
        discountValue: 1000,
        isStampReward: false,
        applicableMenuIds: [],
        applicableScope: null,
      },
    });
    const bare: CouponPreview = {
      reply: { ok: true, discount_amount: 500 },
      source: "barcode",
      error: null,
    };
    expect(couponApplyResult("B1", bare)).toEqual({
      code: "B1",
      discount: 500,
      label: "바코드 할인",
      eligibleIndices: [],
      source: "barcode",
    });
    const memberWithoutRule = { ...member, reply: { ok: true, discount_amount: 300 } };
    expect(couponApplyResult("U1", memberWithoutRule)).toMatchObject({ label: "쿠폰 할인" });
    expect(couponApplyResult("U1", memberWithoutRule)?.userCoupon).toBeUndefined();
    expect(
      couponApplyResult("B1", { ...bare, reply: { ok: true, discount_amount: 0 } }),
    ).toBeNull();
  });
});

describe("BarcodeCouponModal", () => {
  let fake: DialogBackend;
  let onApply: Callback;
  let onClose: Callback;
  const field = () => screen.getByTestId("barcode-coupon-code") as HTMLInputElement;
  const modal = (open: boolean) => (
    <BarcodeCouponModal
      open={open}
      storeId={TEST_STORE_ID}
      items={items}
      subtotal={8000}
      onApply={onApply}
      onClose={onClose}
    />
  );
  const mount = () => {
    const view = render(modal(true));
    return (next: boolean) => view.rerender(modal(next));
  };

  beforeEach(() => {
    vi.useFakeTimers();
    fake = new DialogBackend();
    standIn.backend = fake;
    onApply = callback();
    onClose = callback();
    serial.handler = null;
    serial.stop = 0;
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("a typed member code is tried as a barcode first, then applied as the member's coupon", async () => {
    script(fake, {
      preview_barcode_coupon: [ok({ ok: false, error: "BARCODE_NOT_FOUND" })],
      preview_user_coupon: [
        ok({
          ok: true,
          discount_amount: 1000,
          coupon_name: "가입 축하",
          eligible_line_indices: [0],
        }),
      ],
    });
    mount();
    act(() => vi.advanceTimersByTime(50));
    expect(document.activeElement).toBe(field());
    fireEvent.change(field(), { target: { value: "welcome" } });
    for (const key of ["1", "0", "0", "0", "⌫", "0"]) press(key);
    expect(field().value).toBe("WELCOME1000");
    fireEvent.keyDown(field(), { key: "Enter" });
    await act(async () => {});
    expect(fake.names).toEqual(["preview_barcode_coupon", "preview_user_coupon"]);
    expect(fake.calls[1].params.p_code).toBe("WELCOME1000");
    const box = screen.getByTestId("coupon-preview").textContent;
    expect(box).toContain("적용 메뉴 1건");
    expect(box).toContain("-1,000원");
    expect(field().disabled).toBe(true);
    expect(() => button("Q")).toThrow();
    press("적용 →");
    expect(onApply).toHaveBeenCalledWith(
      expect.objectContaining({ code: "WELCOME1000", source: "user_coupon", discount: 1000 }),
    );
  });

  it("a refused barcode shows its text; another code starts over", async () => {
    script(fake, { preview_barcode_coupon: [ok({ ok: false, error: "BARCODE_EXPIRED" })] });
    mount();
    fireEvent.change(field(), { target: { value: "old1" } });
    press("확인");
    await act(async () => {});
    expect(screen.getByRole("alert").textContent).toBe("만료된 바코드입니다.");
    expect(fake.names).toEqual(["preview_barcode_coupon"]);
    expect(button("확인").disabled).toBe(false);
  });

  it("takes the serial scanner's code as scanned while no preview runs or is shown", async () => {
    const first = held<Answer>();
    fake.handler = () => first.promise;
    const reopen = mount();
    await act(async () => {});
    act(() => serial.handler!("  abc-123 "));
    expect(field().value).toBe("ABC-123");
    expect(fake.calls[0].params.p_code).toBe("abc-123");
    act(() => serial.handler!("OTHER"));
    expect(fake.calls).toHaveLength(1);
    first.release(ok({ ok: true, discount_amount: 500, batch_name: "봄" }));
    await act(async () => {});
    act(() => serial.handler!("OTHER"));
    expect(fake.calls).toHaveLength(1);
    expect(field().value).toBe("ABC-123");

    press("다른 코드");
    act(() => vi.advanceTimersByTime(0));
    expect(field().value).toBe("");
    expect(document.activeElement).toBe(field());
    reopen(false);
    expect(serial.stop).toBe(1);
  });

  it("a discount of 0 cannot be applied; the dimmed area closes unless a preview runs", async () => {
    const answer = held<Answer>();
    fake.handler = () => answer.promise;
    mount();
    fireEvent.change(field(), { target: { value: "ZERO" } });
    press("확인");
    fireEvent.click(screen.getByTestId("barcode-coupon-backdrop"));
    expect(onClose).not.toHaveBeenCalled();
    answer.release(ok({ ok: true, discount_amount: 0, batch_name: "0원" }));
    await act(async () => {});
    expect(screen.queryByTestId("coupon-preview")).toBeNull();
    expect(button("적용 →").disabled).toBe(true);
    fireEvent.click(screen.getByTestId("barcode-coupon-backdrop"));
    expect(onClose).toHaveBeenCalled();
  });
});

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type {
  DiscountGroup,
  DiscountGroupEntry,
  DiscountGroupResult,
} from "../../shared/discountGroups";
import { DialogBackend, failed, ok, type Answer } from "../testing/dialogBackend";
import { type Callback, button, callback, press } from "../testing/dom";
import { listActiveDiscountGroups } from "./discountGroupApi";
import { DiscountGroupModal } from "./DiscountGroupModal";
import { groupErrorText, previewGroupCode, remainingTodayText } from "./groupPreview";
import { standIn } from "../testing/backendClientStandIn";
import { TEST_DEVICE_TOKEN, TEST_STORE_ID } from "../testing/storeConnectionStandIn";

vi.mock("../../shell/backendClient", () => import("../testing/backendClientStandIn"));
vi.mock(
  "../../shell/storeConnection/StoreConnectionProvider",
  () => import("../testing/storeConnectionStandIn"),
);

const staff: DiscountGroup = {
  id: "g1",
  name: "한빛전자 임직원",
  auth_method: "number",
  icon_emoji: "🏢",
};
const cards: DiscountGroup = { id: "g2", name: "제휴 카드", auth_method: "barcode" };
const items = [{ menu_id: "m1", menu_name: "라떼", quantity: 2, total_price: 10000 }];

const quote = (amount: number, extra: Record<string, unknown> = {}): Answer =>
  ok({
    ok: true,
    discount_amount: amount,
    group_name: "한빛전자 임직원",
    daily_limit: null,
    used_today: 0,
    authorization_token: `tok-${amount}-${Math.random()}`,
    authorization_expires_at: "2026-01-01T00:15:00Z",
    eligible_line_indices: [0],
    ...extra,
  });

const entry = (
  code: string,
  quoted: number,
  extra: Partial<DiscountGroupEntry> = {},
): DiscountGroupEntry => ({
  code,
  discount: quoted,
  quotedDiscount: quoted,
  label: "한빛전자 임직원",
  dailyLimit: null,
  usedToday: 0,
  authorizationToken: `t-${code}`,
  authorizationExpiresAt: null,
  ...extra,
});

describe("group preview", () => {
  const req = {
    group: staff,
    code: "1001",
    items,
    subtotal: 10000,
    storeId: TEST_STORE_ID,
    deviceOrderToken: TEST_DEVICE_TOKEN,
  };

  it.each<[string, Answer | Error, unknown]>([
    [
      "a daily limit reached",
      ok({ ok: false, error: "DAILY_LIMIT_REACHED" }),
      { error: "오늘 사용 가능한 한도를 모두 소진했습니다." },
    ],
    [
      "a code missing from the table",
      ok({ ok: false, error: "GROUP_PAUSED" }),
      { error: "GROUP_PAUSED" },
    ],
    ["no code at all", ok({ ok: false }), { error: "검증에 실패했습니다." }],
    [
      "a quote without an authorisation",
      ok({ ok: true, discount_amount: 1500 }),
      { error: "DISCOUNT_AUTHORIZATION_REQUIRED" },
    ],
    [
      "an error answer",
      failed("VALID_PAIRED_DEVICE_REQUIRED"),
      { error: "VALID_PAIRED_DEVICE_REQUIRED" },
    ],
    ["an exception", new Error(""), { error: "검증 중 오류가 발생했습니다." }],
    [
      "a quote",
      ok({
        ok: true,
        authorization_token: "tok",
        daily_limit: 3000,
        eligible_line_indices: [0, 2],
      }),
      {
        entry: {
          code: "1001",
          discount: 0,
          quotedDiscount: 0,
          label: "한빛전자 임직원",
          dailyLimit: 3000,
          usedToday: 0,
          authorizationToken: "tok",
          authorizationExpiresAt: null,
        },
        eligibleIndices: [0, 2],
      },
    ],
  ])("%s", async (_name, answer, expected) => {
    const fake = new DialogBackend();
    fake.handler = () => {
      if (answer instanceof Error) throw answer;
      return answer;
    };
    expect(await previewGroupCode(fake.rpc, req)).toEqual(expected);
    expect(fake.calls[0].params).toEqual({
      p_group_id: "g1",
      p_code: "1001",
      p_items: items,
      p_subtotal: 10000,
      p_store_id: TEST_STORE_ID,
      p_device_order_token: TEST_DEVICE_TOKEN,
      p_device_type: "kiosk",
    });
  });

  it.each([
    ["CODE_INACTIVE", "비활성화된 코드입니다."],
    ["STORE_NOT_ELIGIBLE", "이 매장에서는 사용할 수 없는 그룹 할인입니다."],
    ["", "검증에 실패했습니다."],
  ])("error %s reads %s", (code, text) => expect(groupErrorText(code)).toBe(text));

  it.each<[Partial<DiscountGroupEntry>, string | null]>([
    [{ dailyLimit: null }, null],
    [{ dailyLimit: 10000, usedToday: 6000, discount: 4000 }, "오늘 한도 소진"],
    [{ dailyLimit: 10000, usedToday: 2000, discount: 4000 }, "오늘 잔여 4,000원 / 10,000원"],
    [{ dailyLimit: 3000, usedToday: 2500, discount: 1500 }, "오늘 한도 소진"],
  ])("what is left today of %o: %s", (e, text) =>
    expect(remainingTodayText(entry("1", 0, e))).toBe(text),
  );
});

describe("discount group calls of the checkout", () => {
  it("lists the store's groups with their code kind", async () => {
    const fake = new DialogBackend();
    fake.handler = () =>
      ok([{ id: "g1", name: "A", auth_method: "barcode" }, { name: "no id" }, { id: "g3" }]);
    expect(await listActiveDiscountGroups(fake.rpc, TEST_STORE_ID, TEST_DEVICE_TOKEN)).toEqual([
      {
        id: "g1",
        name: "A",
        description: null,
        icon_emoji: null,
        icon_image_url: null,
        auth_method: "barcode",
      },
      {
        id: "g3",
        name: "",
        description: null,
        icon_emoji: null,
        icon_image_url: null,
        auth_method: "number",
      },
    ]);
    fake.handler = () => failed("STORE_CONTEXT_MISMATCH");
    await expect(
      listActiveDiscountGroups(fake.rpc, TEST_STORE_ID, TEST_DEVICE_TOKEN),
    ).rejects.toThrow("STORE_CONTEXT_MISMATCH");
  });
});

describe("DiscountGroupModal", () => {
  let fake: DialogBackend;
  let onApply: Callback;
  const field = () => screen.getByTestId("discount-group-code") as HTMLInputElement;
  const rows = () => screen.queryAllByTestId("group-entry").map((r) => r.textContent);
  const settle = () => act(async () => {});

  function mount(
    group: DiscountGroup,
    extra: Partial<Parameters<typeof DiscountGroupModal>[0]> = {},
  ) {
    const props = {
      open: true,
      group,
      storeId: TEST_STORE_ID,
      items,
      subtotal: 10000,
      onApply,
      onClose: callback(),
      ...extra,
    };
    render(<DiscountGroupModal {...props} />);
    return props;
  }
  async function add(code: string) {
    fireEvent.change(field(), { target: { value: code } });
    press("+ 사번 추가 입력");
    await settle();
  }

  beforeEach(() => {
    vi.useFakeTimers();
    fake = new DialogBackend();
    standIn.backend = fake;
    onApply = callback();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("caps codes against the subtotal, earlier codes first, and refuses a fourth before any call", async () => {
    fake.handler = () => quote(4000);
    mount(staff);
    act(() => vi.advanceTimersByTime(50));
    expect(document.activeElement).toBe(field());
    for (const code of ["1001", "1002", "1003"]) await add(code);
    expect(rows()).toEqual(["1.1001-4,000원제거", "2.1002-4,000원제거", "3.1003-2,000원제거"]);
    expect(screen.getByTestId("group-total").textContent).toBe("-10,000원");
    expect(screen.getByText("※ 주문 금액(10,000원)을 초과해 자동 조정됨")).toBeTruthy();
    await add("1004");
    expect(screen.getByRole("alert").textContent).toBe("주문금액까지 할인이 모두 적용되었습니다.");
    expect(fake.calls).toHaveLength(3);

    press("적용 (3건)");
    const result = onApply.mock.calls[0][0] as DiscountGroupResult;
    expect([result.groupId, result.discount, result.label, result.eligibleIndices]).toEqual([
      "g1",
      10000,
      "한빛전자 임직원",
      [0],
    ]);
    expect(
      result.entries.map((e: DiscountGroupEntry) => [e.code, e.discount, e.quotedDiscount]),
    ).toEqual([
      ["1001", 4000, 4000],
      ["1002", 4000, 4000],
      ["1003", 2000, 4000],
    ]);
  });

  it("refuses the same code twice locally and shows a refusal of the back end", async () => {
    const answers = [quote(1500), ok({ ok: false, error: "DAILY_LIMIT_REACHED" })];
    fake.handler = () => answers.shift()!;
    mount(staff);
    await add("1001");
    await add("1001");
    expect(screen.getByRole("alert").textContent).toBe("이미 추가된 코드입니다.");
    await add("1002");
    expect(screen.getByRole("alert").textContent).toBe(
      "오늘 사용 가능한 한도를 모두 소진했습니다.",
    );
    expect(fake.calls.map((c) => c.params.p_code)).toEqual(["1001", "1002"]);
    expect(field().value).toBe("1002");
    expect(rows()).toEqual(["1.1001-1,500원제거"]);
  });

  it("a number group keeps only digits; a barcode group upper-cases what is typed", () => {
    mount(staff);
    fireEvent.change(field(), { target: { value: "1a2B-3" } });
    expect(field().value).toBe("123");
    press("C");
    expect(field().value).toBe("");
    expect(() => button("A")).toThrow();
    cleanup();
    mount(cards);
    expect(field().placeholder).toBe("바코드 입력 또는 스캔");
    fireEvent.change(field(), { target: { value: "hbcard" } });
    press("A");
    press("0");
    expect(field().value).toBe("HBCARDA0");
    expect(
      screen.getByText("바코드를 스캐너로 인식하거나 직접 입력 후 [추가] — 여러 명 합산 가능."),
    ).toBeTruthy();
  });

  it("reopened with its applied codes, caps them anew, shows today's limits and removes codes", async () => {
    const initialEntries = [
      entry("1001", 4000, { discount: 2000, dailyLimit: 10000, usedToday: 6000 }),
      entry("1002", 4000),
      entry("1003", 3000),
    ];
    mount(staff, { initialEntries, subtotal: 6000 });
    expect(rows()).toEqual(["1.1001오늘 한도 소진-4,000원제거", "2.1002-2,000원제거"]);
    expect(screen.getByText("추가된 코드 — 총 3건")).toBeTruthy();
    expect(button("적용 (3건)").disabled).toBe(false);
    press("제거", screen.getAllByTestId("group-entry")[0]);
    expect(rows()).toEqual(["1.1002-4,000원제거", "2.1003-2,000원제거"]);
    press("모두 제거");
    expect(screen.queryByTestId("group-entries")).toBeNull();
    expect(button("코드 추가 후 적용 가능").disabled).toBe(true);
  });
});

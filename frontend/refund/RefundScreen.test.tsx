import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { operatorFromCheck } from "./RefundPinStep";
import { runRefundExclusively } from "./refundRunGate";
import type { RefundOutcome } from "./reversalRunner";
import { job, STORE_ID } from "./testing/refundFixtures";
import { orderRow, terminal } from "./testing/refundOrders";
import {
  DEVICE_TOKEN,
  MANAGER,
  OWNER,
  renderRefundScreen,
  type ScreenRigOptions,
} from "./testing/screenRig";

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.restoreAllMocks();
});

const typePin = (pin: string) => {
  for (const digit of pin) fireEvent.click(screen.getByRole("button", { name: digit }));
};

async function signedIn(options: ScreenRigOptions = {}, member = MANAGER, pin = "1357") {
  const rig = renderRefundScreen(options);
  fireEvent.click(await screen.findByRole("button", { name: new RegExp(member.name) }));
  typePin(pin);
  await screen.findByText("키오스크 환불");
  return rig;
}

const partlyRefunded = orderRow({
  payment: { method: "cash", amount: 12500 },
  history: [{ requested_amount: 3500, refund_items: [{ order_item_id: "item-2", quantity: 1 }] }],
});

const orderCard = (number: string) =>
  screen.getByRole("button", { name: new RegExp(`^${number}`) });

describe("the PIN step", () => {
  it("offers the store's active owners and managers and checks four digits by itself", async () => {
    const rig = renderRefundScreen();
    expect(await screen.findByText("매니저 PIN 인증")).toBeTruthy();
    expect(screen.getByText("테스트 매장 매니저/오너만 환불을 처리할 수 있습니다.")).toBeTruthy();
    expect(screen.getByRole("button", { name: /점주/ }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.queryByRole("button", { name: /캐셔/ })).toBeNull();
    expect(screen.queryByRole("button", { name: /퇴사자/ })).toBeNull();
    expect(rig.deps.ensureAuthSession).toHaveBeenCalled();

    typePin("1111");
    expect(await screen.findByText("PIN 번호가 일치하지 않습니다.")).toBeTruthy();
    expect(screen.getByLabelText("PIN 0/4")).toBeTruthy();
    typePin("2");
    expect(screen.queryByText("PIN 번호가 일치하지 않습니다.")).toBeNull();
    typePin("580");
    expect(await screen.findByText(`테스트 매장 · ${OWNER.name} (owner)`)).toBeTruthy();
  });

  it("refuses a check that issues no operator proof", async () => {
    renderRefundScreen({ noSession: true });
    fireEvent.click(await screen.findByRole("button", { name: /매니저/ }));
    typePin("1357");
    expect(await screen.findByText("운영자 인증 세션을 발급하지 못했습니다.")).toBeTruthy();
    expect(screen.queryByText("키오스크 환불")).toBeNull();
  });
});

it.each([
  ["a failed check", { success: false }, "PIN 인증에 실패했습니다."],
  [
    "a staff member",
    {
      success: true,
      staff: { id: "s", name: "캐셔", role: "staff", avatar: "", isActive: true },
      operatorToken: "t",
      operatorExpiresAt: "x",
      deviceId: "d",
    },
    "환불은 매니저/오너만 처리할 수 있습니다.",
  ],
  [
    "a check without a proof (demo)",
    {
      success: true,
      staff: { id: "m", name: "매니저", role: "manager", avatar: "", isActive: true },
      operatorToken: null,
      operatorExpiresAt: null,
      deviceId: null,
    },
    "운영자 환불 세션을 발급하지 못했습니다.",
  ],
])("a PIN check: %s gives no operator", (_what, result, error) => {
  expect(operatorFromCheck(result, "s")).toEqual({ error });
});

describe("the order list", () => {
  it("shows what is left of each order, newest as read, and reads 15 without a search", async () => {
    const rig = await signedIn({
      rows: [partlyRefunded, orderRow({ id: "o2", display_number: 18, status: "preparing" })],
    });
    const first = orderCard("17");
    expect(within(first).getByText("9,000원")).toBeTruthy();
    expect(within(first).getByText(/주문 상태: 픽업 완료 · 환불 상태: 부분 환불/)).toBeTruthy();
    expect(within(orderCard("18")).getByText(/제조 중 · 환불 상태: 미환불/)).toBeTruthy();
    expect(rig.rpcCalls.find((c) => c.name === "kiosk_refund_order_rows")?.args).toMatchObject({
      p_limit: 15,
      p_operator_token: "cd".repeat(32),
      p_staff_id: MANAGER.id,
    });

    for (const [text, limit, search] of [
      ["   ", 15, undefined],
      [" A-017 ", 30, "A-017"],
    ] as const) {
      rig.rpcCalls.length = 0;
      fireEvent.change(screen.getByLabelText("주문번호 검색"), { target: { value: text } });
      fireEvent.keyDown(screen.getByLabelText("주문번호 검색"), { key: "Enter" });
      await waitFor(() => expect(rig.rpcCalls).toHaveLength(1));
      expect(rig.rpcCalls[0].args.p_limit).toBe(limit);
      expect(rig.rpcCalls[0].args.p_search).toBe(search);
    }
  });
});

describe("a refund", () => {
  it("refunds what is left: the refunded line at 0, only the other one sent, the list read again", async () => {
    const rig = await signedIn({ rows: [partlyRefunded] });
    fireEvent.click(orderCard("17"));
    const remaining = screen.getByText("잔여 환불 가능액").parentElement!;
    expect(within(remaining).getByText("9,000원")).toBeTruthy();
    expect(screen.getByText(/확정 환불 금액/).textContent).toContain("9,000원");
    const croissant = screen.getByRole("cell", { name: "크루아상" }).parentElement!;
    expect(
      within(croissant)
        .getAllByRole("cell")
        .map((c) => c.textContent),
    ).toEqual(["크루아상", "1", "0", "0원"]);

    rig.state.rows = [];
    fireEvent.click(screen.getByRole("button", { name: "환불 실행" }));
    expect(await screen.findByText("완료")).toBeTruthy();
    const [order, request, context] = vi.mocked(rig.deps.run).mock.calls[0];
    expect(order.remainingAmount).toBe(9000);
    expect(request).toEqual({
      orderId: order.id,
      mode: "refund",
      refundReason: "damage",
      reasonMemo: "",
      refundItems: [{ orderItemId: "item-1", menuName: "아메리카노", quantity: 2, amount: 9000 }],
      staffId: MANAGER.id,
      processedBy: MANAGER.name,
    });
    expect(context.operator?.operatorToken).toBe("cd".repeat(32));
    expect(await screen.findByText("좌측에서 주문을 선택하세요.")).toBeTruthy();
    expect(screen.getByText("환불 가능한 완료 주문이 없습니다.")).toBeTruthy();
  });

  it("settles a sale the kiosk lost before a refund's cancel reaches the terminal", async () => {
    const rig = await signedIn({ rows: [orderRow({ payment: { card_info: terminal("1") } })] });
    fireEvent.click(orderCard("17"));
    fireEvent.click(screen.getByRole("button", { name: "환불 실행" }));
    expect(await screen.findByText("완료")).toBeTruthy();
    expect(vi.mocked(rig.deps.releaseLeftoverSale).mock.invocationCallOrder[0]).toBeLessThan(
      vi.mocked(rig.deps.run).mock.invocationCallOrder[0],
    );
  });

  it("cancels an order the store has not made, and asks a memo for another reason", async () => {
    const rig = await signedIn({
      rows: [orderRow({ status: "preparing", payment: { card_info: terminal("1") } })],
    });
    fireEvent.click(orderCard("17"));
    expect(screen.getByText("매장 처리 전 주문이라 '주문 취소'로 동시에 처리됩니다.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "기타" }));
    expect(screen.getByPlaceholderText("상세 사유를 입력하세요. (필수)")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "주문 취소 + 환불" }));
    expect(await screen.findByText("기타 사유는 메모가 필요합니다.")).toBeTruthy();
    expect(rig.deps.run).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole("button", { name: "오주문" }));
    fireEvent.click(screen.getByRole("button", { name: "주문 취소 + 환불" }));
    await waitFor(() => expect(rig.deps.run).toHaveBeenCalled());
    expect(vi.mocked(rig.deps.run).mock.calls[0][1]).toMatchObject({
      mode: "cancel",
      reasonCode: "other",
    });
  });

  it.each([
    [
      "cannot be read",
      "TERMINAL_WAL_IO",
      "이전 결제의 복구 기록을 읽을 수 없어 환불을 시작하지 않았습니다.",
    ],
    [
      "is not yet checked at the terminal",
      "PURCHASE_WAL_TERMINAL_UNCHECKED",
      "이전 결제의 결과를 단말에서 확인하지 못해 환불을 시작하지 않았습니다. 잠시 후 다시 시도해 주세요.",
    ],
  ])(
    "starts no refund at the terminal while the purchase record of a lost sale %s",
    async (_n, cause, shown) => {
      const rig = await signedIn({
        rows: [orderRow({ payment: { card_info: terminal("1") } })],
        leftover: new Error(cause),
      });
      fireEvent.click(orderCard("17"));
      fireEvent.click(screen.getByRole("button", { name: "환불 실행" }));
      expect(await screen.findByText(shown)).toBeTruthy();
      expect(rig.deps.run).not.toHaveBeenCalled();
    },
  );

  it.each([
    ["a cash order", partlyRefunded],
    ["a prepaid-card order", orderRow({ payment: { method: "prepaid" } })],
  ])(
    "refunds %s, which never reaches the terminal, whatever a lost sale's record says",
    async (_n, row) => {
      const rig = await signedIn({
        rows: [row],
        leftover: new Error("PURCHASE_WAL_TERMINAL_UNCHECKED"),
      });
      fireEvent.click(orderCard("17"));
      fireEvent.click(screen.getByRole("button", { name: "환불 실행" }));
      expect(await screen.findByText("완료")).toBeTruthy();
      expect(rig.deps.releaseLeftoverSale).not.toHaveBeenCalled();
    },
  );

  it("locks new refunds after an outcome staff must reconcile, with the journal's recovery numbers", async () => {
    const outcome: RefundOutcome = {
      success: false,
      manual: true,
      message: "단말 통신 결과가 불명확합니다. (복구번호 4d5e6f00)",
    };
    const rig = await signedIn({
      rows: [orderRow({ payment: { card_info: terminal("1") } })],
      outcome,
    });
    rig.state.jobs = [job({ phase: "manual_review" })];
    fireEvent.click(orderCard("17"));
    fireEvent.click(screen.getByRole("button", { name: "환불 실행" }));
    expect(await screen.findByText(outcome.message)).toBeTruthy();
    expect(await screen.findByText("복구번호: 2c3d4e5f")).toBeTruthy();
    expect((screen.getByRole("button", { name: "환불 실행" }) as HTMLButtonElement).disabled).toBe(
      true,
    );
  });
});

describe("the journal check", () => {
  it("locks refunds while a job waits for staff, and a check that finds none unlocks them", async () => {
    const rig = await signedIn({ rows: [orderRow({})], jobs: [job({ phase: "manual_review" })] });
    expect(
      screen.getByText(/이전 환불의 단말 결과가 불명확해 신규 환불을 잠갔습니다/),
    ).toBeTruthy();
    expect(screen.getByText("복구번호: 2c3d4e5f")).toBeTruthy();
    fireEvent.click(orderCard("17"));
    expect(screen.getByText(/이전 환불의 단말 결과가 불명확해/)).toBeTruthy();
    expect((screen.getByRole("button", { name: "환불 실행" }) as HTMLButtonElement).disabled).toBe(
      true,
    );

    rig.state.jobs = [];
    fireEvent.click(screen.getByRole("button", { name: "복구 상태 다시 확인" }));
    expect(
      await screen.findByText("미확정 환불 복구 원장이 없습니다. 환불을 진행할 수 있습니다."),
    ).toBeTruthy();
    expect((screen.getByRole("button", { name: "환불 실행" }) as HTMLButtonElement).disabled).toBe(
      false,
    );
  });

  it("after the PIN asks about each locked job, and unlocks when head office has closed them", async () => {
    const rig = await signedIn({
      rows: [orderRow({})],
      jobs: [job({ phase: "manual_review" })],
      headOfficeClosed: true,
    });
    expect(await screen.findByText("본사에서 종결한 환불 1건의 잠금을 해제했습니다.")).toBeTruthy();
    expect(screen.queryByText("복구번호: 2c3d4e5f")).toBeNull();
    expect(rig.deps.releaseClosed).toHaveBeenCalledWith({
      storeId: STORE_ID,
      deviceOrderToken: DEVICE_TOKEN,
      operator: expect.objectContaining({ staffId: MANAGER.id, operatorToken: "cd".repeat(32) }),
    });
    fireEvent.click(orderCard("17"));
    expect((screen.getByRole("button", { name: "환불 실행" }) as HTMLButtonElement).disabled).toBe(
      false,
    );
  });

  it("keeps the lock when head office has not closed the job, and asks again on the recheck", async () => {
    const rig = await signedIn({ rows: [orderRow({})], jobs: [job({ phase: "manual_review" })] });
    await waitFor(() => expect(rig.deps.releaseClosed).toHaveBeenCalledTimes(1));
    expect(await screen.findByText("복구번호: 2c3d4e5f")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "복구 상태 다시 확인" }));
    await waitFor(() => expect(rig.deps.releaseClosed).toHaveBeenCalledTimes(2));
    expect(
      await screen.findByText(/이전 환불의 단말 결과가 불명확해 신규 환불을 잠갔습니다/),
    ).toBeTruthy();
    expect(screen.getByText("복구번호: 2c3d4e5f")).toBeTruthy();
  });

  it("locks refunds without numbers when the journal cannot be read", async () => {
    await signedIn({ jobs: new Error("KIOSK_REFUND_WAL_CORRUPTED") });
    expect(
      screen.getByText(
        "키오스크 환불 복구 원장이 손상되었거나 읽을 수 없어 환불 기능을 차단했습니다.",
      ),
    ).toBeTruthy();
    expect(screen.getByText("복구번호를 읽을 수 없습니다.")).toBeTruthy();
  });
});

it("signs the back-end session out on leaving, but not before a running refund ends", async () => {
  let finish!: (outcome: RefundOutcome) => void;
  const outcome = new Promise<RefundOutcome>((resolve) => (finish = resolve));
  const rig = await signedIn({ rows: [orderRow({})], outcome });
  fireEvent.click(orderCard("17"));
  // The run goes through the page's gate, as the real one does.
  const busy: RefundOutcome = { success: false, manual: false, message: "busy" };
  vi.mocked(rig.deps.run).mockImplementation(() => runRefundExclusively(() => outcome, busy));
  fireEvent.click(screen.getByRole("button", { name: "환불 실행" }));
  expect(await screen.findByRole("button", { name: "처리 중..." })).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "관리자 메뉴" }));
  expect(await screen.findByText("관리자 화면")).toBeTruthy();
  await act(async () => {});
  expect(rig.deps.clearAuthSession).not.toHaveBeenCalled();
  await act(async () => finish({ success: true, manual: false, message: "완료" }));
  await waitFor(() => expect(rig.deps.clearAuthSession).toHaveBeenCalledTimes(1));
});

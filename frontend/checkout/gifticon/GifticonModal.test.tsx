import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GifticonModal, type GifticonModalProps } from "./GifticonModal";

const backend = vi.hoisted(() => ({
  invoke: null as unknown as ReturnType<typeof vi.fn<(...args: unknown[]) => Promise<unknown>>>,
  menus: new Map<string, string>(),
  serial: null as ((code: string) => void) | null,
}));
vi.mock("../../shell/backendClient", () => ({
  supabase: {
    functions: { invoke: (...args: unknown[]) => backend.invoke(...args) },
    from: () => {
      let code = "";
      const chain = {
        select: () => chain,
        eq: (_col: string, value: string) => ((code = value), chain),
        limit: async () => ({
          data: backend.menus.has(code) ? [{ menu_id: backend.menus.get(code) }] : [],
          error: null,
        }),
      };
      return chain;
    },
  },
}));
vi.mock("../../shared/scanner", () => ({
  listenBarcodeScanned: async (handler: (code: string) => void) => {
    backend.serial = handler;
    return () => {
      backend.serial = null;
    };
  },
}));

const STORE = "6cebf258-e375-44b1-9b23-24cdb796384b";
const TOKEN = "ab".repeat(32);

const exchangeReply = (vendor: Record<string, unknown> = {}) => ({
  data: {
    ok: vendor.UseYN !== "Y",
    compCode: "G01",
    couponType: "00",
    originalAuthCode: "OA1",
    vendor: {
      ResultCode: "0000",
      UseYN: "N",
      ProductCode: "PV-AMERICANO",
      CouponName: "아메리카노 교환권",
      SelPrice: "4500",
      UsePrice: "4500",
      EndDay: "20991231",
      ...vendor,
    },
  },
  error: null,
});
const amountReply = {
  data: {
    ok: true,
    compCode: "G02",
    couponType: "02",
    originalAuthCode: "OA2",
    vendor: { ResultCode: "0000", UseYN: "N", CouponName: "금액권", BalPrice: "20000" },
  },
  error: null,
};

let onApply: ReturnType<typeof vi.fn<(s: unknown) => void>>;
let onClose: ReturnType<typeof vi.fn<() => void>>;

beforeEach(() => {
  vi.useFakeTimers();
  backend.invoke = vi.fn(async () => exchangeReply());
  backend.menus = new Map([["PV-AMERICANO", "menu-americano"]]);
  onApply = vi.fn();
  onClose = vi.fn();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function dialog(props: Partial<GifticonModalProps> = {}) {
  return (
    <GifticonModal
      open
      storeId={STORE}
      deviceOrderToken={TOKEN}
      payableAmount={8500}
      onApply={onApply}
      onClose={onClose}
      {...props}
    />
  );
}

async function settle() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(60);
  });
}

/** A keyboard-wedge scanner types into the field and ends with Enter. */
async function wedge(text: string) {
  const field = screen.getByRole("textbox", { name: "쿠폰번호 입력" });
  fireEvent.change(field, { target: { value: text } });
  fireEvent.keyDown(field, { key: "Enter", code: "Enter" });
  await settle();
}

const button = (name: string | RegExp) => screen.getByRole("button", { name });

describe("GifticonModal", () => {
  it("normalises a number typed in groups, looks it up and applies an exchange voucher", async () => {
    render(dialog());
    await settle();
    await wedge(" 7512-3456 7890 ");
    expect(backend.invoke).toHaveBeenCalledWith("inumber-coupon", {
      body: {
        processType: "L0",
        couponNum: "751234567890",
        channel: "kiosk",
        storeId: STORE,
        deviceOrderToken: TOKEN,
      },
    });
    expect(screen.getByText("사용 가능")).toBeTruthy();
    expect(screen.getByText("교환권 · 메뉴 매핑 OK")).toBeTruthy();
    expect(screen.getByText("사용가 4,500원")).toBeTruthy();
    expect(screen.getByText("~ 20991231 까지")).toBeTruthy();
    expect(
      (screen.getByRole("textbox", { name: "쿠폰번호 입력" }) as HTMLInputElement).disabled,
    ).toBe(true);
    fireEvent.click(button("적용 →"));
    expect(onApply).toHaveBeenCalledWith(
      expect.objectContaining({
        couponNum: "751234567890",
        compCode: "G01",
        couponType: "00",
        sellPrice: 4500,
        requestedAmount: null,
        mappedMenuId: "menu-americano",
      }),
    );
  });

  it("refuses a number of no accepted shape without asking the broker", async () => {
    render(dialog());
    await wedge("991234567890");
    expect(screen.getByRole("alert").textContent).toBe(
      "모바일쿠폰 번호는 지원되는 접두번호의 12자리, 16자리 또는 18자리 숫자로 입력해 주세요.",
    );
    expect(backend.invoke).not.toHaveBeenCalled();
  });

  it.each<[Record<string, unknown>, string, boolean]>([
    [{ UseYN: "Y" }, "이미 사용됨", false],
    [{ ResultCode: "8003", UseYN: undefined }, "유효기간 만료", false],
    [{ ProductCode: "PV-UNKNOWN" }, "사용 가능", true],
  ])("shows the status of %j and applies only a usable voucher", async (vendor, label, usable) => {
    backend.invoke = vi.fn(async () => {
      const r = exchangeReply(vendor);
      r.data.ok = usable;
      return r;
    });
    render(dialog());
    await wedge("751234567890");
    expect(screen.getByText(label)).toBeTruthy();
    if (vendor.ProductCode) expect(screen.getByText("교환권 · 메뉴 미매핑")).toBeTruthy();
    expect((button("적용 →") as HTMLButtonElement).disabled).toBe(!usable);
  });

  it("starts an amount voucher at what is left to pay and keeps it there", async () => {
    backend.invoke = vi.fn(async () => amountReply);
    render(dialog());
    await wedge("8012345678901234");
    expect(screen.getByText("8,500원 사용 →")).toBeTruthy();
    const pad = screen.getByRole("group", { name: "얼마를 사용할까요?" });
    fireEvent.click(pad.querySelector("button") as HTMLButtonElement); // "1": 85001, capped
    expect(screen.getByText("8,500원 사용 →")).toBeTruthy();
    fireEvent.click(button("지우기"));
    expect((button("0원 사용 →") as HTMLButtonElement).disabled).toBe(true);
    for (const key of ["5", "00", "0"]) {
      fireEvent.click([...pad.querySelectorAll("button")].find((b) => b.textContent === key)!);
    }
    fireEvent.click(button("5,000원 사용 →"));
    expect(onApply).toHaveBeenCalledWith(
      expect.objectContaining({ couponType: "02", requestedAmount: 5000, balPrice: 20000 }),
    );
  });

  it.each([
    [
      { error: "INVALID_DEVICE_ORDER_TOKEN", message: "무시됨" },
      "매장 단말 인증을 확인할 수 없습니다. 직원을 호출해 키오스크 연결 상태를 확인해 주세요.",
    ],
    [
      { error: "STORE_GIFTICON_BRANCH_CODE_NOT_CONFIGURED" },
      "이 매장의 기프티콘 가맹점코드가 설정되지 않았습니다.",
    ],
    [{ error: "INUMBER_BROKER_UNREACHABLE" }, "기프티콘 인증 실패 (INUMBER_BROKER_UNREACHABLE)"],
  ])("tells a failed look-up by its reply body %j", async (body, text) => {
    backend.invoke = vi.fn(async () => ({
      data: null,
      error: Object.assign(new Error("Edge Function returned a non-2xx status code"), {
        context: new Response(JSON.stringify(body), { status: 401 }),
      }),
    }));
    render(dialog());
    await wedge("751234567890");
    expect(screen.getByRole("alert").textContent).toBe(text);
  });

  it("looks an initial code up once per opening, and takes serial scans only before a reply", async () => {
    const { rerender } = render(dialog({ initialCode: "7512-3456-7890" }));
    await settle();
    expect(backend.invoke).toHaveBeenCalledTimes(1);
    await act(async () => backend.serial?.("850000000003"));
    await settle();
    expect(backend.invoke).toHaveBeenCalledTimes(1);
    rerender(dialog({ open: false, initialCode: "7512-3456-7890" }));
    rerender(dialog({ initialCode: "7512-3456-7890" }));
    await settle();
    expect(backend.invoke).toHaveBeenCalledTimes(2);
    fireEvent.click(button("다른 쿠폰"));
    await act(async () => backend.serial?.(" 8500-0000-0003 "));
    await settle();
    expect(backend.invoke).toHaveBeenCalledTimes(3);
    expect(
      (backend.invoke.mock.calls[2][1] as { body: { couponNum: string } }).body.couponNum,
    ).toBe("850000000003");
  });

  it("closes by the dimmed area only while no look-up runs", async () => {
    let answer: (v: unknown) => void = () => {};
    backend.invoke = vi.fn(() => new Promise((resolve) => (answer = resolve)));
    const { container } = render(dialog());
    await wedge("751234567890");
    expect(button("확인 중…")).toBeTruthy();
    fireEvent.click(container.firstChild as Element);
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => answer(exchangeReply()));
    fireEvent.click(container.firstChild as Element);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

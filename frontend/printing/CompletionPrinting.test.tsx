import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installNativeBridge, removeNativeBridge } from "../shell/testing/nativeBridge";
import { renderKiosk } from "../shell/testing/renderKiosk";
import type {
  CompleteCartLine,
  CompletePrintHold,
  CompletePrintingProps,
} from "../shared/completeRoute";
import {
  CompletionPrinting,
  RECEIPT_FAILED_HINT,
  RECEIPT_FAILED_TEXT,
  TICKET_FAILED_TEXT,
  TICKET_RETRY_LABEL,
} from "./CompletionPrinting";
import { PRINT_SETTINGS_KEY } from "./printSettings";
import { forgetIssuedBillNumbers } from "./receiptNumbers";

const STORE = "5d0f3c1e-8a4b-4c2d-9e6f-1a2b3c4d5e6f";
const { storeRow } = vi.hoisted(() => ({
  storeRow: { current: null as null | (() => Promise<{ data: unknown; error: unknown }>) },
}));

vi.mock("../shell/backendClient", () => ({
  isSupabaseConfigured: () => true,
  supabase: {
    from: () => ({
      select: () => ({ eq: () => ({ maybeSingle: () => storeRow.current!() }) }),
    }),
  },
}));
vi.mock("../shell/storeConnection/StoreConnectionProvider", () => ({
  useStoreConnection: () => ({
    resolvedStoreId: STORE,
    connection: { storeId: STORE, storeName: "저장된 매장" },
  }),
}));

const row = {
  name: "페르나빅 커피 성수점",
  road_address: "서울특별시 성동구 연무장길 41",
  detail_address: "1층",
  phone: "02-6203-1024",
  biz_number: "214-86-57231",
  owner_name: "김민준",
  wifi_ssid: "PERNAVIK_GUEST",
  wifi_password: "coffee2580",
};

const latte: CompleteCartLine = {
  name: "카페라떼",
  nameKo: "카페라떼",
  qty: 1,
  basePrice: 4500,
  optionPrice: 0,
  options: [{ choiceName: "ICED", choiceNameKo: "ICED" }],
};

type Answer = (args: Record<string, unknown>) => Promise<unknown>;
let answers: Record<string, Answer[]>;
let calls: { cmd: string; args: Record<string, unknown> }[];
let holds: CompletePrintHold[];

/** The next answers of a command, in order; the last one repeats. */
function answer(cmd: string, ...fns: Answer[]) {
  answers[cmd] = fns;
}
const ok: Answer = () => Promise.resolve("출력 완료");
const fail: Answer = () =>
  Promise.reject("프린터 연결 실패 (/dev/ttyS9): No such file or directory");
function pending(): { answer: Answer; release: () => void } {
  let release = () => {};
  const p = new Promise<unknown>((resolve) => (release = () => resolve("출력 완료")));
  return { answer: () => p, release };
}

const sent = (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args);

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  answers = {};
  calls = [];
  holds = [];
  storeRow.current = () => Promise.resolve({ data: row, error: null });
  installNativeBridge({
    invoke: (cmd, args) => {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      const list = answers[cmd] ?? [ok];
      const next = list.length > 1 ? list.shift()! : list[0];
      return next(args);
    },
  });
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  localStorage.clear();
  // Each case is a page of its own, whose bill numbers start afresh.
  forgetIssuedBillNumbers();
  removeNativeBridge();
});

function props(extra: Partial<CompletePrintingProps> = {}): CompletePrintingProps {
  return {
    ready: true,
    orderNumber: "A-017",
    pagerNumber: 12,
    route: { orderNumber: "A-017", totalAmount: 4500, paymentMethod: "card" },
    cartLines: [latte],
    cartTotal: 4500,
    fallbackPaymentMethod: null,
    onHoldChange: (h) => holds.push(h),
    ...extra,
  };
}

function mount(extra: Partial<CompletePrintingProps> = {}) {
  const view = renderKiosk(<CompletionPrinting {...props(extra)} />);
  return (next: Partial<CompletePrintingProps>) =>
    view.redraw(<CompletionPrinting {...props({ ...extra, ...next })} />);
}

const settle = () => act(async () => vi.advanceTimersByTimeAsync(0));
const receiptButton = () => screen.getByTestId("receipt-button") as HTMLButtonElement;
const lastHold = () => holds[holds.length - 1];

describe("the order ticket", () => {
  it("prints once the screen is ready and the store row is there, once per visit", async () => {
    const update = mount({ ready: false });
    await settle();
    expect(sent("print_order_ticket")).toEqual([]);
    update({ ready: true });
    await settle();
    expect(sent("print_order_ticket")).toEqual([
      {
        orderNumber: "A-017",
        items: [
          { name: "진동벨 12", qty: 1 },
          { name: "(ICED)카페라떼", qty: 1 },
        ],
        messageImageEnabled: false,
        wifiSsid: "PERNAVIK_GUEST",
        wifiPassword: "coffee2580",
      },
    ]);
    update({ pagerNumber: 13 });
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(sent("print_order_ticket")).toHaveLength(1);
  });

  it("prints 1,200 ms after the screen is ready without the Wi-Fi block when the row is late", async () => {
    let arrive = () => {};
    storeRow.current = () =>
      new Promise((resolve) => (arrive = () => resolve({ data: row, error: null })));
    localStorage.setItem(PRINT_SETTINGS_KEY, '{"orderTicketMessageImageEnabled":true}');
    // The clock moves only when told to, so the check just before 1,200 ms holds under load.
    vi.useRealTimers();
    vi.useFakeTimers();
    mount();
    await act(async () => vi.advanceTimersByTimeAsync(1199));
    expect(sent("print_order_ticket")).toEqual([]);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    const [ticket] = sent("print_order_ticket");
    expect(ticket).not.toHaveProperty("wifiSsid");
    expect(ticket.messageImageEnabled).toBe(true);
    arrive();
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(sent("print_order_ticket")).toHaveLength(1);
  });

  it("shows the failure, holds the screen, and prints on the retry button once the printer is back", async () => {
    answer("print_order_ticket", fail, ok);
    mount();
    await settle();
    expect((await screen.findByRole("alert")).textContent).toContain(TICKET_FAILED_TEXT);
    expect(lastHold()).toEqual({ printing: false, errorShown: true });
    expect(console.error).toHaveBeenCalledWith("주문번호표 출력 실패:", expect.any(String));
    fireEvent.click(screen.getByRole("button", { name: TICKET_RETRY_LABEL }));
    await settle();
    expect(sent("print_order_ticket")).toHaveLength(2);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(lastHold()).toEqual({ printing: false, errorShown: false });
  });

  it("tries a failed ticket again once the customer's receipt has printed, not during it", async () => {
    const receipt = pending();
    answer("print_order_ticket", fail, ok);
    answer("print_receipt", receipt.answer);
    mount();
    await settle();
    expect(sent("print_order_ticket")).toHaveLength(1);
    fireEvent.click(receiptButton());
    await settle();
    expect(sent("print_receipt")).toHaveLength(1);
    expect(sent("print_order_ticket")).toHaveLength(1);
    receipt.release();
    await settle();
    expect(sent("print_order_ticket")).toHaveLength(2);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("prints nothing and shows no error when tickets are switched off", async () => {
    localStorage.setItem(PRINT_SETTINGS_KEY, '{"orderTicketEnabled":false}');
    mount();
    await act(async () => vi.advanceTimersByTimeAsync(3000));
    expect(calls).toEqual([]);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("the receipt", () => {
  it("holds the screen while it prints, then stays printed for the visit", async () => {
    const ticket = pending();
    const receipt = pending();
    answer("print_order_ticket", ticket.answer);
    answer("print_receipt", receipt.answer);
    mount();
    await settle();
    // While the ticket prints, the receipt cannot start.
    expect(receiptButton().disabled).toBe(true);
    expect(lastHold()).toEqual({ printing: true, errorShown: false });
    ticket.release();
    await settle();
    expect(receiptButton().disabled).toBe(false);
    fireEvent.click(receiptButton());
    fireEvent.click(receiptButton());
    expect(receiptButton().textContent).toBe("출력 중…");
    expect(lastHold()).toEqual({ printing: true, errorShown: false });
    receipt.release();
    await settle();
    expect(sent("print_receipt")).toHaveLength(1);
    expect(receiptButton().disabled).toBe(true);
    expect(receiptButton().textContent).not.toBe("출력 중…");
    expect(lastHold()).toEqual({ printing: false, errorShown: false });
    const [{ data }] = sent("print_receipt") as { data: Record<string, unknown> }[];
    expect(data).toMatchObject({
      order_number: "A-017",
      store_name: "페르나빅 커피 성수점",
      store_address: "서울특별시 성동구 연무장길 41 1층",
      store_biz_number: "214-86-57231",
      pos_no: "K1",
      bill_no: "000001",
      payment_details: ["진동벨 12"],
    });
  });

  it("takes the screen's hold in the press itself, before it draws the print, and dims the button", async () => {
    const receipt = pending();
    answer("print_receipt", receipt.answer);
    // What the receipt button shows when each hold reaches the screen.
    const drawn: string[] = [];
    mount({
      onHoldChange: (h) => {
        holds.push(h);
        drawn.push(screen.queryByTestId("receipt-button")?.textContent ?? "");
      },
    });
    await settle();
    const before = holds.length;
    fireEvent.click(receiptButton());
    expect(holds.slice(before)[0]).toEqual({ printing: true, errorShown: false });
    expect(drawn[before]).toBe("🖨 영수증 출력");
    expect(receiptButton().disabled).toBe(true);
    expect(receiptButton().style.opacity).toBe("0.6");
    receipt.release();
    await settle();
    expect(lastHold()).toEqual({ printing: false, errorShown: false });
    expect(receiptButton().style.opacity).toBe("1");
  });

  it("shows the failure with its hint and takes a new bill number on the next press", async () => {
    answer("print_receipt", fail, ok);
    mount();
    await settle();
    fireEvent.click(receiptButton());
    await settle();
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain(RECEIPT_FAILED_TEXT);
    expect(alert.textContent).toContain(RECEIPT_FAILED_HINT);
    expect(lastHold()).toEqual({ printing: false, errorShown: true });
    expect(console.error).toHaveBeenCalledWith("Print failed:", expect.any(String));
    fireEvent.click(receiptButton());
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    const bills = (sent("print_receipt") as { data: { bill_no: string } }[]).map(
      (c) => c.data.bill_no,
    );
    expect(bills).toEqual(["000001", "000002"]);
  });

  it("counts as printed outside the native shell without sending anything", async () => {
    removeNativeBridge();
    mount();
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    fireEvent.click(receiptButton());
    expect(receiptButton().disabled).toBe(true);
    expect(calls).toEqual([]);
  });

  it("exists only once the screen is ready", () => {
    mount({ ready: false });
    expect(screen.queryByTestId("receipt-button")).toBeNull();
  });
});

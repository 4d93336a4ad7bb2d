import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installNativeBridge, removeNativeBridge } from "./testing/nativeBridge";
import { nativeCommands as c } from "./commands";

let sent: { cmd: string; args: Record<string, unknown> }[];

beforeEach(() => {
  sent = [];
  installNativeBridge({
    invoke: vi.fn((cmd: string, args: Record<string, unknown>) => {
      // What reaches the native side is JSON: undefined values are gone.
      sent.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      return Promise.resolve(null);
    }),
    listen: vi.fn(),
  });
});

afterEach(() => {
  removeNativeBridge();
});

const receipt = {
  order_number: "A-042",
  items: [{ name: "아메리카노", qty: 1, price: 4500 }],
  subtotal: 4500,
  discount: 0,
  total: 4500,
  payment_method: "신용카드",
};

// Every command by its wrapper: the exact name and the keys the native side reads.
const calls: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ["initPrinter", () => c.initPrinter(), "init_printer", {}],
  ["checkPrinter", () => c.checkPrinter(), "check_printer", {}],
  [
    "setPrinterConfig",
    () => c.setPrinterConfig("COM3", 9600),
    "set_printer_config",
    { port: "COM3", baudRate: 9600 },
  ],
  ["autoDetectPrinter", () => c.autoDetectPrinter(), "auto_detect_printer", {}],
  [
    "probePrinter",
    () => c.probePrinter("COM4", 115200),
    "probe_printer",
    { port: "COM4", baudRate: 115200 },
  ],
  ["printReceipt", () => c.printReceipt(receipt), "print_receipt", { data: receipt }],
  ["printTestPage", () => c.printTestPage(), "print_test_page", {}],
  ["getScannerConfig", () => c.getScannerConfig(), "get_scanner_config", {}],
  [
    "setScannerConfig",
    () => c.setScannerConfig(true, "COM7", 9600),
    "set_scanner_config",
    { enabled: true, port: "COM7", baudRate: 9600 },
  ],
  ["listSerialPorts", () => c.listSerialPorts(), "list_serial_ports", {}],
  [
    "terminalWalLoad",
    () => c.terminalWalLoad("purchase"),
    "terminal_wal_load",
    { scope: "purchase" },
  ],
  [
    "terminalWalWrite",
    () => c.terminalWalWrite("purchase", null),
    "terminal_wal_write",
    { scope: "purchase", record: null },
  ],
  [
    "terminalWalClear",
    () => c.terminalWalClear("purchase", "op-1"),
    "terminal_wal_clear",
    { scope: "purchase", operationId: "op-1" },
  ],
  [
    "terminalIncidentPut",
    () =>
      c.terminalIncidentPut({
        event_id: "e1",
        store_id: "s",
        state: "requested",
        occurred_at: "t",
        extra: 1,
      }),
    "terminal_incident_put",
    { event: { event_id: "e1", store_id: "s", state: "requested", occurred_at: "t", extra: 1 } },
  ],
  [
    "terminalIncidentList",
    () => c.terminalIncidentList("s"),
    "terminal_incident_list",
    { storeId: "s" },
  ],
  [
    "terminalIncidentAcknowledge",
    () => c.terminalIncidentAcknowledge(["e1"]),
    "terminal_incident_acknowledge",
    { eventIds: ["e1"] },
  ],
  ["kiccStartEzmsr", () => c.kiccStartEzmsr(), "kicc_start_ezmsr", {}],
  ["kiccStartEzcomm", () => c.kiccStartEzcomm(), "kicc_start_ezcomm", {}],
  ["kiccStartEzcardca", () => c.kiccStartEzcardca(), "kicc_start_ezcardca", {}],
  ["kiccKillEzmsr", () => c.kiccKillEzmsr(), "kicc_kill_ezmsr", {}],
  ["kiccKillEzcardca", () => c.kiccKillEzcardca(), "kicc_kill_ezcardca", {}],
  ["kiccCheckProcesses", () => c.kiccCheckProcesses(), "kicc_check_processes", {}],
  ["collectSystemInfo", () => c.collectSystemInfo(), "collect_system_info", {}],
  ["remoteSupportEnabled", () => c.remoteSupportEnabled(), "remote_support_enabled", {}],
  [
    "remoteSupportRequest",
    () => c.remoteSupportRequest("status"),
    "remote_support_request",
    { action: "status" },
  ],
  [
    "requestPayment",
    () => c.requestPayment({ amount: 4500, payment_method: "card", installment: 0 }),
    "request_payment",
    { request: { amount: 4500, payment_method: "card", installment: 0 } },
  ],
  [
    "cancelPayment",
    () => c.cancelPayment("12345678", "T1", "261221", 4500),
    "cancel_payment",
    { approvalNo: "12345678", transactionId: "T1", transactionDate: "261221", amount: 4500 },
  ],
  [
    "requestSimplePayment",
    () => c.requestSimplePayment(4500, "2812345"),
    "request_simple_payment",
    { amount: 4500, barcodeData: "2812345" },
  ],
  [
    "cancelSimplePayment",
    () => c.cancelSimplePayment("1", "T2", "261221", 100),
    "cancel_simple_payment",
    { approvalNo: "1", transactionId: "T2", transactionDate: "261221", amount: 100 },
  ],
  [
    "requestCashReceipt",
    () => c.requestCashReceipt(4500, "00"),
    "request_cash_receipt",
    { amount: 4500, purpose: "00" },
  ],
  ["resendLastTransaction", () => c.resendLastTransaction(), "resend_last_transaction", {}],
  ["checkPaymentModule", () => c.checkPaymentModule(), "check_payment_module", {}],
];

describe("nativeCommands", () => {
  it.each(calls)("%s sends its command with the table's keys", async (_, call, cmd, args) => {
    await call();
    expect(sent).toEqual([{ cmd, args }]);
  });

  it("fills in what the order ticket's caller leaves out", async () => {
    await c.printOrderTicket({ orderNumber: "A-7" });
    await c.printOrderTicket({
      orderNumber: "A-8",
      storeName: "강남점",
      items: [{ name: "라떼", qty: 2, options: "ICE" }],
      messageImageEnabled: true,
      wifiSsid: "cafe",
      wifiPassword: "pw",
    });
    expect(sent).toEqual([
      {
        cmd: "print_order_ticket",
        args: { orderNumber: "A-7", items: [], messageImageEnabled: false },
      },
      {
        cmd: "print_order_ticket",
        args: {
          orderNumber: "A-8",
          storeName: "강남점",
          items: [{ name: "라떼", qty: 2, options: "ICE" }],
          messageImageEnabled: true,
          wifiSsid: "cafe",
          wifiPassword: "pw",
        },
      },
    ]);
  });

  it("fills in the cash-receipt cancel's defaults and the identifier prompt's null", async () => {
    await c.cancelCashReceipt({ approvalNo: "9", transactionDate: "261221", amount: 1000 });
    await c.cancelCashReceipt({
      approvalNo: "9",
      transactionDate: "261221",
      amount: 1000,
      reason: "3",
      purpose: "01",
      identifier: "01012345678",
      mode: "voluntary",
    });
    await c.requestIdentifierInput();
    await c.requestIdentifierInput("번호를 입력하세요", 20);
    expect(sent.map((s) => s.args)).toEqual([
      {
        approvalNo: "9",
        transactionDate: "261221",
        amount: 1000,
        reason: "1",
        purpose: "00",
        identifier: "",
        mode: "regular",
      },
      {
        approvalNo: "9",
        transactionDate: "261221",
        amount: 1000,
        reason: "3",
        purpose: "01",
        identifier: "01012345678",
        mode: "voluntary",
      },
      { prompt: null },
      { prompt: "번호를 입력하세요", timeoutSec: 20 },
    ]);
  });
});

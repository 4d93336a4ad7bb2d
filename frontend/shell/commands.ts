// The 35 native commands: their argument and reply records and typed wrappers.
// Argument keys are the commands' camelCase names; the records the native side
// returns keep their snake_case keys. Every wrapper rejects with the command's
// failure text (a plain string), as `invoke` does.

import { invoke } from "./native";

// --- printing and scanning ---

export interface PrinterStatus {
  connected: boolean;
  port: string;
  baud_rate: number;
  error: string | null;
}

export interface ScannerStatus {
  enabled: boolean;
  port: string;
  baud_rate: number;
  running: boolean;
  /** Why the serial reader did not start; absent when it runs or is off. */
  error?: string;
}

export interface ReceiptItem {
  name: string;
  qty: number;
  price: number;
  unit_price?: number | null;
  discount?: number | null;
  options?: string | null;
  tax_exempt?: boolean | null;
}

export interface ReceiptDiscountLine {
  label: string;
  amount: number;
}

export interface ReceiptPaymentLine {
  label: string;
  amount: number;
}

export interface CardSlipInfo {
  card_no?: string | null;
  installment?: string | null;
  card_company?: string | null;
  acquirer?: string | null;
  approval_no?: string | null;
  amount?: number | null;
  message?: string | null;
}

export interface ExternalSlipInfo {
  card_no?: string | null;
  points?: number | null;
}

export interface ReceiptData {
  order_number: string;
  items: ReceiptItem[];
  subtotal: number;
  discount: number;
  discount_lines?: ReceiptDiscountLine[] | null;
  total: number;
  payment_method: string;
  store_name?: string | null;
  store_branch?: string | null;
  store_address?: string | null;
  store_phone?: string | null;
  store_biz_number?: string | null;
  store_owner?: string | null;
  table_no?: string | null;
  pos_no?: string | null;
  bill_no?: string | null;
  cashier?: string | null;
  vat_taxable?: number | null;
  vat?: number | null;
  vat_exempt?: number | null;
  received_amount?: number | null;
  payments?: ReceiptPaymentLine[] | null;
  card_slip?: CardSlipInfo | null;
  external_slip?: ExternalSlipInfo | null;
  printed_at?: string | null;
  payment_details?: string[] | null;
}

export interface OrderTicketItem {
  name: string;
  qty: number;
  options?: string | null;
}

export interface PrintOrderTicketRequest {
  orderNumber: string;
  storeName?: string;
  items?: OrderTicketItem[];
  messageImageEnabled?: boolean;
  wifiSsid?: string;
  wifiPassword?: string;
}

// --- journals ---

/** One payment-evidence event; the native side reads only the four named keys. */
export interface TerminalIncidentEvent {
  event_id: string;
  store_id: string;
  state: string;
  occurred_at: string;
  [key: string]: unknown;
}

/** Any JSON value, stored and returned unchanged. */
export type JsonValue =
  null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

// --- device maintenance ---

export interface KiccStartResult {
  started: boolean;
  already_running: boolean;
  executable_missing: boolean;
  message: string;
}

export type KillOutcome = "ok" | "permission_denied" | "failed";

export interface KiccKillResult {
  outcome: KillOutcome;
  was_running: boolean;
  message: string;
}

export interface KiccProcessEntry {
  running: boolean;
  installed: boolean;
}

export interface KiccProcessStatus {
  ezcardca: KiccProcessEntry;
  ezmsr: KiccProcessEntry;
  ezcomm: KiccProcessEntry;
  platform_supported: boolean;
}

export interface SystemInfoReport {
  schema: 1;
  collected_at: string;
  os: {
    platform: string;
    product_name: string | null;
    display_version: string | null;
    build: string | null;
    ubr: number | null;
    os_arch: string;
    app_arch: string;
    logical_cores: number;
    cpu_name: string | null;
    uptime_minutes: number;
  };
  memory: { total_mb: number; available_mb: number } | null;
  disks: { root: string; total_mb: number; free_mb: number }[];
  account: {
    is_admin: boolean | null;
    is_elevated: boolean | null;
    elevation_type: number | null;
  } | null;
  uac: {
    enable_lua: number | null;
    consent_prompt_admin: number | null;
    prompt_on_secure_desktop: number | null;
  };
  auto_login: { enabled: boolean | null };
}

export type RemoteSupportAction = "status" | "approve" | "reject" | "stop" | "heartbeat";

// --- card payment ---

export interface PaymentRequest {
  amount: number;
  payment_method: string;
  installment?: number | null;
}

export interface PaymentResponse {
  success: boolean;
  error_code?: string;
  approval_no: string | null;
  transaction_id: string | null;
  card_name: string | null;
  card_no: string | null;
  message: string;
  transaction_date: string | null;
  easy_pay_brand?: string;
  raw_response?: Record<string, string>;
}

export interface IdentifierResult {
  success: boolean;
  identifier: string | null;
  message: string;
  raw_response: Record<string, string>;
}

export interface PaymentModuleStatus {
  easycard_running: boolean;
  card_reader_connected: boolean;
  terminal_id: string;
  message: string;
}

export interface CancelCashReceiptRequest {
  approvalNo: string;
  transactionDate: string;
  amount: number;
  reason?: string;
  purpose?: string;
  identifier?: string;
  mode?: string;
}

// --- the table: arguments and reply of every command ---

type NoArgs = Record<string, never>;

export interface CommandSignatures {
  init_printer: { args: NoArgs; reply: PrinterStatus };
  check_printer: { args: NoArgs; reply: PrinterStatus };
  set_printer_config: { args: { port: string; baudRate: number }; reply: PrinterStatus };
  auto_detect_printer: { args: NoArgs; reply: PrinterStatus };
  probe_printer: { args: { port: string; baudRate: number }; reply: string };
  print_receipt: { args: { data: ReceiptData }; reply: string };
  print_test_page: { args: NoArgs; reply: string };
  print_order_ticket: {
    args: {
      orderNumber: string;
      storeName?: string;
      items: OrderTicketItem[];
      messageImageEnabled: boolean;
      wifiSsid?: string;
      wifiPassword?: string;
    };
    reply: string;
  };
  get_scanner_config: { args: NoArgs; reply: ScannerStatus };
  set_scanner_config: {
    args: { enabled: boolean; port: string; baudRate: number };
    reply: ScannerStatus;
  };
  list_serial_ports: { args: NoArgs; reply: string[] };
  terminal_wal_load: { args: { scope: string }; reply: JsonValue };
  terminal_wal_write: { args: { scope: string; record: JsonValue }; reply: null };
  terminal_wal_clear: { args: { scope: string; operationId: string }; reply: boolean };
  terminal_incident_put: { args: { event: TerminalIncidentEvent }; reply: null };
  terminal_incident_list: { args: { storeId: string }; reply: TerminalIncidentEvent[] };
  terminal_incident_acknowledge: { args: { eventIds: string[] }; reply: null };
  kicc_start_ezmsr: { args: NoArgs; reply: KiccStartResult };
  kicc_start_ezcomm: { args: NoArgs; reply: KiccStartResult };
  kicc_start_ezcardca: { args: NoArgs; reply: KiccStartResult };
  kicc_kill_ezmsr: { args: NoArgs; reply: KiccKillResult };
  kicc_kill_ezcardca: { args: NoArgs; reply: KiccKillResult };
  kicc_check_processes: { args: NoArgs; reply: KiccProcessStatus };
  collect_system_info: { args: NoArgs; reply: SystemInfoReport };
  remote_support_enabled: { args: NoArgs; reply: boolean };
  remote_support_request: {
    args: { action: RemoteSupportAction; sessionId?: string };
    reply: never;
  };
  request_payment: { args: { request: PaymentRequest }; reply: PaymentResponse };
  cancel_payment: {
    args: { approvalNo: string; transactionId: string; transactionDate: string; amount: number };
    reply: PaymentResponse;
  };
  request_simple_payment: { args: { amount: number; barcodeData: string }; reply: PaymentResponse };
  cancel_simple_payment: {
    args: { approvalNo: string; transactionId: string; transactionDate: string; amount: number };
    reply: PaymentResponse;
  };
  request_cash_receipt: { args: { amount: number; purpose: string }; reply: PaymentResponse };
  cancel_cash_receipt: {
    args: Required<CancelCashReceiptRequest>;
    reply: PaymentResponse;
  };
  request_identifier_input: {
    args: { prompt: string | null; timeoutSec?: number };
    reply: IdentifierResult;
  };
  resend_last_transaction: { args: NoArgs; reply: PaymentResponse };
  check_payment_module: { args: NoArgs; reply: PaymentModuleStatus };
}

export type CommandName = keyof CommandSignatures;
export type CommandArgs<K extends CommandName> = CommandSignatures[K]["args"];
export type CommandReply<K extends CommandName> = CommandSignatures[K]["reply"];

/** Invokes a command by name with its typed arguments. */
export function invokeCommand<K extends CommandName>(
  name: K,
  ...args: CommandArgs<K> extends NoArgs ? [] : [CommandArgs<K>]
): Promise<CommandReply<K>> {
  return invoke<CommandReply<K>>(name, args[0] as Record<string, unknown> | undefined);
}

/**
 * One wrapper per command. Where the caller leaves a value out, the wrapper
 * sends what the native side expects in its place.
 */
export const nativeCommands = {
  initPrinter: () => invokeCommand("init_printer"),
  checkPrinter: () => invokeCommand("check_printer"),
  setPrinterConfig: (port: string, baudRate: number) =>
    invokeCommand("set_printer_config", { port, baudRate }),
  autoDetectPrinter: () => invokeCommand("auto_detect_printer"),
  probePrinter: (port: string, baudRate: number) =>
    invokeCommand("probe_printer", { port, baudRate }),
  printReceipt: (data: ReceiptData) => invokeCommand("print_receipt", { data }),
  printTestPage: () => invokeCommand("print_test_page"),
  printOrderTicket: (request: PrintOrderTicketRequest) =>
    invokeCommand("print_order_ticket", {
      orderNumber: request.orderNumber,
      storeName: request.storeName,
      items: request.items ?? [],
      messageImageEnabled: request.messageImageEnabled === true,
      wifiSsid: request.wifiSsid,
      wifiPassword: request.wifiPassword,
    }),
  getScannerConfig: () => invokeCommand("get_scanner_config"),
  setScannerConfig: (enabled: boolean, port: string, baudRate: number) =>
    invokeCommand("set_scanner_config", { enabled, port, baudRate }),
  listSerialPorts: () => invokeCommand("list_serial_ports"),

  terminalWalLoad: (scope: string) => invokeCommand("terminal_wal_load", { scope }),
  terminalWalWrite: (scope: string, record: JsonValue) =>
    invokeCommand("terminal_wal_write", { scope, record }),
  terminalWalClear: (scope: string, operationId: string) =>
    invokeCommand("terminal_wal_clear", { scope, operationId }),
  terminalIncidentPut: (event: TerminalIncidentEvent) =>
    invokeCommand("terminal_incident_put", { event }),
  terminalIncidentList: (storeId: string) => invokeCommand("terminal_incident_list", { storeId }),
  terminalIncidentAcknowledge: (eventIds: string[]) =>
    invokeCommand("terminal_incident_acknowledge", { eventIds }),

  kiccStartEzmsr: () => invokeCommand("kicc_start_ezmsr"),
  kiccStartEzcomm: () => invokeCommand("kicc_start_ezcomm"),
  kiccStartEzcardca: () => invokeCommand("kicc_start_ezcardca"),
  kiccKillEzmsr: () => invokeCommand("kicc_kill_ezmsr"),
  kiccKillEzcardca: () => invokeCommand("kicc_kill_ezcardca"),
  kiccCheckProcesses: () => invokeCommand("kicc_check_processes"),
  collectSystemInfo: () => invokeCommand("collect_system_info"),
  remoteSupportEnabled: () => invokeCommand("remote_support_enabled"),
  remoteSupportRequest: (action: RemoteSupportAction, sessionId?: string) =>
    invokeCommand("remote_support_request", { action, sessionId }),

  requestPayment: (request: PaymentRequest) => invokeCommand("request_payment", { request }),
  cancelPayment: (
    approvalNo: string,
    transactionId: string,
    transactionDate: string,
    amount: number,
  ) => invokeCommand("cancel_payment", { approvalNo, transactionId, transactionDate, amount }),
  requestSimplePayment: (amount: number, barcodeData: string) =>
    invokeCommand("request_simple_payment", { amount, barcodeData }),
  cancelSimplePayment: (
    approvalNo: string,
    transactionId: string,
    transactionDate: string,
    amount: number,
  ) =>
    invokeCommand("cancel_simple_payment", { approvalNo, transactionId, transactionDate, amount }),
  requestCashReceipt: (amount: number, purpose: string) =>
    invokeCommand("request_cash_receipt", { amount, purpose }),
  cancelCashReceipt: (request: CancelCashReceiptRequest) =>
    invokeCommand("cancel_cash_receipt", {
      approvalNo: request.approvalNo,
      transactionDate: request.transactionDate,
      amount: request.amount,
      reason: request.reason ?? "1",
      purpose: request.purpose ?? "00",
      identifier: request.identifier ?? "",
      mode: request.mode ?? "regular",
    }),
  requestIdentifierInput: (prompt?: string, timeoutSec?: number) =>
    invokeCommand("request_identifier_input", { prompt: prompt ?? null, timeoutSec }),
  resendLastTransaction: () => invokeCommand("resend_last_transaction"),
  checkPaymentModule: () => invokeCommand("check_payment_module"),
};

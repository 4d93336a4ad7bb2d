// What the completion screen sends to the printer: the receipt record built
// from the route state the checkout handed over (its snapshot above all), the
// store's printing data and the device's numbers, and the order ticket built
// from the cart. Pure functions; the screen supplies the numbers it took.

import type {
  CardSlipInfo,
  OrderTicketItem,
  PrintOrderTicketRequest,
  ReceiptData,
  ReceiptItem,
} from "../shell/commands";
import type { CompleteCartLine, CompleteRouteState, StampResult } from "../shared/completeRoute";
import { buildGifticonDetailLines } from "../shared/receiptDetailLines";
import {
  createReceiptSnapshot,
  type ReceiptSnapshot,
  type ReceiptSnapshotLine,
} from "../shared/receiptSnapshot";
import { asObject, readOptionalWholeWon, readText } from "../shared/receiptValues";
import { detectTemperature } from "../shared/temperatureWord";
import {
  applyGifticonAsPayment,
  buildReceiptPayments,
  receiptPaymentMethodLabel,
  vatOf,
} from "./receiptPayments";
import type { StoreReceiptInfo } from "./storeReceiptInfo";

type PrintCartLine = CompleteCartLine;

export const DEFAULT_RECEIPT_STORE_NAME = "Pernavik Coffee";
const PAGER_LINE_PREFIX = "진동벨";

// The printer has only the Korean character set: a line's name in the
// customer's language (Chinese above all) would print as character references,
// so the store's own Korean names go on paper wherever the cart has them.
const printedName = (line: PrintCartLine) => readText(line.nameKo) || line.name;
const printedOptionNames = (line: PrintCartLine) =>
  line.options.map((o) => readText(o.choiceNameKo) || o.choiceName).filter((n) => n.trim() !== "");

/**
 * A line's name with its temperature in front, "(ICE)Latte", and the other
 * options as one text; the options text is absent when nothing is left.
 */
export function withTemperaturePrefix(
  name: string,
  optionNames: readonly string[],
): { name: string; options?: string } {
  const names = optionNames.map((o) => o.trim()).filter((o) => o !== "");
  const t = names.findIndex((o) => detectTemperature(o) !== null);
  const rest = t < 0 ? names : names.filter((_, i) => i !== t);
  const out: { name: string; options?: string } = { name: t < 0 ? name : `(${names[t]})${name}` };
  if (rest.length > 0) out.options = rest.join(", ");
  return out;
}

function receiptItem(line: ReceiptSnapshotLine): ReceiptItem {
  const { name, options } = withTemperaturePrefix(line.name, (line.options ?? "").split(","));
  const item: ReceiptItem = {
    name,
    qty: line.qty,
    price: line.unitPrice,
    unit_price: line.unitPrice,
    discount: 0,
  };
  if (options) item.options = options;
  return item;
}

function cartSnapshotLine(line: PrintCartLine): ReceiptSnapshotLine {
  const out: ReceiptSnapshotLine = {
    name: printedName(line),
    qty: line.qty,
    unitPrice: line.basePrice + line.optionPrice,
  };
  const options = printedOptionNames(line).join(", ");
  if (options !== "") out.options = options;
  return out;
}

/**
 * The route state's snapshot, normalised; any object counts (also one without
 * lines, which prints a receipt without lines), only a missing one gives null.
 */
export function readRouteSnapshot(value: unknown): ReceiptSnapshot | null {
  const o = asObject(value);
  if (!o) return null;
  return createReceiptSnapshot(
    o.items,
    o.subtotal,
    o.discount,
    o.discountLines,
    o.total,
    o.gifticon,
  );
}

/** The card sales slip of an approved terminal payment; none otherwise. */
export function buildCardSlip(paymentResult: unknown, charged: number): CardSlipInfo | undefined {
  const r = asObject(paymentResult);
  if (!r || r.success !== true) return undefined;
  const raw = asObject(r.raw_response);
  const cardName = readText(r.card_name);
  const acquirer = readText(raw?.RS11) || readText(raw?.RS13) || cardName;
  const slip: CardSlipInfo = {};
  const cardNo = readText(r.card_no);
  if (cardNo) slip.card_no = cardNo;
  slip.installment = "일시불";
  if (cardName) slip.card_company = cardName;
  if (acquirer) slip.acquirer = acquirer;
  const approvalNo = readText(r.approval_no);
  if (approvalNo) slip.approval_no = approvalNo;
  slip.amount = charged;
  slip.message = "KICC전송";
  return slip;
}

const countText = (n: unknown) => (typeof n === "number" && Number.isFinite(n) ? String(n) : "?");

export function buildStampLines(stamp: StampResult | undefined): string[] {
  if (stamp?.success !== true || typeof stamp.added !== "number" || !(stamp.added > 0)) return [];
  const lines = [
    `스탬프 적립: +${stamp.added}개 (누적 ${countText(stamp.currentCount)}/${countText(stamp.targetCount)})`,
  ];
  if (stamp.isCompleted === true) lines.push("🎉 스탬프 보상 쿠폰이 발급되었습니다");
  return lines;
}

export const pagerLine = (n: number) => `${PAGER_LINE_PREFIX} ${n}`;

export function receiptMethodLabel(
  route: CompleteRouteState,
  fallbackPaymentMethod: string | null | undefined,
): string {
  if (Array.isArray(route.b2bAllocations) && route.b2bAllocations.length > 0)
    return (readOptionalWholeWon(route.b2bAdditionalPaymentAmount) ?? 0) > 0
      ? "혼합 결제"
      : "임직원 복지포인트";
  return receiptPaymentMethodLabel(route.paymentMethod ?? fallbackPaymentMethod);
}

export interface ReceiptInput {
  orderNumber: string;
  route: CompleteRouteState;
  cartLines: readonly PrintCartLine[];
  cartTotal: number;
  fallbackPaymentMethod?: string | null;
  pagerNumber: number | null;
  store: StoreReceiptInfo | null;
  savedStoreName: string | null;
  terminalNo: string;
  billNo: string;
}

export function buildReceiptData(input: ReceiptInput): ReceiptData {
  const { route, store } = input;
  const label = receiptMethodLabel(route, input.fallbackPaymentMethod);
  const s = readRouteSnapshot(route.receiptSnapshot);
  const charged = s ? s.total : (readOptionalWholeWon(route.totalAmount) ?? input.cartTotal);
  const r = s ? applyGifticonAsPayment(s) : null;
  const total = r ? r.total : charged;
  const vat = r ? r.vat : vatOf(total);
  const taxable = r ? r.vatTaxable : total - vat;
  const payments = r ? buildReceiptPayments(r, label, charged) : [{ label, amount: charged }];
  const lines = s ? s.items : input.cartLines.map(cartSnapshotLine);

  const details: string[] = [];
  if (input.pagerNumber !== null) details.push(pagerLine(input.pagerNumber));
  if (Array.isArray(route.cashReceiptDetailLines))
    details.push(...route.cashReceiptDetailLines.filter((l) => typeof l === "string"));
  details.push(...buildGifticonDetailLines(s?.gifticon), ...buildStampLines(route.stamp));

  const data: ReceiptData = {
    order_number: input.orderNumber,
    items: lines.map(receiptItem),
    subtotal: s ? s.subtotal : total,
    discount: r ? r.discount : 0,
    total,
    vat_taxable: taxable,
    vat,
    payment_method: label,
    store_name: store?.name || readText(input.savedStoreName) || DEFAULT_RECEIPT_STORE_NAME,
  };
  if (r && r.discountLines.length > 0) data.discount_lines = r.discountLines;
  if (store?.address) data.store_address = store.address;
  if (store?.phone) data.store_phone = store.phone;
  if (store?.bizNumber) data.store_biz_number = store.bizNumber;
  if (store?.ownerName) data.store_owner = store.ownerName;
  data.pos_no = input.terminalNo;
  data.bill_no = input.billNo;
  data.payments = payments;
  const slip = buildCardSlip(route.paymentResult, charged);
  if (slip) data.card_slip = slip;
  if (details.length > 0) data.payment_details = details;
  return data;
}

export interface TicketInput {
  orderNumber: string;
  cartLines: readonly PrintCartLine[];
  pagerNumber: number | null;
  store: StoreReceiptInfo | null;
  messageImageEnabled: boolean;
}

/** The order ticket: the pager first when one was entered, then the cart in its order. */
export function buildOrderTicketRequest(input: TicketInput): PrintOrderTicketRequest {
  const items: OrderTicketItem[] = [];
  if (input.pagerNumber !== null) items.push({ name: pagerLine(input.pagerNumber), qty: 1 });
  for (const line of input.cartLines) {
    const { name, options } = withTemperaturePrefix(printedName(line), printedOptionNames(line));
    const item: OrderTicketItem = { name, qty: line.qty };
    if (options) item.options = options;
    items.push(item);
  }
  const request: PrintOrderTicketRequest = {
    orderNumber: input.orderNumber,
    items,
    messageImageEnabled: input.messageImageEnabled,
  };
  if (input.store?.wifiSsid) request.wifiSsid = input.store.wifiSsid;
  if (input.store?.wifiPassword) request.wifiPassword = input.store.wifiPassword;
  return request;
}

// The route state the checkout hands to the completion screen ("/complete"):
// what was ordered and paid, for the screen and for its printouts. It travels
// in the browser history, so readers take every field as possibly missing.

/** The stamp outcome of the order's commit. */
export interface StampResult {
  success?: boolean;
  added?: number;
  currentCount?: number;
  targetCount?: number;
  isCompleted?: boolean;
  userName?: string;
  error?: string;
}

export interface CompleteRouteState {
  /** "OFF-" and three digits for an order queued offline. */
  orderNumber: string;
  /** The amount paid, in won. */
  totalAmount: number;
  memberPhone?: string | null;
  stamp?: StampResult;
  /** "card", "easy", "store_prepaid", or the selected method of a zero-amount order. */
  paymentMethod?: string;
  /** The approval of a card or simple payment (a payment response); absent otherwise. */
  paymentResult?: unknown;
  /** The receipt snapshot made at the commit. */
  receiptSnapshot?: unknown;
  /** The text lines of a voucher cash receipt. */
  cashReceiptDetailLines?: string[];
  /** Corporate-account fields; absent for terminal payments. */
  b2bAllocations?: unknown[];
  b2bAdditionalPaymentAmount?: number;
  b2bReconciliationRequired?: boolean;
}

/** The parts of a cart line that the completion screen's printouts read. */
export interface CompleteCartLine {
  name: string;
  /** The Korean name; may be absent. */
  nameKo?: string;
  qty: number;
  basePrice: number;
  optionPrice: number;
  options: readonly { choiceName: string; choiceNameKo?: string }[];
}

/** What the completion screen must know of its printouts to run its countdown. */
export interface CompletePrintHold {
  /** A ticket or a receipt is printing: the countdown stops and the home button is off. */
  printing: boolean;
  /** A print error is on the screen: the countdown stops until it is gone. */
  errorShown: boolean;
}

/**
 * The completion screen's printing part, which the application root hands to
 * the screen: the screen tells it the order and when it is ready (after the
 * pager step), and hears back through `onHoldChange` whether to hold its countdown.
 */
export interface CompletePrintingProps {
  ready: boolean;
  orderNumber: string;
  pagerNumber: number | null;
  route: CompleteRouteState;
  cartLines: readonly CompleteCartLine[];
  cartTotal: number;
  /** The active order's payment method, for a route state without one. */
  fallbackPaymentMethod: string | null;
  onHoldChange: (hold: CompletePrintHold) => void;
}

// The shapes the checkout's logic works with: the sale as the screen shows it
// at this moment, what the logic may call, and what it tells the screen.

import type { PaymentResponse } from "../../shell/commands";
import type { recordTerminalIncident } from "../../shared/payment/appIncidentReporter";
import type { PurchaseWalRecord } from "../../shared/payment/purchaseWal";
import type { CheckoutAmounts, DiscountChoices } from "../amounts";
import type {
  CheckoutOrderRequest,
  CheckoutOrderResult,
  CompleteRouteState,
  DiningOption,
} from "../checkoutTypes";
import type { VoucherSteps } from "./voucherSteps";

export type CheckoutMethod = "card" | "easy" | "store_prepaid";
export type TerminalMethod = "card" | "easy";

/** The sale as the screen holds it; read afresh by every step. */
export interface SaleState {
  amounts: CheckoutAmounts;
  choices: DiscountChoices;
  method: CheckoutMethod;
  brand: string | null;
  dining: DiningOption;
  customerPhone: string | null;
  snapshotKey: string;
  pagerNumber: string | null;
  storeId: string | null;
  deviceOrderToken: string | null;
  online: boolean;
  requireEmployeeNumber: boolean;
  employeeNo: string | null;
  /** Whether the order provider is creating an order right now. */
  creatingOrder: boolean;
}

export interface RpcReply {
  data: unknown;
  error: { message?: string; code?: string } | null;
}

export type RecordIncident = typeof recordTerminalIncident;

export interface PurchaseRecordOps {
  load: () => Promise<PurchaseWalRecord | null>;
  begin: (input: {
    clientOrderId: string;
    fingerprint: string;
    method: "card";
    amount: number;
    commitPayload: Record<string, unknown>;
  }) => Promise<PurchaseWalRecord>;
  update: (
    record: PurchaseWalRecord,
    patch: Partial<PurchaseWalRecord>,
  ) => Promise<PurchaseWalRecord>;
  clear: (record: PurchaseWalRecord) => Promise<boolean>;
  archiveEntry: (
    entry: { operationId: string } & Record<string, unknown>,
    reason: string,
  ) => Promise<void>;
  archiveAndClear: (record: PurchaseWalRecord, reason: string) => Promise<void>;
  /** Releases whatever the log holds (a stale record, or an unreadable one) with the reason. */
  releaseStale: (reason: string) => Promise<void>;
}

export interface TerminalOps {
  cancelCard: (no: string, id: string, date: string, amount: number) => Promise<PaymentResponse>;
  cancelSimple: (no: string, id: string, date: string, amount: number) => Promise<PaymentResponse>;
  lastTransaction: () => Promise<PaymentResponse>;
}

export interface CheckoutDeps {
  /** Null when no back-end client exists. */
  rpc: ((name: string, params: Record<string, unknown>) => PromiseLike<RpcReply>) | null;
  createOrder: (request: CheckoutOrderRequest) => Promise<CheckoutOrderResult>;
  /** Whether the offline queue could still take this order (see the offline pay path). */
  canQueueOffline: (request: CheckoutOrderRequest) => boolean;
  navigate: (path: string, state?: CompleteRouteState) => void;
  clearCart: () => void;
  isNative: () => boolean;
  terminal: TerminalOps;
  purchase: PurchaseRecordOps;
  recordIncident: RecordIncident;
  voucher: VoucherSteps;
  storage: () => Pick<Storage, "getItem" | "setItem"> | null;
  now: () => number;
  uuid: () => string;
  setTimer: (fn: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  log: (message: string, detail?: unknown) => void;
}

export interface LastCardApproval {
  result: PaymentResponse;
  method: TerminalMethod;
  amount: number;
}

/** What the screen draws of the session. */
export interface CheckoutView {
  errorText: string | null;
  /** Bumped with every new error, so the same text said twice is spoken twice. */
  errorSerial: number;
  uiLocked: boolean;
  cardOpen: boolean;
  simpleOpen: boolean;
  membershipOpen: boolean;
  employeeOpen: boolean;
  dispatchGeneration: number | null;
  paymentBlock: string | null;
  sideEffectBlock: string | null;
  /** A payment block raised while a card purchase record was live: only the error text shows. */
  blockWithLiveRecord: boolean;
  deferring: boolean;
  /** The start-up release of a stale purchase record has finished. */
  startupReleased: boolean;
  busy: boolean;
}

export const INITIAL_VIEW: CheckoutView = {
  errorText: null,
  errorSerial: 0,
  uiLocked: false,
  cardOpen: false,
  simpleOpen: false,
  membershipOpen: false,
  employeeOpen: false,
  dispatchGeneration: null,
  paymentBlock: null,
  sideEffectBlock: null,
  blockWithLiveRecord: false,
  deferring: false,
  startupReleased: false,
  busy: false,
};

// A checkout session over fakes, for the logic's tests: an in-memory purchase
// log, a scripted terminal, a recording order port and incident list.

import { vi } from "vitest";
import type { PaymentResponse } from "../../shell/commands";
import {
  PURCHASE_ARCHIVE_SCOPE,
  PURCHASE_SCOPE,
  archiveAndClearPurchaseWal,
  archivePurchaseWalEntry,
  beginPurchaseWal,
  clearPurchaseWal,
  loadPurchaseWal,
  updatePurchaseWal,
  type PurchaseWalRecord,
} from "../../shared/payment/purchaseWal";
import { releaseStalePurchaseWal } from "../../shared/payment/stalePurchaseRelease";
import { WAL_FALLBACK_PREFIX } from "../../shared/payment/terminalWal";
import { computeCheckoutAmounts, NO_DISCOUNTS, type DiscountChoices } from "../amounts";
import type { CheckoutCartItem, CheckoutOrderRequest, CheckoutOrderResult } from "../checkoutTypes";
import { paymentSnapshotKey } from "../stages";
import { CheckoutSession } from "./CheckoutSession";
import { installDeferral } from "./deferral";
import type { CheckoutDeps, CheckoutMethod, RecordIncident, RpcReply, SaleState } from "./types";
import { noVoucherSteps, type VoucherSteps } from "./voucherSteps";

export const latte: CheckoutCartItem = {
  cartId: "c1",
  menuId: "11111111-1111-4111-8111-111111111111",
  name: "Latte",
  nameKo: "카페라떼",
  image: "",
  basePrice: 4_500,
  optionPrice: 0,
  qty: 1,
  options: [],
};

export function approvalFor(amount: number, over: Partial<PaymentResponse> = {}): PaymentResponse {
  return {
    success: true,
    approval_no: "12345678",
    transaction_id: "000000000001",
    transaction_date: "250101120002",
    card_name: "신한카드",
    card_no: "949019******1234",
    message: "정상승인",
    raw_response: { RQ01: "D1", RQ07: String(amount), RS04: "0000" },
    ...over,
  };
}

export function saleOf(
  over: Partial<Omit<SaleState, "amounts" | "snapshotKey" | "choices">> & {
    items?: CheckoutCartItem[];
    choices?: Partial<DiscountChoices>;
    takeoutPrices?: ReadonlyMap<string, number>;
  } = {},
): SaleState {
  const choices = { ...NO_DISCOUNTS, ...over.choices };
  const amounts = computeCheckoutAmounts({
    items: over.items ?? [latte],
    dining: over.dining ?? "dine-in",
    takeoutPrices: over.takeoutPrices ?? new Map(),
    stampEligibleIds: new Set([latte.menuId]),
    choices,
  });
  const method: CheckoutMethod = over.method ?? "card";
  const sale: Omit<SaleState, "snapshotKey"> = {
    amounts,
    choices,
    method,
    brand: over.brand ?? null,
    dining: over.dining ?? "dine-in",
    customerPhone: over.customerPhone ?? null,
    pagerNumber: over.pagerNumber ?? null,
    storeId: over.storeId === undefined ? "22222222-2222-4222-8222-222222222222" : over.storeId,
    deviceOrderToken: over.deviceOrderToken === undefined ? "token" : over.deviceOrderToken,
    online: over.online ?? true,
    requireEmployeeNumber: over.requireEmployeeNumber ?? false,
    employeeNo: over.employeeNo ?? null,
    creatingOrder: false,
  };
  return {
    ...sale,
    snapshotKey: paymentSnapshotKey({
      amounts,
      choices,
      paymentMethod: method,
      simplePayBrand: sale.brand,
      diningOption: sale.dining,
      customerPhone: sale.customerPhone,
    }),
  };
}

/**
 * The purchase log as a plain browser keeps it (the write-ahead client's
 * local-storage form), with every write noted and faults on request.
 */
export class FakePurchaseLog {
  writes: PurchaseWalRecord[] = [];
  failArchive: Error | null = null;
  failUpdate: Error | null = null;
  releases: string[] = [];

  get live(): PurchaseWalRecord | null {
    const text = localStorage.getItem(WAL_FALLBACK_PREFIX + PURCHASE_SCOPE);
    return text ? (JSON.parse(text) as PurchaseWalRecord) : null;
  }

  get archive(): { reason: string; entry: Record<string, unknown> }[] {
    const text = localStorage.getItem(WAL_FALLBACK_PREFIX + PURCHASE_ARCHIVE_SCOPE);
    return text ? (JSON.parse(text) as { entries: [] }).entries : [];
  }

  ops(record: RecordIncident): CheckoutDeps["purchase"] {
    const noted = async (written: Promise<PurchaseWalRecord>) => {
      const r = await written;
      this.writes.push(r);
      return r;
    };
    const archiving =
      <A extends unknown[]>(fn: (...a: A) => Promise<void>) =>
      async (...a: A) => {
        if (this.failArchive) throw this.failArchive;
        await fn(...a);
      };
    return {
      load: loadPurchaseWal,
      begin: (input) => noted(beginPurchaseWal(input)),
      update: async (r, patch) => {
        if (this.failUpdate) throw this.failUpdate;
        return noted(updatePurchaseWal(r, patch));
      },
      clear: clearPurchaseWal,
      archiveEntry: archiving(archivePurchaseWalEntry),
      archiveAndClear: archiving(archiveAndClearPurchaseWal),
      releaseStale: async (reason) => {
        this.releases.push(reason);
        await releaseStalePurchaseWal(reason, {
          lookupOrder: async () => false,
          record,
          log: () => undefined,
        });
      },
    };
  }
}

export interface Harness {
  session: CheckoutSession;
  log: FakePurchaseLog;
  incidents: { state: string; amount: number; method: string; ids?: unknown }[];
  orders: CheckoutOrderRequest[];
  navigate: ReturnType<typeof vi.fn>;
  clearCart: ReturnType<typeof vi.fn>;
  terminal: { cancelCard: ReturnType<typeof vi.fn>; cancelSimple: ReturnType<typeof vi.fn> };
  storage: Map<string, string>;
  rpcCalls: { name: string; params: Record<string, unknown> }[];
  setOrderResult: (
    r: CheckoutOrderResult | ((req: CheckoutOrderRequest) => CheckoutOrderResult),
  ) => void;
  setRpc: (
    fn: (name: string, params: Record<string, unknown>) => RpcReply | Promise<RpcReply>,
  ) => void;
  /** The orders the offline queue was asked to make room for, and its answer. */
  queueChecks: CheckoutOrderRequest[];
  setQueueRoom: (room: boolean) => void;
}

export interface HarnessOptions {
  /** The sale's voucher side effects; by default a sale without a voucher. */
  voucher?: (session: () => CheckoutSession) => VoucherSteps;
  recordIncident?: RecordIncident;
}

export function harness(sale: SaleState = saleOf(), options: HarnessOptions = {}): Harness {
  const log = new FakePurchaseLog();
  const incidents: Harness["incidents"] = [];
  const orders: CheckoutOrderRequest[] = [];
  const storage = new Map<string, string>();
  const rpcCalls: Harness["rpcCalls"] = [];
  const queueChecks: CheckoutOrderRequest[] = [];
  let queueRoom = true;
  let orderResult: CheckoutOrderResult | ((req: CheckoutOrderRequest) => CheckoutOrderResult) = {
    success: true,
    orderId: "33333333-3333-4333-8333-333333333333",
    orderNumber: "A-001",
    stamp: { success: false, error: "NO_MEMBER" },
  };
  let rpc: (
    name: string,
    params: Record<string, unknown>,
  ) => RpcReply | Promise<RpcReply> = () => ({
    data: { success: true },
    error: null,
  });
  const cancelOk = (): PaymentResponse => ({ ...approvalFor(0), message: "정상취소" });
  const terminal = {
    cancelCard: vi.fn(async () => cancelOk()),
    cancelSimple: vi.fn(async () => cancelOk()),
  };
  const recordIncident: RecordIncident = async (state, amount, method, r, a, st, ids) => {
    incidents.push({ state, amount, method, ids });
    await options.recordIncident?.(state, amount, method, r, a, st, ids);
  };
  localStorage.clear();
  const deps: CheckoutDeps = {
    rpc: async (name, params) => {
      rpcCalls.push({ name, params });
      return rpc(name, params);
    },
    createOrder: async (request) => {
      orders.push(request);
      return typeof orderResult === "function" ? orderResult(request) : orderResult;
    },
    canQueueOffline: (request) => {
      queueChecks.push(request);
      return queueRoom;
    },
    navigate: vi.fn(),
    clearCart: vi.fn(),
    isNative: () => true,
    terminal: { ...terminal, lastTransaction: async () => ({ ...approvalFor(0), success: false }) },
    purchase: log.ops(recordIncident),
    recordIncident,
    voucher: options.voucher
      ? options.voucher(() => session)
      : noVoucherSteps(() => session.view.sideEffectBlock !== null),
    storage: () => ({
      getItem: (k: string) => storage.get(k) ?? null,
      setItem: (k: string, v: string) => void storage.set(k, v),
    }),
    now: () => Date.now(),
    uuid: () => crypto.randomUUID(),
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    log: () => undefined,
  };
  const session = new CheckoutSession(deps);
  installDeferral(session);
  session.setSale(sale);
  session.update({ startupReleased: true });
  return {
    session,
    log,
    incidents,
    orders,
    navigate: deps.navigate as ReturnType<typeof vi.fn>,
    clearCart: deps.clearCart as ReturnType<typeof vi.fn>,
    terminal,
    storage,
    rpcCalls,
    setOrderResult: (r) => {
      orderResult = r;
    },
    setRpc: (fn) => {
      rpc = fn;
    },
    queueChecks,
    setQueueRoom: (room) => {
      queueRoom = room;
    },
  };
}

/** Lets queued promise callbacks run. */
export async function flush(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

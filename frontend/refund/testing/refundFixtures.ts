// Small journal records for the refund tests.

import type { RefundEffect, RefundRecoveryJob, RefundServerRequest } from "../refundRecords";

export const STORE_ID = "6cebf258-e375-44b1-9b23-24cdb796384b";
export const ORDER_ID = "0b6f1e3c-2a47-4d5e-9c81-7f3a2b1c0d4e";
export const OPERATION_ID = "5d8e2f1a-3b4c-4d6e-8f70-9a1b2c3d4e5f";
export const STAFF_ID = "49ac1a49-8517-4249-81de-5e2f33c18cc7";

export function cardEffect(id = "d4:root", over: Partial<RefundEffect> = {}): RefundEffect {
  return {
    id,
    kind: "card_d4",
    state: "prepared",
    attempts: 0,
    card: {
      approvalNo: "30001234",
      transactionId: "T30001234",
      transactionDate: "260101120000",
      amount: 9000,
      paymentMethod: "credit",
    },
    ...over,
  };
}

export function cashEffect(id = "cash:root:0", over: Partial<RefundEffect> = {}): RefundEffect {
  return {
    id,
    kind: "cash_receipt_cancel",
    state: "prepared",
    attempts: 0,
    cash: {
      approvalNo: "C7001",
      transactionDate: "260101",
      amount: 2000,
      reason: "1",
      purpose: "00",
      mode: "regular",
    },
    ...over,
  };
}

export const succeeded = (effect: RefundEffect, approval = "R1"): RefundEffect => ({
  ...effect,
  state: "succeeded",
  attempts: effect.attempts + 1,
  evidence: { refundApprovalNo: approval },
  dispatchStartedAt: "2026-01-01T00:00:00.000Z",
  succeededAt: "2026-01-01T00:00:01.000Z",
});

export function serverRequest(over: RefundServerRequest = {}): RefundServerRequest {
  return {
    orderId: ORDER_ID,
    mode: "refund",
    refundReason: "damage",
    reasonMemo: "",
    refundItems: [{ orderItemId: "i1", menuName: "아메리카노", quantity: 2, amount: 9000 }],
    staffId: STAFF_ID,
    processedBy: "이서연",
    ...over,
  };
}

export function job(over: Partial<RefundRecoveryJob> = {}): RefundRecoveryJob {
  const operationId = over.operationId ?? OPERATION_ID;
  const orderId = over.orderId ?? ORDER_ID;
  return {
    version: 1,
    id: `kiosk:reversal:${orderId}`,
    operationId,
    operationRef: operationId.slice(-8),
    orderId,
    storeId: STORE_ID,
    requestFingerprint: "a".repeat(64),
    serverRequest: serverRequest({ orderId }),
    phase: "server_prepared",
    effects: [cardEffect()],
    createdAt: "2026-01-01T00:00:00.000Z",
    updatedAt: "2026-01-01T00:00:00.000Z",
    ...over,
  };
}

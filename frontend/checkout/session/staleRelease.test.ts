import { describe, expect, it, vi } from "vitest";
import type { PaymentResponse } from "../../shell/commands";
import type { PurchaseWalRecord } from "../../shared/payment/purchaseWal";
import {
  NEW_SALE_RELEASE_REASON,
  releaseWithTerminalCheck,
  STALE_DISPATCH_APPROVED_STATE,
  STARTUP_RELEASE_REASON,
  TERMINAL_UNCHECKED,
} from "../../shared/payment/terminalCheckedRelease";
import { approvalFor } from "./testing";

const DISPATCHED = new Date(2025, 0, 1, 12, 0, 0);

function record(state: PurchaseWalRecord["state"]): PurchaseWalRecord {
  return {
    version: 1,
    operationId: "op-1",
    clientOrderId: "44444444-4444-4444-8444-444444444444",
    fingerprint: "fnv1a32:00000000:0",
    state,
    method: "card",
    amount: 4_500,
    dispatchedAt: DISPATCHED.toISOString(),
    updatedAt: DISPATCHED.toISOString(),
  };
}

const decline = (error_code: string): PaymentResponse => ({
  ...approvalFor(4_500),
  success: false,
  error_code,
});

function deps(load: () => Promise<PurchaseWalRecord | null>, last: PaymentResponse) {
  return {
    load,
    release: vi.fn(async () => undefined),
    lastTransaction: vi.fn(async () => last),
    recordIncident: vi.fn(async () => undefined),
    // The host came back an hour later.
    now: () => DISPATCHED.getTime() + 3_600_000,
    log: () => undefined,
  };
}

describe("releasing a stale purchase record", () => {
  it("reports an approval the terminal made for a record still dispatching", async () => {
    const last = approvalFor(4_500, { transaction_date: "250101120040" });
    const d = deps(async () => record("dispatching"), last);
    await releaseWithTerminalCheck(STARTUP_RELEASE_REASON, d);
    expect(d.recordIncident).toHaveBeenCalledWith(
      STALE_DISPATCH_APPROVED_STATE,
      4_500,
      "card",
      last,
      null,
      null,
      { clientOrderId: "44444444-4444-4444-8444-444444444444" },
    );
    expect(d.release).toHaveBeenCalledWith(STARTUP_RELEASE_REASON);
  });

  it.each([
    ["another amount", approvalFor(5_000, { transaction_date: "250101120040" })],
    [
      "an approval from before the record",
      approvalFor(4_500, { transaction_date: "250101115000" }),
    ],
    ["no transaction", { ...approvalFor(4_500), success: false }],
  ])("releases without a report when the last transaction is %s", async (_n, last) => {
    const d = deps(async () => record("dispatching"), last);
    await releaseWithTerminalCheck(STARTUP_RELEASE_REASON, d);
    expect(d.recordIncident).not.toHaveBeenCalled();
    expect(d.release).toHaveBeenCalledTimes(1);
  });

  it("asks the terminal only for a record still dispatching", async () => {
    const d = deps(async () => record("committing"), approvalFor(4_500));
    await releaseWithTerminalCheck(STARTUP_RELEASE_REASON, d);
    expect(d.lastTransaction).not.toHaveBeenCalled();
    expect(d.release).toHaveBeenCalledTimes(1);
  });

  it("leaves an unreadable record to the release's raw archive", async () => {
    const d = deps(async () => {
      throw new Error("PURCHASE_WAL_CORRUPT");
    }, approvalFor(4_500));
    await releaseWithTerminalCheck(STARTUP_RELEASE_REASON, d);
    expect(d.lastTransaction).not.toHaveBeenCalled();
    expect(d.release).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a lookup that times out", () => Promise.reject(new Error("TERMINAL_LOOKUP_TIMEOUT"))],
    ["an agent that closed the connection", async () => decline("EASYCARD_HTTP_ERROR")],
    ["a busy agent", async () => decline("EASYCARD_BUSY")],
    ["an agent not running", async () => decline("EASYCARD_NOT_RUNNING")],
  ])("keeps the record for the next check after %s", async (_n, answer) => {
    const d = deps(async () => record("dispatching"), approvalFor(4_500));
    d.lastTransaction.mockImplementationOnce(answer);
    await expect(releaseWithTerminalCheck(STARTUP_RELEASE_REASON, d)).rejects.toThrow(
      TERMINAL_UNCHECKED,
    );
    expect(d.release).not.toHaveBeenCalled();
    // The terminal answers later, still with the lost approval.
    await releaseWithTerminalCheck(NEW_SALE_RELEASE_REASON, d);
    expect(d.recordIncident).toHaveBeenCalledTimes(1);
    expect(d.release).toHaveBeenCalledWith(NEW_SALE_RELEASE_REASON);
  });

  it("an empty log is left alone", async () => {
    const d = deps(async () => null, approvalFor(4_500));
    await releaseWithTerminalCheck(STARTUP_RELEASE_REASON, d);
    expect(d.lastTransaction).not.toHaveBeenCalled();
    expect(d.release).not.toHaveBeenCalled();
  });

  it("a log that cannot be read releases nothing", async () => {
    const d = deps(async () => {
      throw new Error("CHECKOUT_STAGE_TIMEOUT:wal_io");
    }, approvalFor(4_500));
    await expect(releaseWithTerminalCheck(STARTUP_RELEASE_REASON, d)).rejects.toThrow("wal_io");
    expect(d.release).not.toHaveBeenCalled();
  });
});

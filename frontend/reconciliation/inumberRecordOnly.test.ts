import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  INUMBER_RECORD_ONLY_QUEUE_KEY,
  recordInumberRedemption,
  retryInumberRecordOnlyQueue,
  type RecordOnlySender,
} from "./inumberRecordOnly";

const intent = (extra: Record<string, unknown> = {}) => ({
  orderId: "o1",
  storeId: " s1 ",
  couponNum: "900011112222",
  compCode: "C01",
  couponType: "00",
  authPrice: 4300,
  brandAuthCode: "BA",
  originalAuthCode: "OA",
  resultCode: "1234",
  extra: "dropped",
  ...extra,
});
const confirmed = { data: { ok: true, recordOnly: true, applied: true }, error: null };
const queue = () => JSON.parse(window.localStorage.getItem(INUMBER_RECORD_ONLY_QUEUE_KEY) ?? "[]");

beforeEach(() => window.localStorage.clear());

describe("record-only voucher binding", () => {
  it("sends the normalised body once and leaves nothing queued when confirmed", async () => {
    const sender = vi.fn<RecordOnlySender>(async () => confirmed);
    expect(await recordInumberRedemption(intent(), sender)).toEqual({
      ok: true,
      durable: true,
      queued: false,
    });
    expect(sender).toHaveBeenCalledWith({
      orderId: "o1",
      storeId: "s1",
      couponNum: "900011112222",
      compCode: "C01",
      couponType: "00",
      authPrice: 4300,
      brandAuthCode: "BA",
      originalAuthCode: "OA",
      resultCode: "0000",
      processType: "L1",
      recordOnly: true,
      channel: "kiosk",
    });
    expect(queue()).toEqual([]);
  });

  it("an answer that does not confirm keeps the entry with its attempt; a retry confirms it", async () => {
    const notApplied = vi.fn<RecordOnlySender>(async () => ({
      data: { ok: true, recordOnly: true, applied: false },
      error: null,
    }));
    expect(await recordInumberRedemption(intent(), notApplied)).toEqual({
      ok: false,
      durable: true,
      queued: true,
      error: "INUMBER_RECORD_ONLY_NOT_CONFIRMED",
    });
    expect(queue()).toMatchObject([
      { orderId: "o1", attempts: 1, lastError: "INUMBER_RECORD_ONLY_NOT_CONFIRMED" },
    ]);
    const failing = vi.fn<RecordOnlySender>(async () => ({
      data: null,
      error: { message: " boom " },
    }));
    expect(await retryInumberRecordOnlyQueue(failing)).toEqual({ synced: 0, failed: 1 });
    expect(queue()).toMatchObject([{ attempts: 2, lastError: "boom" }]);
    expect(await retryInumberRecordOnlyQueue(async () => confirmed)).toEqual({
      synced: 1,
      failed: 0,
    });
    expect(queue()).toEqual([]);
  });

  it("the same intent twice keeps one entry; another amount for the order conflicts and sends nothing", async () => {
    const hold = vi.fn<RecordOnlySender>(async () => ({ data: {}, error: null }));
    await recordInumberRedemption(intent(), hold);
    await recordInumberRedemption(intent(), hold);
    expect(queue()).toHaveLength(1);
    expect(hold).toHaveBeenCalledTimes(2);
    const other = vi.fn<RecordOnlySender>(async () => confirmed);
    expect(await recordInumberRedemption(intent({ authPrice: 5000 }), other)).toEqual({
      ok: false,
      durable: false,
      queued: true,
      error: "INUMBER_RECORD_ONLY_ORDER_CONFLICT",
    });
    expect(other).not.toHaveBeenCalled();
  });

  it("a corrupt queue blocks retries and is never overwritten; an invalid intent is refused", async () => {
    window.localStorage.setItem(
      INUMBER_RECORD_ONLY_QUEUE_KEY,
      JSON.stringify([{ ...intent(), resultCode: "9999", createdAt: "t", attempts: 0 }]),
    );
    const sender = vi.fn<RecordOnlySender>(async () => confirmed);
    expect(await retryInumberRecordOnlyQueue(sender)).toEqual({ synced: 0, failed: 1 });
    const outcome = await recordInumberRedemption(intent({ orderId: "o2" }), sender);
    expect(outcome).toEqual({
      ok: true,
      durable: false,
      queued: false,
      error: "INUMBER_RECORD_ONLY_QUEUE_CORRUPTED",
    });
    expect(queue()[0].resultCode).toBe("9999");
    expect(await recordInumberRedemption(intent({ authPrice: 0 }), sender)).toMatchObject({
      error: "INUMBER_RECORD_ONLY_INVALID_INTENT",
    });
  });

  it("a retry skips, without counting, an order whose send is still running", async () => {
    let release: (v: Awaited<ReturnType<RecordOnlySender>>) => void = () => {};
    const slow = vi.fn<RecordOnlySender>(() => new Promise((r) => (release = r)));
    await recordInumberRedemption(intent(), async () => ({ data: {}, error: null }));
    const first = recordInumberRedemption(intent(), slow);
    await Promise.resolve();
    expect(await retryInumberRecordOnlyQueue(async () => confirmed)).toEqual({
      synced: 0,
      failed: 0,
    });
    release(confirmed);
    expect((await first).ok).toBe(true);
  });
});

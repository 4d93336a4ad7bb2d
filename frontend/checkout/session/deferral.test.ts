import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isCriticalWorkActive } from "../../shell/criticalWork";
import { beginCardPurchaseRecord } from "./commit";
import {
  appendEmergencyNote,
  DEFERRAL_REASON,
  EMERGENCY_NOTE_KEY,
  EMERGENCY_NOTE_LIMIT,
  readEmergencyNotes,
  SESSION_BLOCK_KIND,
} from "./deferral";
import { approvalFor, flush, harness } from "./testing";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the deferral to head office", () => {
  it("archives a live purchase record, empties the cart and shows the menu", async () => {
    const h = harness();
    h.session.beginDispatch();
    await beginCardPurchaseRecord(h.session, 4_500);
    const record = h.log.live!;
    h.session.blockPayment("결제 결과를 확인하지 못해 주문을 접수하지 않았습니다.");
    expect(h.session.view.blockWithLiveRecord).toBe(true);
    await flush();

    expect(h.incidents[0]).toMatchObject({
      state: "checkout_deferred_to_hq",
      amount: 4_500,
      method: "card",
      ids: { clientOrderId: record.clientOrderId },
    });
    expect(h.log.archive.at(-1)).toMatchObject({
      reason: DEFERRAL_REASON,
      entry: { operationId: record.operationId },
    });
    expect(h.log.live).toBeNull();
    expect(h.clearCart).toHaveBeenCalledTimes(1);
    expect(h.navigate).toHaveBeenCalledWith("/menu");
    expect(h.session.view).toMatchObject({
      paymentBlock: null,
      deferring: false,
      uiLocked: false,
      dispatchGeneration: null,
    });
    expect(isCriticalWorkActive()).toBe(false);
  });

  it("without a purchase record archives the session's own evidence", async () => {
    const h = harness();
    h.session.lastCardApproval = {
      result: approvalFor(4_500, { transaction_id: "  " }),
      method: "card",
      amount: 4_500,
    };
    h.session.blockForSideEffects("현금영수증 승인 결과가 모호합니다 (응답 없음).");
    await flush();
    const [{ reason, entry }] = h.log.archive;
    expect(reason).toBe(DEFERRAL_REASON);
    expect(entry).toMatchObject({
      kind: SESSION_BLOCK_KIND,
      clientOrderId: null,
      paymentMethod: "card",
      amount: 4_500,
      terminalApproval: {
        approvalNo: "12345678",
        transactionId: null,
        transactionDate: "250101120002",
        method: "card",
        amount: 4_500,
      },
      pendingGifticonCashReceipt: null,
      pendingGifticonCompensation: null,
    });
    expect(String(entry.message)).toMatch(
      /^현금영수증 승인 결과가 모호합니다 \(응답 없음\)\. 장애 기록을/,
    );
  });

  it("when the archive refuses, leaves a note, clears the record and still returns to the menu", async () => {
    const h = harness();
    h.storage.set(EMERGENCY_NOTE_KEY, JSON.stringify({ reason: "earlier", error: "x" }));
    h.session.beginDispatch();
    await beginCardPurchaseRecord(h.session, 4_500);
    const record = h.log.live!;
    h.log.failArchive = new Error("TERMINAL_WAL_WRITE_FAILED: disk full");
    h.session.blockPayment("주문 저장 응답이 끊겼습니다.");
    await flush();
    const notes = readEmergencyNotes(h.storage.get(EMERGENCY_NOTE_KEY) ?? null);
    expect(notes).toHaveLength(2);
    expect(notes[0]).toMatchObject({ reason: "earlier" });
    expect(notes[1]).toMatchObject({
      reason: DEFERRAL_REASON,
      error: "TERMINAL_WAL_WRITE_FAILED: disk full",
      operationId: record.operationId,
      clientOrderId: record.clientOrderId,
    });
    expect(h.log.live).toBeNull();
    expect(h.navigate).toHaveBeenCalledWith("/menu");
  });

  it("waits for a running commit and defers on a later tick", async () => {
    const h = harness();
    h.session.flags.commit = true;
    h.session.blockPayment("x");
    await flush();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(h.navigate).not.toHaveBeenCalled();
    expect(isCriticalWorkActive()).toBe(true);
    h.session.flags.commit = false;
    await vi.advanceTimersByTimeAsync(500);
    expect(h.navigate).toHaveBeenCalledWith("/menu");
  });

  it("returns to the menu within 1.5 s even when the archive hangs", async () => {
    const h = harness();
    h.session.purchase = null;
    const hang = new Promise<void>(() => undefined);
    vi.spyOn(h.session.deps.purchase, "archiveEntry").mockReturnValue(hang);
    h.session.blockPayment("x");
    await flush();
    expect(h.navigate).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1_500);
    expect(h.navigate).toHaveBeenCalledWith("/menu");
    expect(h.session.view.deferring).toBe(false);
  });
});

describe("the emergency note", () => {
  const store = () => {
    const map = new Map<string, string>();
    return {
      map,
      storage: {
        getItem: (k: string) => map.get(k) ?? null,
        setItem: (k: string, v: string) => void map.set(k, v),
      },
    };
  };
  const note = (i: number) => ({
    recordedAt: new Date(i).toISOString(),
    reason: DEFERRAL_REASON,
    error: `e${i}`,
    operationId: null,
    clientOrderId: null,
  });

  it("keeps the newest notes up to its limit", () => {
    const { map, storage } = store();
    for (let i = 0; i < EMERGENCY_NOTE_LIMIT + 3; i++) appendEmergencyNote(storage, note(i));
    const notes = readEmergencyNotes(map.get(EMERGENCY_NOTE_KEY)!);
    expect(notes).toHaveLength(EMERGENCY_NOTE_LIMIT);
    expect(notes[0].error).toBe("e3");
    expect(notes.at(-1)?.error).toBe(`e${EMERGENCY_NOTE_LIMIT + 2}`);
  });

  it("starts afresh over text it cannot read, and survives a storage that throws", () => {
    const { map, storage } = store();
    map.set(EMERGENCY_NOTE_KEY, "{not json");
    appendEmergencyNote(storage, note(1));
    expect(readEmergencyNotes(map.get(EMERGENCY_NOTE_KEY)!)).toHaveLength(1);
    const broken = {
      getItem: () => null,
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
    };
    expect(() => appendEmergencyNote(broken, note(2))).not.toThrow();
  });
});

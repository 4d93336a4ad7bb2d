import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend } from "../shell/testing/fakeBackend";
import {
  computeIsClosed,
  isAutomaticClosing,
  kstBusinessDate,
  StoreClosingController,
  toStoreDailyClosing,
  type StoreClosingState,
} from "./storeClosing";
import type { ChangeSource, PostgresChangeConfig } from "./menuDataController";

const STORE = "5d0f3c1e-8a4b-4c2d-9e6f-1a2b3c4d5e6f";
// 2026-12-21 14:00 KST
const NOON_KST = Date.UTC(2026, 11, 21, 5, 0, 0);

describe("kstBusinessDate", () => {
  it.each([
    [Date.UTC(2026, 11, 21, 14, 59, 59), "2026-12-21"],
    [Date.UTC(2026, 11, 21, 15, 0, 0), "2026-12-22"],
    [Date.UTC(2026, 11, 31, 15, 30, 0), "2027-01-01"],
  ])("%d is %s in Korea", (ms, date) => {
    expect(kstBusinessDate(ms)).toBe(date);
  });
});

describe("closed or open", () => {
  const closing = (notes: string, reason?: string, date = "2026-12-21") =>
    toStoreDailyClosing({
      id: "c",
      business_date: date,
      closed_at: "2026-12-21T12:00:00Z",
      notes,
      closing_snapshot: reason ? { close_reason: reason } : null,
    });
  it.each([
    ["open store, manual closing", true, closing("직원 마감"), false],
    ["closed, automatic by reason", false, closing("", "auto_stale"), false],
    ["closed, automatic by notes", false, closing("[system] 자동 마감"), false],
    ["closed, marker not at the start", false, closing("마감 [system]"), true],
    ["closed, yesterday's closing", false, closing("[system]", "auto_stale", "2026-12-20"), true],
    ["closed, no closing", false, null, true],
  ])("%s", (_label, open, c, closed) => {
    expect(computeIsClosed(open, c, "2026-12-21")).toBe(closed);
  });
  it("reads no automatic closing from another date", () => {
    expect(isAutomaticClosing(closing("", "auto_stale", "2026-12-20"), "2026-12-21")).toBe(false);
  });
});

class Changes implements ChangeSource {
  handlers: { config: PostgresChangeConfig; handler: (p: unknown) => void }[] = [];
  reconnects: (() => void)[] = [];
  onPostgresChange(config: PostgresChangeConfig, handler: (p: unknown) => void) {
    const entry = { config, handler };
    this.handlers.push(entry);
    return () => void (this.handlers = this.handlers.filter((h) => h !== entry));
  }
  onReconnect(l: () => void) {
    this.reconnects.push(l);
    return () => void (this.reconnects = this.reconnects.filter((r) => r !== l));
  }
  fire(table: string, row: Record<string, unknown>) {
    for (const h of this.handlers.filter((x) => x.config.table === table)) h.handler({ new: row });
  }
}

describe("StoreClosingController", () => {
  let now = NOON_KST;
  let backend: FakeBackend;
  let changes: Changes;
  let last: StoreClosingState;
  let controller: StoreClosingController;
  const today = (extra: Record<string, unknown>) => ({
    id: "today",
    store_id: STORE,
    business_date: "2026-12-21",
    closed_at: "2026-12-21T03:00:00Z",
    notes: "",
    closing_snapshot: {},
    ...extra,
  });

  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    now = NOON_KST;
    backend = new FakeBackend();
    backend.tables = { stores: [{ id: STORE, is_open: false }], store_daily_closings: [] };
    changes = new Changes();
    controller = new StoreClosingController({
      client: backend as never,
      changes,
      publish: (s) => (last = s),
      now: () => now,
    });
  });
  afterEach(() => {
    controller.dispose();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("stays open under today's automatic closing and closes when it is deleted", async () => {
    backend.tables.store_daily_closings = [
      today({ closing_snapshot: { close_reason: "auto_stale" } }),
    ];
    controller.setStore(STORE);
    await vi.advanceTimersByTimeAsync(0);
    expect(last).toMatchObject({ isClosed: false, isLoading: false });
    backend.tables.store_daily_closings = [];
    changes.fire("store_daily_closings", {});
    await vi.advanceTimersByTimeAsync(0);
    expect(last.isClosed).toBe(true);
  });

  it("keeps today's closing when another day's row changes", async () => {
    backend.tables.store_daily_closings = [today({ notes: "[system] auto" })];
    controller.setStore(STORE);
    await vi.advanceTimersByTimeAsync(0);
    changes.fire("store_daily_closings", { id: "last-week", business_date: "2026-12-14" });
    await vi.advanceTimersByTimeAsync(0);
    expect(last.closing?.id).toBe("today");
    expect(last.isClosed).toBe(false);
  });

  it("follows the open flag of the store row live", async () => {
    controller.setStore(STORE);
    await vi.advanceTimersByTimeAsync(0);
    expect(last.isClosed).toBe(true);
    changes.fire("stores", { id: STORE, is_open: true });
    expect(last.isClosed).toBe(false);
    changes.fire("stores", { id: STORE, name: "no flag" });
    expect(last.isClosed).toBe(false);
  });

  it("drops a held closing after midnight in Korea and re-reads on reconnect", async () => {
    backend.tables.stores = [{ id: STORE, is_open: true }];
    backend.tables.store_daily_closings = [today({ notes: "manual" })];
    controller.setStore(STORE);
    await vi.advanceTimersByTimeAsync(0);
    expect(last.closing?.id).toBe("today");
    now = Date.UTC(2026, 11, 21, 15, 0, 30);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(last.closing).toBeNull();
    backend.tables.stores = [{ id: STORE, is_open: false }];
    changes.reconnects.forEach((r) => r());
    await vi.advanceTimersByTimeAsync(0);
    expect(last.isClosed).toBe(true);
  });

  it("counts an unreadable store as open and subscribes nothing without a store", async () => {
    backend.errors.stores = { message: "boom" };
    controller.setStore(STORE);
    await vi.advanceTimersByTimeAsync(0);
    expect(last.isClosed).toBe(false);
    controller.setStore(null);
    expect(changes.handlers).toHaveLength(0);
    expect(last).toMatchObject({ isClosed: false, closing: null });
  });
});

// Whether the kiosk counts as closed for the day: the store's open flag and
// today's day-closing record, kept current through change events, reconnects and
// the date roll. A failed read never closes the kiosk.

import type { SupabaseClient } from "@supabase/supabase-js";
import type { ChangeSource } from "./menuDataController";

type Client = Pick<SupabaseClient, "from">;
type Row = Record<string, unknown>;

export const DATE_CHECK_INTERVAL_MS = 60_000;

export interface StoreDailyClosing {
  id: string;
  businessDate: string;
  closedAt: string;
  notes: string;
  closingSnapshot: Record<string, unknown>;
}

export interface StoreClosingState {
  closing: StoreDailyClosing | null;
  isClosed: boolean;
  isLoading: boolean;
}

/** The calendar date in Korean time, whatever the terminal's time zone. */
export function kstBusinessDate(time: Date | number = Date.now()): string {
  const ms = typeof time === "number" ? time : time.getTime();
  return new Date(ms + 9 * 3_600_000).toISOString().slice(0, 10);
}

export function toStoreDailyClosing(row: Row | null | undefined): StoreDailyClosing | null {
  if (!row || typeof row !== "object" || typeof row.id !== "string") return null;
  return {
    id: row.id,
    businessDate: String(row.business_date ?? ""),
    closedAt: String(row.closed_at ?? ""),
    notes: typeof row.notes === "string" ? row.notes : "",
    closingSnapshot:
      row.closing_snapshot && typeof row.closing_snapshot === "object"
        ? (row.closing_snapshot as Record<string, unknown>)
        : {},
  };
}

export function isAutomaticClosing(
  closing: StoreDailyClosing | null,
  date: string = kstBusinessDate(),
): boolean {
  if (!closing || closing.businessDate !== date) return false;
  return (
    closing.closingSnapshot.close_reason === "auto_stale" || closing.notes.startsWith("[system]")
  );
}

export function computeIsClosed(
  open: boolean,
  closing: StoreDailyClosing | null,
  date: string,
): boolean {
  return !open && !isAutomaticClosing(closing, date);
}

export interface StoreClosingDeps {
  client: Client;
  changes: ChangeSource;
  publish: (state: StoreClosingState) => void;
  now?: () => number;
}

/**
 * Holds the open flag and today's latest closing for one store at a time. A
 * closing event of any date, a deletion, a reconnect and the date roll all re-read
 * today's closing rather than trusting the event's row, so an edit of another
 * day's row never drops today's closing.
 */
export class StoreClosingController {
  private open = true;
  private closing: StoreDailyClosing | null = null;
  private loading = false;
  private storeId: string | null = null;
  private epoch = 0;
  private readEpoch = 0;
  private cleanups: (() => void)[] = [];
  private dateTimer: ReturnType<typeof setInterval> | null = null;
  private heldDate: string;

  constructor(private readonly deps: StoreClosingDeps) {
    this.heldDate = this.today();
  }

  private today(): string {
    return kstBusinessDate((this.deps.now ?? Date.now)());
  }

  private emit(): void {
    this.deps.publish({
      closing: this.closing,
      isClosed: computeIsClosed(this.open, this.closing, this.today()),
      isLoading: this.loading,
    });
  }

  setStore(storeId: string | null): void {
    this.stop();
    this.storeId = storeId;
    this.open = true;
    this.closing = null;
    const epoch = ++this.epoch;
    if (!storeId) {
      this.emit();
      return;
    }
    void this.load();
    const { changes } = this.deps;
    this.cleanups.push(
      changes.onPostgresChange(
        { table: "stores", event: "UPDATE", filter: `id=eq.${storeId}` },
        (payload) => {
          if (epoch !== this.epoch) return;
          const row = (payload as { new?: Row } | null)?.new;
          if (row && "is_open" in row) {
            this.open = row.is_open !== false;
            this.emit();
          }
        },
      ),
      changes.onPostgresChange(
        { table: "store_daily_closings", event: "*", filter: `store_id=eq.${storeId}` },
        () => {
          if (epoch === this.epoch) void this.loadClosing();
        },
      ),
      changes.onReconnect(() => {
        if (epoch === this.epoch) void this.load();
      }),
    );
    this.dateTimer = setInterval(() => {
      const today = this.today();
      if (today === this.heldDate) return;
      this.heldDate = today;
      if (this.closing && this.closing.businessDate !== today) this.closing = null;
      this.emit();
      void this.loadClosing();
    }, DATE_CHECK_INTERVAL_MS);
  }

  dispose(): void {
    this.stop();
    this.epoch += 1;
  }

  private stop(): void {
    for (const off of this.cleanups.splice(0)) off();
    if (this.dateTimer) clearInterval(this.dateTimer);
    this.dateTimer = null;
  }

  private async readOpen(storeId: string): Promise<boolean> {
    const { data, error } = await this.deps.client
      .from("stores")
      .select("is_open")
      .eq("id", storeId)
      .maybeSingle();
    if (error) {
      console.error("[StoreClosing] failed to fetch stores.is_open:", error.message);
      return true;
    }
    return (data as Row | null)?.is_open !== false;
  }

  private async readClosing(storeId: string): Promise<StoreDailyClosing | null> {
    const today = this.today();
    const { data, error } = await this.deps.client
      .from("store_daily_closings")
      .select("id, business_date, closed_at, notes, closing_snapshot")
      .eq("store_id", storeId)
      .eq("business_date", today)
      .order("closed_at", { ascending: false })
      .limit(1)
      .maybeSingle();
    if (error) {
      console.error("[StoreClosing] failed to fetch store_daily_closings:", error.message);
      return null;
    }
    const closing = toStoreDailyClosing(data as Row | null);
    return closing && closing.businessDate === today ? closing : null;
  }

  private async load(): Promise<void> {
    const storeId = this.storeId;
    if (!storeId) return;
    const epoch = this.epoch;
    const read = ++this.readEpoch;
    this.loading = true;
    this.emit();
    const [open, closing] = await Promise.all([
      this.readOpen(storeId).catch(() => true),
      this.readClosing(storeId).catch(() => null),
    ]);
    if (epoch !== this.epoch) return;
    this.open = open;
    // A closing read started after this one knows better.
    if (read === this.readEpoch) this.closing = closing;
    this.heldDate = this.today();
    this.loading = false;
    this.emit();
  }

  private async loadClosing(): Promise<void> {
    const storeId = this.storeId;
    if (!storeId) return;
    const epoch = this.epoch;
    const read = ++this.readEpoch;
    const closing = await this.readClosing(storeId).catch(() => null);
    if (epoch !== this.epoch || read !== this.readEpoch) return;
    this.closing = closing;
    this.emit();
  }
}

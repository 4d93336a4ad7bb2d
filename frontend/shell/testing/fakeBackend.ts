// The back end as unit tests see it: a stand-in for the back-end client's table
// reads and procedure calls, and for the realtime client.
//
// A read answers from `tables` (rows filtered by the eq() calls made), or with
// the error set for its table, or, for a one-row read, from the `column`
// handler when one is given. A procedure answers from `rpcAnswers` by name, else
// from the `rpc` handler, else with "no such procedure". Every read and call is
// recorded.

import { vi } from "vitest";
import type { BackendClient } from "../backendClient";
import type { BrokerChannel, BrokerClient, ChannelStatus } from "../realtimeBroker";

type Row = Record<string, unknown>;
export type Reply = { data: unknown; error: unknown };

export interface FakeBackendHandlers {
  rpc?: (name: string, args: Record<string, unknown>, signal?: AbortSignal) => Promise<Reply>;
  /** A one-row read; `eq` holds every filter the read asked for, `id` the first one's value. */
  column?: (table: string, column: string, id: unknown, eq: FakeRead["eq"]) => Promise<Reply>;
}

export interface FakeRead {
  table: string;
  select: string;
  eq: [string, unknown][];
}

const NO_PROCEDURE = { data: null, error: { code: "PGRST202", message: "no such procedure" } };

export class FakeBackend {
  tables: Record<string, Row[]> = {};
  errors: Record<string, { code?: string; message: string } | undefined> = {};
  rpcAnswers: Record<string, () => Reply> = {};
  reads: FakeRead[] = [];
  rpcCalls: Array<{ name: string; args: Record<string, unknown> }> = [];
  /** When set, every table read waits for this promise first. */
  gate: Promise<void> | null = null;

  /** The fake as the client type the code under test takes. */
  readonly client: BackendClient = this as unknown as BackendClient;

  constructor(private readonly handlers: FakeBackendHandlers = {}) {}

  from = (table: string) => {
    const read: FakeRead = { table, select: "", eq: [] };
    let single = false;
    let maybe = false;
    const answer = async (): Promise<Reply> => {
      if (this.gate) await this.gate;
      this.reads.push(read);
      const error = this.errors[table];
      if (error) return { data: null, error };
      if (maybe && this.handlers.column)
        return this.handlers.column(table, read.select, read.eq[0]?.[1], read.eq);
      const rows = (this.tables[table] ?? []).filter((r) =>
        read.eq.every(([k, v]) => k.includes(".") || r[k] === v),
      );
      if (single)
        return rows.length === 1
          ? { data: rows[0], error: null }
          : { data: null, error: { code: "PGRST116", message: "not one row" } };
      if (maybe) return { data: rows[0] ?? null, error: null };
      return { data: rows, error: null };
    };
    const builder = {
      select: (cols: string) => ((read.select = cols), builder),
      eq: (k: string, v: unknown) => (read.eq.push([k, v]), builder),
      or: () => builder,
      order: () => builder,
      limit: () => builder,
      abortSignal: () => builder,
      single: () => ((single = true), builder),
      maybeSingle: () => ((maybe = true), builder),
      then: <A, B>(ok: (r: Reply) => A, fail?: (e: unknown) => B) => answer().then(ok, fail),
    };
    return builder;
  };

  rpc = (name: string, args: Record<string, unknown> = {}) => {
    this.rpcCalls.push({ name, args });
    let signal: AbortSignal | undefined;
    const answer = async (): Promise<Reply> => {
      const byName = this.rpcAnswers[name];
      if (byName) return byName();
      return this.handlers.rpc ? this.handlers.rpc(name, args, signal) : NO_PROCEDURE;
    };
    const builder = {
      abortSignal(s: AbortSignal) {
        signal = s;
        return builder;
      },
      then<A, B>(ok: (r: Reply) => A, bad?: (e: unknown) => B) {
        return answer().then(ok, bad);
      },
    };
    return builder;
  };
}

/** A fake back end answering procedures and one-row reads from handlers. */
export function fakeBackend(handlers: FakeBackendHandlers = {}): FakeBackend {
  return new FakeBackend(handlers);
}

export interface FakeChannel extends BrokerChannel {
  name: string;
  handlers: Array<{ type: string; filter: Record<string, unknown>; cb: (p: unknown) => void }>;
  status?: (s: ChannelStatus) => void;
}

/** A realtime client that records channels and lets a test deliver changes. */
export function fakeRealtime() {
  const channels: FakeChannel[] = [];
  const client: BrokerClient = {
    channel(name) {
      const ch: FakeChannel = {
        name,
        handlers: [],
        on(type, filter, cb) {
          ch.handlers.push({ type, filter, cb: cb as (p: unknown) => void });
          return ch;
        },
        subscribe(cb) {
          ch.status = cb;
          return ch;
        },
      };
      channels.push(ch);
      return ch;
    },
    removeChannel: vi.fn(async () => "ok"),
  };
  const deliver = (table: string, row: Record<string, unknown>) => {
    for (const ch of channels)
      for (const h of ch.handlers) if (h.filter.table === table) h.cb({ new: row });
  };
  return { client, channels, deliver };
}

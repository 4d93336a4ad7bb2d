import { vi } from "vitest";
import type { BackendClient } from "../backendClient";
import type { BrokerChannel, BrokerClient, ChannelStatus } from "../realtimeBroker";

export type Reply = { data: unknown; error: unknown };

export interface FakeBackendHandlers {
  rpc?: (name: string, args: Record<string, unknown>, signal?: AbortSignal) => Promise<Reply>;
  column?: (table: string, column: string, id: unknown) => Promise<Reply>;
}

/** A back-end client answering procedures and one-column row reads from handlers. */
export function fakeBackend(handlers: FakeBackendHandlers = {}) {
  const rpcCalls: Array<{ name: string; args: Record<string, unknown> }> = [];
  const reads: string[] = [];
  const client = {
    rpc(name: string, args: Record<string, unknown> = {}) {
      rpcCalls.push({ name, args });
      let signal: AbortSignal | undefined;
      const builder = {
        abortSignal(s: AbortSignal) {
          signal = s;
          return builder;
        },
        then<A, B>(ok: (r: Reply) => A, bad?: (e: unknown) => B) {
          const answer = handlers.rpc
            ? handlers.rpc(name, args, signal)
            : Promise.resolve({
                data: null,
                error: { code: "PGRST202", message: "no such procedure" },
              });
          return answer.then(ok, bad);
        },
      };
      return builder;
    },
    from(table: string) {
      return {
        select(column: string) {
          return {
            eq(_key: string, id: unknown) {
              return {
                maybeSingle() {
                  reads.push(column);
                  return handlers.column
                    ? handlers.column(table, column, id)
                    : Promise.resolve({ data: { [column]: null }, error: null });
                },
              };
            },
          };
        },
      };
    },
  };
  return { client: client as unknown as BackendClient, rpcCalls, reads };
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

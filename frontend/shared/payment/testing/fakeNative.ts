// A native shell for tests: the write-ahead log with one live record per scope
// and its conflict rule, and the payment-evidence journal, as the native
// commands keep them, on the shell's bridge stand-in. Other commands go to
// `other`, or fail.

import { installNativeBridge, removeNativeBridge } from "../../../shell/testing/nativeBridge";

type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeNative {
  wal: Map<string, unknown>;
  journal: Map<string, Record<string, unknown>>;
  calls: string[];
  /** Commands answered by hand (delays, failures); they take precedence. */
  override: Map<string, Handler>;
  remove(): void;
}

const copy = <T>(value: T): T => (value === undefined ? value : JSON.parse(JSON.stringify(value)));

export function installFakeNative(other: Record<string, Handler> = {}): FakeNative {
  const wal = new Map<string, unknown>();
  const journal = new Map<string, Record<string, unknown>>();
  const calls: string[] = [];
  const override = new Map<string, Handler>();
  const commands: Record<string, Handler> = {
    terminal_wal_load: ({ scope }) => copy(wal.get(scope as string) ?? null),
    terminal_wal_write: ({ scope, record }) => {
      const live = wal.get(scope as string) as { operationId?: string } | undefined;
      const id = (record as { operationId?: string }).operationId;
      if (live && live.operationId !== id) {
        throw `TERMINAL_WAL_OPERATION_CONFLICT:${scope}:${live.operationId}`;
      }
      wal.set(scope as string, copy(record));
      return null;
    },
    terminal_wal_clear: ({ scope, operationId }) => {
      const live = wal.get(scope as string) as { operationId?: string } | undefined;
      if (!live || live.operationId !== operationId) return false;
      wal.delete(scope as string);
      return true;
    },
    terminal_incident_put: ({ event }) => {
      const e = event as Record<string, unknown>;
      const stored = journal.get(e.event_id as string);
      if (stored && JSON.stringify(stored) !== JSON.stringify(e))
        throw "evidence event id already exists";
      journal.set(e.event_id as string, copy(e));
      return null;
    },
    terminal_incident_list: ({ storeId }) =>
      [...journal.values()]
        .filter((e) => e.store_id === storeId)
        .sort((a, b) => String(a.occurred_at).localeCompare(String(b.occurred_at)))
        .slice(0, 50)
        .map(copy),
    terminal_incident_acknowledge: ({ eventIds }) => {
      for (const id of eventIds as string[]) journal.delete(id);
      return null;
    },
    ...other,
  };
  installNativeBridge({
    invoke: async (cmd, args) => {
      calls.push(cmd);
      const handler = override.get(cmd) ?? commands[cmd];
      if (!handler) throw `unknown command ${cmd}`;
      return handler(copy(args));
    },
  });
  return { wal, journal, calls, override, remove: removeNativeBridge };
}

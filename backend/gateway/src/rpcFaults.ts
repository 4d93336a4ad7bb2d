import type { DbRole } from "./db.ts";
import { statusForSqlState } from "./errors.ts";
import { HttpError } from "./http.ts";

// Faults of single procedures, for the order-commit tests: the call waits, or
// fails with a chosen SQLSTATE without running, or runs and commits and then
// loses its reply (the connection is dropped), so a client sees the outcomes
// of a real hosted back end under load. Only reachable with test hooks on.
export type RpcFaultAction = "delay" | "fail" | "commit_then_drop";

export interface RpcFault {
  procedure: string;
  action: RpcFaultAction;
  // delay: the wait before the call; commit_then_drop: the wait after the commit.
  delayMs: number;
  sqlstate: string;
  message: string | null;
  // Calls it applies to; 0 keeps it until the list is replaced.
  times: number;
}

const ACTIONS: readonly RpcFaultAction[] = ["delay", "fail", "commit_then_drop"];
const MESSAGES: Record<string, string> = {
  "40001": "could not serialize access due to concurrent update",
  "40P01": "deadlock detected",
  "55P03": 'could not obtain lock on row in relation "orders"',
  "57014": "canceling statement due to statement timeout",
  "57P01": "terminating connection due to administrator command",
  "53300": "sorry, too many clients already",
};

export function parseRpcFaults(body: unknown): RpcFault[] {
  const list = (body as { faults?: unknown } | undefined)?.faults;
  if (!Array.isArray(list)) throw new Error("faults must be a list");
  return list.map((raw, i) => {
    const f = raw as Record<string, unknown>;
    if (typeof f?.procedure !== "string" || !f.procedure)
      throw new Error(`fault ${i}: procedure is required`);
    if (!ACTIONS.includes(f.action as RpcFaultAction))
      throw new Error(`fault ${i}: action must be one of ${ACTIONS.join(", ")}`);
    const sqlstate = f.sqlstate === undefined ? "40001" : f.sqlstate;
    if (typeof sqlstate !== "string" || !/^[0-9A-Z]{5}$/.test(sqlstate))
      throw new Error(`fault ${i}: sqlstate must be five digits or capitals`);
    const delayMs = f.delayMs === undefined ? 0 : Number(f.delayMs);
    const times = f.times === undefined ? 1 : Number(f.times);
    if (!Number.isInteger(delayMs) || delayMs < 0 || delayMs > 600_000)
      throw new Error(`fault ${i}: delayMs must be 0..600000`);
    if (!Number.isInteger(times) || times < 0) throw new Error(`fault ${i}: times must be a whole number`);
    return {
      procedure: f.procedure,
      action: f.action as RpcFaultAction,
      delayMs,
      sqlstate,
      message: typeof f.message === "string" ? f.message : null,
      times,
    };
  });
}

// A list of scripted faults, each used up after its number of calls, and the
// calls seen per key since the list was last replaced.
export class FaultList<F extends { times: number }> {
  private faults: F[] = [];
  private calls = new Map<string, number>();

  replace(faults: F[]): void {
    this.faults = faults;
    this.calls.clear();
  }

  counts(): Record<string, number> {
    return Object.fromEntries(this.calls);
  }

  // Counts the call under each key and takes the first fault that matches.
  protected takeFirst(keys: string[], matches: (fault: F) => boolean): F | null {
    for (const key of keys) this.calls.set(key, (this.calls.get(key) ?? 0) + 1);
    const i = this.faults.findIndex(matches);
    if (i < 0) return null;
    const fault = this.faults[i];
    if (fault.times > 0) {
      fault.times -= 1;
      if (fault.times === 0) this.faults.splice(i, 1);
    }
    return fault;
  }
}

export class RpcFaults extends FaultList<RpcFault> {
  // The fault for this call of the procedure, used up by taking it.
  take(procedure: string): RpcFault | null {
    return this.takeFirst([procedure], (f) => f.procedure === procedure);
  }
}

export function injectedError(fault: RpcFault, role: DbRole): HttpError {
  return new HttpError(statusForSqlState(fault.sqlstate, role), {
    code: fault.sqlstate,
    details: null,
    hint: null,
    message: fault.message ?? MESSAGES[fault.sqlstate] ?? `injected failure (${fault.sqlstate})`,
  });
}

export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

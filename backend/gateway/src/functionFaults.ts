import { FaultList } from "./rpcFaults.ts";

// Faults of server functions, for the refund tests: a call (of one phase, when
// the body names one) is answered with an error without running, waits
// before it runs, or runs and then loses its reply, so a client meets the
// hosted runtime's outages, one at a time or for good. Only reachable with
// test hooks on.
export type FunctionFaultAction = "fail" | "delay" | "commit_then_drop";

export interface FunctionFault {
  function: string;
  // The body's "phase" the fault applies to; null for every call.
  phase: string | null;
  action: FunctionFaultAction;
  // fail: the status and the error code of the answer.
  status: number;
  error: string;
  // delay: the wait before the call; commit_then_drop: the wait after it.
  delayMs: number;
  // Calls it applies to; 0 keeps it until the list is replaced.
  times: number;
}

const ACTIONS: readonly FunctionFaultAction[] = ["fail", "delay", "commit_then_drop"];

export function parseFunctionFaults(body: unknown): FunctionFault[] {
  const list = (body as { faults?: unknown } | undefined)?.faults;
  if (!Array.isArray(list)) throw new Error("faults must be a list");
  return list.map((raw, i) => {
    const f = raw as Record<string, unknown>;
    if (typeof f?.function !== "string" || !f.function) throw new Error(`fault ${i}: function is required`);
    if (!ACTIONS.includes(f.action as FunctionFaultAction))
      throw new Error(`fault ${i}: action must be one of ${ACTIONS.join(", ")}`);
    if (f.phase !== undefined && f.phase !== null && typeof f.phase !== "string")
      throw new Error(`fault ${i}: phase must be a text`);
    const status = f.status === undefined ? 503 : Number(f.status);
    const delayMs = f.delayMs === undefined ? 0 : Number(f.delayMs);
    const times = f.times === undefined ? 1 : Number(f.times);
    if (!Number.isInteger(status) || status < 400 || status > 599)
      throw new Error(`fault ${i}: status must be 400..599`);
    if (!Number.isInteger(delayMs) || delayMs < 0 || delayMs > 600_000)
      throw new Error(`fault ${i}: delayMs must be 0..600000`);
    if (!Number.isInteger(times) || times < 0) throw new Error(`fault ${i}: times must be a whole number`);
    const error = typeof f.error === "string" && f.error ? f.error : "FUNCTION_UNAVAILABLE";
    return {
      function: f.function,
      phase: typeof f.phase === "string" ? f.phase : null,
      action: f.action as FunctionFaultAction,
      status,
      error,
      delayMs,
      times,
    };
  });
}

export class FunctionFaults extends FaultList<FunctionFault> {
  // The fault for this call, used up by taking it; calls are counted by
  // function and by "function:phase".
  take(name: string, phase: string | null): FunctionFault | null {
    return this.takeFirst(
      phase === null ? [name] : [name, `${name}:${phase}`],
      (f) => f.function === name && (f.phase === null || f.phase === phase),
    );
  }
}

/** The body's "phase" when it is a JSON object that names one. */
export function phaseOf(body: Buffer): string | null {
  try {
    const parsed = JSON.parse(body.toString("utf8"));
    return typeof parsed?.phase === "string" ? parsed.phase : null;
  } catch {
    return null;
  }
}

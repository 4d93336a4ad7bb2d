import type { Duplex } from "node:stream";

// Faults the connectivity and reconnect tests ask for. Only reachable when the
// gateway was started with KIOSK_GATEWAY_TEST_HOOKS=1.
export type HookMode = "normal" | "unavailable" | "hang" | "refuse_joins" | "ignore_joins";

export const HOOK_MODES: readonly HookMode[] = [
  "normal",
  "unavailable",
  "hang",
  "refuse_joins",
  "ignore_joins",
];

// Faults of one procedure: "refuse" answers {"success": false} (nothing taken),
// "fail" answers a server error, "hang" never answers, "indeterminate" answers
// that the procedure cannot decide now ({"success": false, "indeterminate": true}).
export type RpcFault = "normal" | "refuse" | "fail" | "hang" | "indeterminate";

export const RPC_FAULTS: readonly RpcFault[] = ["normal", "refuse", "fail", "hang", "indeterminate"];

export class TestHooks {
  mode: HookMode = "normal";
  private held = new Set<Duplex>();
  private rpcFaults = new Map<string, RpcFault>();

  rpcFault(procedure: string): RpcFault {
    return this.rpcFaults.get(procedure) ?? "normal";
  }

  setRpcFault(procedure: string, fault: RpcFault): void {
    if (fault === "normal") this.rpcFaults.delete(procedure);
    else this.rpcFaults.set(procedure, fault);
    if (fault !== "hang") this.release();
  }

  // A request or upgrade left unanswered while the gateway "hangs"; released
  // (closed) when the mode changes.
  hold(socket: Duplex): void {
    this.held.add(socket);
    socket.once("close", () => this.held.delete(socket));
  }

  setMode(mode: HookMode): void {
    this.mode = mode;
    if (mode !== "hang") this.release();
  }

  private release(): void {
    for (const s of this.held) s.destroy();
    this.held.clear();
  }
}

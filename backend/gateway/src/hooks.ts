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

export class TestHooks {
  mode: HookMode = "normal";
  private held = new Set<Duplex>();

  // A request or upgrade left unanswered while the gateway "hangs"; released
  // (closed) when the mode changes.
  hold(socket: Duplex): void {
    this.held.add(socket);
    socket.once("close", () => this.held.delete(socket));
  }

  setMode(mode: HookMode): void {
    this.mode = mode;
    if (mode !== "hang") {
      for (const s of this.held) s.destroy();
      this.held.clear();
    }
  }
}

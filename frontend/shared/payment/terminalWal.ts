// The front end's only road to the native write-ahead log: one live record per
// scope. Inside the native shell every command runs under the "wal_io" stage
// limit; in a plain browser the same contract is kept in local storage.

import { nativeCommands, type JsonValue } from "../../shell/commands";
import { isNativeShell } from "../../shell/native";
import { withCheckoutStageDeadline } from "../stageDeadline";

export const WAL_IO_STAGE = "wal_io";
export const WAL_FALLBACK_PREFIX = "pernavik_terminal_wal_fallback_v1:";

/** A live record: a JSON object whose `operationId` owns the scope. */
export type WalRecord = { operationId: string } & Record<string, unknown>;

function fallbackKey(scope: string): string {
  return WAL_FALLBACK_PREFIX + scope;
}

function readFallback(scope: string): unknown {
  const text = window.localStorage.getItem(fallbackKey(scope));
  if (text === null || text === "") return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** The write is on disk before this resolves; a write outliving the limit may still land. */
export async function walWrite(scope: string, record: WalRecord): Promise<void> {
  if (isNativeShell()) {
    await withCheckoutStageDeadline(
      nativeCommands.terminalWalWrite(scope, record as unknown as JsonValue),
      WAL_IO_STAGE,
    );
    return;
  }
  window.localStorage.setItem(fallbackKey(scope), JSON.stringify(record));
}

/** The scope's live record, or null. */
export async function walLoad(scope: string): Promise<unknown> {
  if (isNativeShell()) {
    return withCheckoutStageDeadline(nativeCommands.terminalWalLoad(scope), WAL_IO_STAGE);
  }
  return readFallback(scope);
}

/** True only when the live record carried `operationId` and is gone now. */
export async function walClear(scope: string, operationId: string): Promise<boolean> {
  if (isNativeShell()) {
    return withCheckoutStageDeadline(
      nativeCommands.terminalWalClear(scope, operationId),
      WAL_IO_STAGE,
    );
  }
  const stored = readFallback(scope);
  if (
    stored === null ||
    typeof stored !== "object" ||
    (stored as { operationId?: unknown }).operationId !== operationId
  ) {
    return false;
  }
  window.localStorage.removeItem(fallbackKey(scope));
  return true;
}

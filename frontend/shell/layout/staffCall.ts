import type { ConnectivityState } from "../connectivity";

export type StaffCallResult = { success: true } | { success: false; error: string };

export interface StaffCallPayload {
  callId: string;
  createdAt: string;
}

export interface StaffCallOperations {
  makeCallId: () => string;
  /** Sends "staff_call" on the point-of-sale message bus; true when it was written. */
  sendLan: (payload: StaffCallPayload) => boolean | Promise<boolean>;
  callRemote: (storeId: string, token: string) => Promise<{ ok: boolean; error?: string | null }>;
  now: () => string;
}

/**
 * Online the call goes to the hosted back end, offline to the point-of-sale
 * terminal on the local network; there is no fallback from one road to the other.
 */
export async function dispatchStaffCall(
  state: ConnectivityState,
  storeId: string | null,
  token: string | null,
  ops: StaffCallOperations,
): Promise<StaffCallResult> {
  if (!storeId) return { success: false, error: "STORE_CONNECTION_REQUIRED" };
  if (state === "offline") {
    try {
      const sent = await ops.sendLan({ callId: ops.makeCallId(), createdAt: ops.now() });
      return sent ? { success: true } : { success: false, error: "LAN_UNAVAILABLE" };
    } catch {
      return { success: false, error: "LAN_UNAVAILABLE" };
    }
  }
  if (!token) return { success: false, error: "DEVICE_AUTH_REQUIRED" };
  try {
    const result = await ops.callRemote(storeId, token);
    if (result.ok) return { success: true };
    return { success: false, error: result.error || "STAFF_CALL_FAILED" };
  } catch {
    return { success: false, error: "STAFF_CALL_UNAVAILABLE" };
  }
}

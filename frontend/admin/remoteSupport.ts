// Remote support: head office inspects this PC only with the staff's approval
// on the spot (or in an emergency mode the server vouches for), and always
// visibly. The agent's status is checked field by field; the support number is
// shown only after this kiosk's own approval of the same session, never in
// emergency mode, and only until it expires.

import { nativeCommands, type RemoteSupportAction } from "../shell/commands";

export type RemoteSupportState = "idle" | "pending" | "approved" | "active";
export type RemoteSupportMode = "approved" | "emergency";

export interface RemoteSupportView {
  state: RemoteSupportState;
  sessionId?: string;
  requester?: string;
  reason?: string;
  mode?: RemoteSupportMode;
  expiresAt?: string;
  code?: string;
}

export type RemoteSupportBridge = (
  action: RemoteSupportAction,
  sessionId?: string,
) => Promise<RemoteSupportView>;

export const REMOTE_SUPPORT_ERRORS = {
  invalidStatus: "Invalid agent status",
  rejected: "Agent rejected request",
  unknownState: "Unknown agent state",
  missingSession: "Missing session",
  invalidSession: "Invalid session fields",
  invalidApproval: "Invalid approval",
} as const;

const STATES: Record<string, RemoteSupportState> = {
  idle: "idle",
  awaiting_approval: "pending",
  awaiting_code: "approved",
  awaiting_handshake: "approved",
  active: "active",
};

/** The last second a date can hold. */
const MAX_EPOCH_SECONDS = 8_640_000_000_000;
const CONTROL_CHARACTERS = /[\u0000-\u001f\u007f]/;

interface CachedCode {
  sessionId: string;
  code: string;
  /** Seconds since 1970. */
  expiresAt: number;
}

let cache: CachedCode | null = null;

export function clearRemoteSupportCache(): void {
  cache = null;
}

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => v !== null && typeof v === "object" && !Array.isArray(v);

function validText(value: unknown, limit: number): value is string {
  return (
    typeof value === "string" &&
    value.trim() !== "" &&
    Array.from(value).length <= limit &&
    !CONTROL_CHARACTERS.test(value)
  );
}

function validEpoch(value: unknown): value is number {
  return (
    typeof value === "number" && Number.isInteger(value) && value > 0 && value <= MAX_EPOCH_SECONDS
  );
}

class RemoteSupportError extends Error {}

function fail(message: string): never {
  throw new RemoteSupportError(message);
}

function readSession(reply: Obj) {
  const session = reply.session;
  if (!isObject(session)) fail(REMOTE_SUPPORT_ERRORS.missingSession);
  const { session_id, admin_id, reason, mode, expires_at } = session;
  if (
    !validText(session_id, 128) ||
    !validText(admin_id, 128) ||
    !validText(reason, 2048) ||
    (mode !== "approved" && mode !== "emergency") ||
    !validEpoch(expires_at)
  ) {
    fail(REMOTE_SUPPORT_ERRORS.invalidSession);
  }
  return {
    sessionId: session_id,
    adminId: admin_id,
    reason,
    mode: mode as RemoteSupportMode,
    expiresAt: expires_at,
  };
}

function parse(reply: unknown, action: RemoteSupportAction, now: number): RemoteSupportView {
  if (!isObject(reply)) fail(REMOTE_SUPPORT_ERRORS.invalidStatus);
  if (reply.v !== 1 || reply.ok !== true) fail(REMOTE_SUPPORT_ERRORS.rejected);
  const state = typeof reply.state === "string" ? STATES[reply.state] : undefined;
  if (!state) fail(REMOTE_SUPPORT_ERRORS.unknownState);
  if (state === "idle") {
    cache = null;
    return { state };
  }
  const session = readSession(reply);
  if (
    (cache && cache.sessionId !== session.sessionId) ||
    state === "pending" ||
    session.mode === "emergency"
  ) {
    cache = null;
  }
  if (action === "approve" && session.mode === "approved" && state !== "pending") {
    const approval = reply.approval;
    if (isObject(approval)) {
      const { code, expires_at } = approval;
      if (typeof code !== "string" || !/^[0-9]{8}$/.test(code) || !validEpoch(expires_at)) {
        fail(REMOTE_SUPPORT_ERRORS.invalidApproval);
      }
      cache = {
        sessionId: session.sessionId,
        code,
        expiresAt: Math.min(expires_at, session.expiresAt),
      };
    }
  }
  const expiry = cache ? cache.expiresAt : session.expiresAt;
  const view: RemoteSupportView = {
    state,
    sessionId: session.sessionId,
    requester: `본사 관리자 ${session.adminId}`,
    reason: session.reason,
    mode: session.mode,
    expiresAt: new Date(expiry * 1000).toISOString(),
  };
  if (cache && cache.expiresAt * 1000 > now) view.code = cache.code;
  return view;
}

/** The view of an agent reply to `action`; any broken rule throws and empties the cache. */
export function parseRemoteSupportStatus(
  reply: unknown,
  action: RemoteSupportAction,
  now: number = Date.now(),
): RemoteSupportView {
  try {
    return parse(reply, action, now);
  } catch (error) {
    cache = null;
    throw error;
  }
}

/** Sends one request to the native agent and reads its reply. */
export const remoteSupportBridge: RemoteSupportBridge = async (action, sessionId) => {
  try {
    const reply: unknown = await nativeCommands.remoteSupportRequest(action, sessionId);
    return parseRemoteSupportStatus(reply, action);
  } catch (error) {
    cache = null;
    throw error;
  }
};

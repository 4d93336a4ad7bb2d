// The store connection's credential: the store, the device order token and its
// expiry, how they are stored and restored, and the checks of the back end's
// answers that issue them.

import { isPostgresUuid } from "../uuid";
import {
  pageLocalStorage,
  pageSessionStorage,
  safeGet,
  safeRemove,
  safeSet,
  type KeyValueStorage,
} from "./pageStorage";

export const STORE_ID_KEY = "kiosk_store_id";
export const STORE_NAME_KEY = "kiosk_store_name";
export const DEVICE_ORDER_TOKEN_KEY = "kiosk_device_order_token";
export const DEVICE_ORDER_TOKEN_EXPIRES_AT_KEY = "kiosk_device_order_token_expires_at";
export const ORDER_PREFIX_KEY = "kiosk_order_prefix";
export const SKIP_LEGACY_UPGRADE_KEY = "kiosk_skip_legacy_credential_upgrade";

export const STARTUP_CHECK_TIMEOUT_MS = 5000;
export const EXPIRY_WATCH_MAX_WAIT_MS = 2_147_000_000;

export interface StoreConnection {
  storeId: string;
  storeName: string;
}

export type StoreConnectResult =
  { success: true; storeId: string; storeName: string } | { success: false; error: string };

// ---------------------------------------------------------------- validity rules

export function isDeviceOrderToken(value: unknown): value is string {
  return typeof value === "string" && /^[0-9a-fA-F]{64}$/.test(value);
}

export function isValidExpiry(value: unknown, now: number = Date.now()): value is string {
  if (typeof value !== "string" || value.trim() === "") return false;
  const at = Date.parse(value);
  return Number.isFinite(at) && at > now;
}

export function isValidStoreName(value: unknown): value is string {
  return typeof value === "string" && value.trim() !== "";
}

export function clearDeviceOrderToken(storage: KeyValueStorage | null = pageLocalStorage()): void {
  safeRemove(storage, DEVICE_ORDER_TOKEN_KEY);
  safeRemove(storage, DEVICE_ORDER_TOKEN_EXPIRES_AT_KEY);
}

export function clearStoredConnection(storage: KeyValueStorage | null = pageLocalStorage()): void {
  safeRemove(storage, STORE_ID_KEY);
  safeRemove(storage, STORE_NAME_KEY);
  clearDeviceOrderToken(storage);
}

export interface VerifiedCredential {
  storeId: string;
  storeName: string;
  token: string;
  expiresAt: string;
}

/**
 * Stores the credential and reads it back. False when the storage did not keep
 * all of it (refused, full, missing): the next page load would find no
 * credential, so the caller must not report the connection as made.
 */
export function storeCredential(
  credential: VerifiedCredential,
  storage: KeyValueStorage | null = pageLocalStorage(),
  session: KeyValueStorage | null = pageSessionStorage(),
): boolean {
  const entries: Array<[string, string]> = [
    [STORE_ID_KEY, credential.storeId],
    [STORE_NAME_KEY, credential.storeName],
    [DEVICE_ORDER_TOKEN_KEY, credential.token],
    [DEVICE_ORDER_TOKEN_EXPIRES_AT_KEY, credential.expiresAt],
  ];
  for (const [key, value] of entries) safeSet(storage, key, value);
  if (!entries.every(([key, value]) => safeGet(storage, key) === value)) return false;
  safeRemove(session, SKIP_LEGACY_UPGRADE_KEY);
  return true;
}

export function storeOrderPrefix(
  prefix: string,
  storage: KeyValueStorage | null = pageLocalStorage(),
): void {
  safeSet(storage, ORDER_PREFIX_KEY, prefix);
}

export function markLegacyUpgradeSkipped(
  session: KeyValueStorage | null = pageSessionStorage(),
): void {
  safeSet(session, SKIP_LEGACY_UPGRADE_KEY, "1");
}

export function isLegacyUpgradeSkipped(
  session: KeyValueStorage | null = pageSessionStorage(),
): boolean {
  return safeGet(session, SKIP_LEGACY_UPGRADE_KEY) === "1";
}

// ---------------------------------------------------------------- restore

export interface RestoredCredential {
  connection: StoreConnection | null;
  token: string | null;
  expiresAt: string | null;
  requiresReconnect: boolean;
  requiresCredentialUpgrade: boolean;
}

function nonEmptyText(value: string | null): boolean {
  return typeof value === "string" && value !== "";
}

/** Reads the stored credential, removing what is malformed or expired. */
export function restoreCredential(
  storage: KeyValueStorage | null = pageLocalStorage(),
  now: number = Date.now(),
): RestoredCredential {
  const s = safeGet(storage, STORE_ID_KEY);
  const n = safeGet(storage, STORE_NAME_KEY);
  const t = safeGet(storage, DEVICE_ORDER_TOKEN_KEY);
  const e = safeGet(storage, DEVICE_ORDER_TOKEN_EXPIRES_AT_KEY);
  if (isPostgresUuid(s) && isValidStoreName(n)) {
    const connection = { storeId: s, storeName: n.trim() };
    if (isDeviceOrderToken(t) && isValidExpiry(e, now)) {
      return {
        connection,
        token: t,
        expiresAt: e,
        requiresReconnect: false,
        requiresCredentialUpgrade: false,
      };
    }
    clearDeviceOrderToken(storage);
    return {
      connection,
      token: null,
      expiresAt: null,
      requiresReconnect: false,
      requiresCredentialUpgrade: true,
    };
  }
  if ([s, n, t, e].some(nonEmptyText)) {
    clearStoredConnection(storage);
    return {
      connection: null,
      token: null,
      expiresAt: null,
      requiresReconnect: true,
      requiresCredentialUpgrade: false,
    };
  }
  return {
    connection: null,
    token: null,
    expiresAt: null,
    requiresReconnect: false,
    requiresCredentialUpgrade: false,
  };
}

// ---------------------------------------------------------------- back-end answers

export function isCredentialRejectedError(error: unknown): boolean {
  if (!error || typeof error !== "object") return false;
  const e = error as Record<string, unknown>;
  if (e.code === undefined || e.code === null || String(e.code).toUpperCase() !== "42501")
    return false;
  const text = ["message", "details", "hint"]
    .filter((k) => e[k] !== undefined && e[k] !== null)
    .map((k) => String(e[k]))
    .join(" ")
    .toUpperCase();
  return text.includes("VALID_PAIRED_DEVICE_REQUIRED") || text.includes("STORE_CONTEXT_MISMATCH");
}

export function orderPrefixFromCode(code: string): string {
  const rest = code.trim().replace(/^pnv-?/i, "");
  return rest === "" ? "A" : rest.charAt(0).toUpperCase();
}

export const CONNECT_ERRORS = {
  verifyFailed: "토큰 검증에 실패했습니다",
  notKiosk: "키오스크용 토큰이 아닙니다",
  noOrderToken: "단말 주문 권한을 발급받지 못했습니다. 관리자에게 문의한 뒤 다시 연결해 주세요.",
  unknown: "알 수 없는 오류",
  storageFailed: "연결 정보를 저장하지 못했습니다. 새 연결 코드를 받아 다시 연결해 주세요.",
  malformedStore: "연결 정보의 형식이 올바르지 않습니다. 관리자에게 문의한 뒤 다시 연결해 주세요.",
} as const;

export const UPGRADE_ERRORS = {
  badConnection: "업그레이드할 매장 연결 정보가 올바르지 않습니다.",
  badInput: "직원을 선택하고 4자리 PIN을 입력해 주세요.",
  failed: "단말 자격 업그레이드에 실패했습니다.",
  badReply: "서버 응답 형식이 올바르지 않습니다.",
  refused: "직원 인증 또는 단말 자격 업그레이드에 실패했습니다.",
  unverified: "발급된 단말 자격을 검증하지 못했습니다. 신규 연결코드로 다시 연결해 주세요.",
  unexpected: "단말 자격 업그레이드 중 오류가 발생했습니다.",
} as const;

type Checked = { ok: true; credential: VerifiedCredential } | { ok: false; error: string };

/**
 * Checks the answer of `verify_device_token`. Everything the restore after the
 * reload would insist on is checked here, before anything is stored, so that a
 * malformed answer is reported as a failure instead of a success that the next
 * page load silently throws away.
 */
export function checkVerifyReply(data: unknown, now: number = Date.now()): Checked {
  const reply =
    data !== null && typeof data === "object" && !Array.isArray(data)
      ? (data as Record<string, unknown>)
      : null;
  if (!reply || reply.success !== true) {
    const error =
      reply && typeof reply.error === "string" && reply.error !== ""
        ? reply.error
        : CONNECT_ERRORS.verifyFailed;
    return { ok: false, error };
  }
  if (
    reply.device_type !== undefined &&
    reply.device_type !== null &&
    reply.device_type !== "kiosk"
  ) {
    return { ok: false, error: CONNECT_ERRORS.notKiosk };
  }
  const token = reply.device_order_token;
  const expiresAt = reply.device_order_token_expires_at;
  if (!isDeviceOrderToken(token) || !isValidExpiry(expiresAt, now)) {
    return { ok: false, error: CONNECT_ERRORS.noOrderToken };
  }
  if (!isPostgresUuid(reply.store_id) || !isValidStoreName(reply.store_name)) {
    return { ok: false, error: CONNECT_ERRORS.malformedStore };
  }
  // The name is kept as the back end sent it; the restore trims what it reads.
  return {
    ok: true,
    credential: { storeId: reply.store_id, storeName: reply.store_name, token, expiresAt },
  };
}

export function checkUpgradeReply(
  data: unknown,
  expected: string | null,
  now: number = Date.now(),
): Checked {
  if (data === null || typeof data !== "object" || Array.isArray(data))
    return { ok: false, error: UPGRADE_ERRORS.badReply };
  const reply = data as Record<string, unknown>;
  if (reply.success !== true) {
    return {
      ok: false,
      error: typeof reply.error === "string" ? reply.error : UPGRADE_ERRORS.refused,
    };
  }
  const text = (v: unknown) => (typeof v === "string" ? v : null);
  const storeId = text(reply.store_id);
  const storeName = text(reply.store_name)?.trim() ?? null;
  const deviceType = text(reply.device_type);
  const token = text(reply.device_order_token)?.trim() ?? null;
  const expiresAt = text(reply.device_order_token_expires_at);
  if (
    !isPostgresUuid(storeId) ||
    (expected !== null && storeId !== expected) ||
    !isValidStoreName(storeName) ||
    deviceType !== "kiosk" ||
    !isDeviceOrderToken(token) ||
    !isValidExpiry(expiresAt, now)
  ) {
    return { ok: false, error: UPGRADE_ERRORS.unverified };
  }
  return { ok: true, credential: { storeId, storeName, token, expiresAt } };
}

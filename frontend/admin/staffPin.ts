// The store's staff list and the PIN check behind the staff screens. A check
// at the hosted back end answers an operator token, the proof that later staff
// actions of this device carry. The PIN itself is only sent, never logged or
// kept here.
//
// This module is the administration feature's entry: the refund screen checks
// its staff here, and uses nothing else of admin/ (see eslint.config.js).

import { getReportDeviceId, type BackendClient } from "../shell/backendClient";
import { errorText } from "../shell/errorText";
import { DEMO_STAFF } from "./demoStaff";

export interface StaffMember {
  id: string;
  name: string;
  role: string;
  avatar: string;
  isActive: boolean;
}

export interface StaffPinResult {
  success: boolean;
  staff?: StaffMember;
  operatorToken?: string | null;
  operatorExpiresAt?: string | null;
  deviceId?: string | null;
  error?: string;
}

/** The proof of a PIN check; it exists only with all three of token, expiry and device id. */
export interface OperatorSession {
  operatorToken: string;
  operatorExpiresAt: string;
  deviceId: string;
  staffId: string;
}

export type StaffClient = Pick<BackendClient, "rpc">;

export const STAFF_PIN_ERRORS = {
  pairingRequired: "페어링된 키오스크 인증이 필요합니다.",
  listFailed: "직원 목록을 불러오지 못했습니다.",
  pinMismatch: "PIN 번호가 일치하지 않습니다.",
  pinFailed: "PIN 인증에 실패했습니다.",
  noSession: "운영자 인증 세션을 발급하지 못했습니다.",
} as const;

const DEFAULT_ROLE = "staff";
const DEFAULT_AVATAR = "👤";

/** True when the text reads as a time after `now`. */
export function isFutureTimestamp(value: unknown, now: number = Date.now()): boolean {
  if (typeof value !== "string" || value.trim() === "") return false;
  const at = Date.parse(value);
  return Number.isFinite(at) && at > now;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const nonEmpty = (v: unknown, fallback: string): string =>
  typeof v === "string" && v.trim() !== "" ? v : fallback;

function toStaffMember(row: Record<string, unknown>, fallbackId = ""): StaffMember {
  return {
    id: text(row.id) || fallbackId,
    name: text(row.name),
    role: nonEmpty(row.role, DEFAULT_ROLE),
    avatar: nonEmpty(row.avatar, DEFAULT_AVATAR),
    isActive: typeof row.is_active === "boolean" ? row.is_active : true,
  };
}

const isDemo = (storeId: string | null, client: StaffClient | null) => !storeId || !client;

/**
 * The store's staff. In demo mode (no store, or no hosted back end) the demo
 * list without its PINs.
 */
export async function fetchStaffList(
  storeId: string | null,
  client: StaffClient | null,
  deviceOrderToken: string | null,
): Promise<StaffMember[]> {
  if (isDemo(storeId, client)) {
    return DEMO_STAFF.map(({ id, name, role, avatar, isActive }) => ({
      id,
      name,
      role,
      avatar,
      isActive,
    }));
  }
  if (!deviceOrderToken) throw new Error(STAFF_PIN_ERRORS.pairingRequired);
  const { data, error } = await client!.rpc("get_store_staff_list", {
    p_store_id: storeId,
    p_device_order_token: deviceOrderToken,
    p_device_type: "kiosk",
  });
  if (error) throw new Error(errorText(error) || STAFF_PIN_ERRORS.listFailed);
  if (!Array.isArray(data)) return [];
  return data
    .filter((row): row is Record<string, unknown> => row !== null && typeof row === "object")
    .map((row) => toStaffMember(row));
}

export interface VerifyStaffPinInput {
  storeId: string | null;
  staffId: string;
  pin: string;
  deviceOrderToken: string | null;
  client: StaffClient | null;
}

const failed = (error: string): StaffPinResult => ({ success: false, error });

function verifyDemo(staffId: string, pin: string): StaffPinResult {
  const entry = DEMO_STAFF.find((s) => s.isActive && s.id === staffId && s.pin === pin);
  if (!entry) return failed(STAFF_PIN_ERRORS.pinMismatch);
  const { id, name, role, avatar, isActive } = entry;
  return {
    success: true,
    staff: { id, name, role, avatar, isActive },
    operatorToken: null,
    operatorExpiresAt: null,
    deviceId: null,
  };
}

export async function verifyStaffPin({
  storeId,
  staffId,
  pin,
  deviceOrderToken,
  client,
}: VerifyStaffPinInput): Promise<StaffPinResult> {
  if (isDemo(storeId, client)) return verifyDemo(staffId, pin);
  if (!deviceOrderToken) return failed(STAFF_PIN_ERRORS.pairingRequired);
  const deviceId = getReportDeviceId();
  let reply: { data: unknown; error: unknown };
  try {
    reply = await client!.rpc("verify_staff_pin", {
      p_store_id: storeId,
      p_staff_id: staffId,
      p_pin: pin,
      p_device_order_token: deviceOrderToken,
      p_device_type: "kiosk",
      p_device_id: deviceId,
    });
  } catch (error) {
    return failed(errorText(error) || STAFF_PIN_ERRORS.pinFailed);
  }
  if (reply.error) return failed(errorText(reply.error) || STAFF_PIN_ERRORS.pinFailed);
  const r =
    reply.data && typeof reply.data === "object" ? (reply.data as Record<string, unknown>) : {};
  if (r.success !== true) return failed(nonEmpty(r.error, STAFF_PIN_ERRORS.pinFailed));
  const token = text(r.operator_token);
  const expiresAt = text(r.expires_at);
  if (token === "" || expiresAt === "" || !isFutureTimestamp(expiresAt)) {
    return failed(STAFF_PIN_ERRORS.noSession);
  }
  const staffRow =
    r.staff && typeof r.staff === "object" ? (r.staff as Record<string, unknown>) : {};
  return {
    success: true,
    staff: { ...toStaffMember(staffRow, staffId), isActive: true },
    operatorToken: token,
    operatorExpiresAt: expiresAt,
    deviceId: nonEmpty(r.device_id, deviceId),
  };
}

export function operatorSessionOf(result: StaffPinResult, staffId: string): OperatorSession | null {
  if (!result.success || !result.operatorToken || !result.operatorExpiresAt || !result.deviceId) {
    return null;
  }
  return {
    operatorToken: result.operatorToken,
    operatorExpiresAt: result.operatorExpiresAt,
    deviceId: result.deviceId,
    staffId: result.staff?.id || staffId,
  };
}

/** Keeps the active members whose role is allowed (every role when none is named). */
export function selectableStaff(
  staff: StaffMember[],
  allowedRoles: readonly string[] | undefined,
): StaffMember[] {
  const roles = allowedRoles && allowedRoles.length > 0 ? allowedRoles : null;
  return staff.filter((s) => s.isActive && (!roles || roles.includes(s.role)));
}

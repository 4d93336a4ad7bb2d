import { applyPinEntryKey, type PinKeys } from "../keypad/usePinEntry";
import { isPostgresUuid } from "../uuid";

export interface LegacyUpgradeStaff {
  id: string;
  name: string;
  role: "owner" | "manager";
}

export interface LegacyUpgradeHint {
  storeId: string;
  storeName: string;
  staff: LegacyUpgradeStaff[];
}

export const HINT_ERRORS = {
  badShape: "복구 정보의 서버 응답 형식이 올바르지 않습니다.",
  notEligible: "이 단말은 기존 연결 자동 복구 대상이 아닙니다.",
  mismatch: "복구할 매장 정보가 현재 단말과 일치하지 않습니다.",
  badStaff: "복구 담당자 정보의 형식이 올바르지 않습니다.",
  loadFailed: "기존 연결 복구 정보를 불러오지 못했습니다.",
  noHint: "복구할 매장 정보를 확인하지 못했습니다.",
  pinRefused: "직원 인증에 실패했습니다.",
} as const;

export class HintError extends Error {}

export function parseLegacyUpgradeHint(reply: unknown, expected: string | null): LegacyUpgradeHint {
  if (reply === null || typeof reply !== "object" || Array.isArray(reply))
    throw new HintError(HINT_ERRORS.badShape);
  const r = reply as Record<string, unknown>;
  if (r.success !== true || r.eligible !== true) {
    const why =
      typeof r.error === "string"
        ? r.error
        : typeof r.message === "string"
          ? r.message
          : HINT_ERRORS.notEligible;
    throw new HintError(why);
  }
  const storeId = typeof r.store_id === "string" ? r.store_id : "";
  const storeName = typeof r.store_name === "string" ? r.store_name.trim() : "";
  if (
    !isPostgresUuid(storeId) ||
    (expected !== null && storeId !== expected) ||
    storeName === "" ||
    !Array.isArray(r.staff) ||
    r.staff.length === 0
  ) {
    throw new HintError(HINT_ERRORS.mismatch);
  }
  const seen = new Set<string>();
  const staff: LegacyUpgradeStaff[] = [];
  for (const entry of r.staff as unknown[]) {
    const e =
      entry !== null && typeof entry === "object" && !Array.isArray(entry)
        ? (entry as Record<string, unknown>)
        : null;
    const name = e && typeof e.name === "string" ? e.name.trim() : "";
    if (
      !e ||
      !isPostgresUuid(e.id) ||
      name === "" ||
      (e.role !== "owner" && e.role !== "manager") ||
      seen.has(e.id)
    ) {
      throw new HintError(HINT_ERRORS.badStaff);
    }
    seen.add(e.id);
    staff.push({ id: e.id, name, role: e.role });
  }
  return { storeId, storeName, staff };
}

/** The recovery pad's own keys: "←" drops one digit, "전체삭제" clears. */
export const UPGRADE_PIN_KEYS: PinKeys = { deleteKey: "←", clearKey: "전체삭제" };

/** One PIN key: a digit while fewer than four, "←" drops one, "전체삭제" clears. */
export function applyPinKey(pin: string, key: string): string {
  return applyPinEntryKey(pin, key, UPGRADE_PIN_KEYS);
}

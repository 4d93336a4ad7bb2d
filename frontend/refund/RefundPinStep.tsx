// The refund screen's own PIN step: the store's owners and managers, four
// digits on a keypad, and the check that starts by itself at the fourth. Only a
// check that issues an operator proof lets the refund screen open.

import { useCallback, useEffect, useRef, useState } from "react";
import type { StaffMember, StaffPinResult } from "../admin/staffPin";
import { Keypad, type KeypadLook } from "../shell/keypad/Keypad";
import { PIN_LENGTH, usePinEntry } from "../shell/keypad/usePinEntry";
import type { RefundOperator } from "./reversalRunner";
import { refundStyles as s } from "./refundStyles";

export const PIN_STEP_TEXT = {
  back: "← 관리자 메뉴",
  badge: "환불 처리",
  title: "매니저 PIN 인증",
  onlyManagers: "매니저/오너만 환불을 처리할 수 있습니다.",
  nobody: "환불 권한이 있는 직원이 없습니다.",
  listFailed: "직원 목록을 불러오지 못했습니다.",
  incomplete: "직원과 PIN을 입력하세요.",
  pinFailed: "PIN 인증에 실패했습니다.",
  notAllowed: "환불은 매니저/오너만 처리할 수 있습니다.",
  noSession: "운영자 환불 세션을 발급하지 못했습니다.",
} as const;

const REFUND_ROLES = ["owner", "manager"];
const KEYS = [
  ["1", "2", "3"],
  ["4", "5", "6"],
  ["7", "8", "9"],
  ["⌫", "0"],
];
const PIN_KEYS = { deleteKey: "⌫" };
const PIN_PAD: KeypadLook = { pad: s.keypad, key: () => s.key };

export interface RefundStaffAccess {
  fetchStaffList(): Promise<StaffMember[]>;
  verifyStaffPin(staffId: string, pin: string): Promise<StaffPinResult>;
}

export interface RefundPinStepProps {
  storeName: string;
  staff: RefundStaffAccess;
  /** Makes sure a back-end sign-in session exists before the list is read. */
  ensureAuthSession: () => Promise<unknown>;
  onVerified: (operator: RefundOperator) => void;
  onBack: () => void;
}

/** The operator a check answers, or why it does not give one. */
export function operatorFromCheck(
  result: StaffPinResult,
  staffId: string,
): { operator: RefundOperator } | { error: string } {
  if (!result.success) return { error: result.error || PIN_STEP_TEXT.pinFailed };
  const member = result.staff;
  if (!member || !REFUND_ROLES.includes(member.role)) return { error: PIN_STEP_TEXT.notAllowed };
  if (!result.operatorToken || !result.operatorExpiresAt || !result.deviceId) {
    return { error: PIN_STEP_TEXT.noSession };
  }
  return {
    operator: {
      staffId: member.id || staffId,
      staffName: member.name,
      role: member.role,
      operatorToken: result.operatorToken,
      operatorExpiresAt: result.operatorExpiresAt,
      operatorDeviceId: result.deviceId,
    },
  };
}

function useRefundStaff(staff: RefundStaffAccess, ensureAuthSession: () => Promise<unknown>) {
  const [members, setMembers] = useState<StaffMember[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        await ensureAuthSession();
      } catch (error) {
        console.warn(
          "[Kiosk Refund] ensureAuthSession failed:",
          error instanceof Error ? error.name : typeof error,
        );
      }
      try {
        const list = (await staff.fetchStaffList()).filter(
          (m) => m.isActive && REFUND_ROLES.includes(m.role),
        );
        if (!live) return;
        setMembers(list);
        setSelected((current) => current ?? list[0]?.id ?? null);
      } catch (error) {
        if (!live) return;
        setMembers([]);
        setLoadError((error instanceof Error && error.message) || PIN_STEP_TEXT.listFailed);
      }
    })();
    return () => {
      live = false;
    };
  }, [staff, ensureAuthSession]);
  return { members, loadError, selected, setSelected };
}

export function RefundPinStep({
  storeName,
  staff,
  ensureAuthSession,
  onVerified,
  onBack,
}: RefundPinStepProps) {
  const { members, loadError, selected, setSelected } = useRefundStaff(staff, ensureAuthSession);
  const { pin, press: pressPin, clear: clearPin } = usePinEntry(PIN_KEYS);
  const [error, setError] = useState<string | null>(null);
  const checking = useRef(false);

  const press = useCallback(
    (key: string) => {
      setError(null);
      pressPin(key);
    },
    [pressPin],
  );

  useEffect(() => {
    if (pin.length !== PIN_LENGTH || checking.current) return;
    if (!selected) {
      setError(PIN_STEP_TEXT.incomplete);
      clearPin();
      return;
    }
    checking.current = true;
    void (async () => {
      let outcome: ReturnType<typeof operatorFromCheck>;
      try {
        outcome = operatorFromCheck(await staff.verifyStaffPin(selected, pin), selected);
      } catch {
        outcome = { error: PIN_STEP_TEXT.pinFailed };
      }
      checking.current = false;
      clearPin();
      if ("error" in outcome) setError(outcome.error);
      else onVerified(outcome.operator);
    })();
  }, [pin, selected, staff, onVerified, clearPin]);

  const shownError = error ?? loadError;
  return (
    <div style={s.page}>
      <div style={s.header}>
        <button type="button" style={s.button} onClick={onBack}>
          {PIN_STEP_TEXT.back}
        </button>
        <span style={s.badge}>{PIN_STEP_TEXT.badge}</span>
      </div>
      <div style={{ ...s.card, display: "flex", flexDirection: "column", gap: 16 }}>
        <h1 style={s.title}>{PIN_STEP_TEXT.title}</h1>
        <p style={s.subtitle}>{`${storeName} ${PIN_STEP_TEXT.onlyManagers}`}</p>
        {members !== null && members.length === 0 && !loadError ? (
          <p style={s.muted}>{PIN_STEP_TEXT.nobody}</p>
        ) : (
          <div style={s.staffGrid}>
            {(members ?? []).map((m) => (
              <button
                key={m.id}
                type="button"
                style={m.id === selected ? s.chosen : s.button}
                aria-pressed={m.id === selected}
                onClick={() => {
                  setSelected(m.id);
                  setError(null);
                }}
              >
                <span style={{ fontSize: 30 }}>{m.avatar}</span> {m.name} <small>{m.role}</small>
              </button>
            ))}
          </div>
        )}
        <div style={s.dots} aria-label={`PIN ${pin.length}/${PIN_LENGTH}`}>
          {Array.from({ length: PIN_LENGTH }, (_, i) => (
            <span key={i} style={s.dot(i < pin.length, shownError !== null)} />
          ))}
        </div>
        {shownError && <p style={s.errorText}>{shownError}</p>}
        <Keypad rows={KEYS} look={PIN_PAD} onKey={press} />
      </div>
    </div>
  );
}

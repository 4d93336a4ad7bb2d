import { useCallback, useEffect, useRef, useState } from "react";
import { isSupabaseConfigured, supabase, type BackendClient } from "../shell/backendClient";
import { Dialog } from "../shell/layout/Dialog";
import { Keypad, softKeyColours, type KeypadLook } from "../shell/keypad/Keypad";
import { PIN_LENGTH, usePinEntry } from "../shell/keypad/usePinEntry";
import { useStoreConnection } from "../shell/storeConnection/StoreConnectionProvider";
import {
  STAFF_PIN_ERRORS,
  fetchStaffList,
  operatorSessionOf,
  selectableStaff,
  verifyStaffPin,
  type OperatorSession,
  type StaffMember,
} from "./staffPin";

const DELETE_KEY = "⌫";
const PIN_ROWS = [
  ["1", "2", "3"],
  ["4", "5", "6"],
  ["7", "8", "9"],
  [DELETE_KEY, "0"],
];
const PIN_KEYS = { deleteKey: DELETE_KEY };
const CHOOSE_FIRST = "직원 선택 후 4자리 PIN을 입력하세요.";
const NO_ROLE = "권한이 없습니다.";

/** The hosted back end, or null in a build without one (demo mode). */
export function configuredBackend(): BackendClient | null {
  return isSupabaseConfigured() ? supabase : null;
}

export interface StaffPinModalProps {
  open: boolean;
  title: string;
  description?: string;
  allowedRoles?: readonly string[];
  roleErrorMessage?: string;
  emptyStaffMessage?: string;
  onClose: () => void;
  onSuccess: (staffName: string, session?: OperatorSession) => void;
}

function StaffCards({
  staff,
  selectedId,
  disabled,
  onSelect,
}: {
  staff: StaffMember[];
  selectedId: string | null;
  disabled: boolean;
  onSelect: (id: string) => void;
}) {
  return (
    <div style={{ display: "grid", gridTemplateColumns: "repeat(3, 1fr)", gap: 10 }}>
      {staff.map((s) => (
        <button
          key={s.id}
          type="button"
          disabled={disabled}
          aria-pressed={s.id === selectedId}
          onClick={() => onSelect(s.id)}
          style={{
            padding: "12px 6px",
            borderRadius: 14,
            border: s.id === selectedId ? "3px solid #2563eb" : "2px solid #e2e8f0",
            background: s.id === selectedId ? "#eff6ff" : "#fff",
            display: "flex",
            flexDirection: "column",
            alignItems: "center",
            gap: 4,
          }}
        >
          <span aria-hidden="true" style={{ fontSize: 32 }}>
            {s.avatar}
          </span>
          <span style={{ fontSize: 16, fontWeight: 700, color: "#0f172a" }}>{s.name}</span>
        </button>
      ))}
    </div>
  );
}

function PinDots({ count, error }: { count: number; error: boolean }) {
  return (
    <div
      aria-label={`PIN ${count}/${PIN_LENGTH}`}
      style={{ display: "flex", gap: 14, justifyContent: "center", margin: "18px 0 8px" }}
    >
      {Array.from({ length: PIN_LENGTH }, (_, i) => (
        <span
          key={i}
          data-filled={i < count}
          style={{
            width: 18,
            height: 18,
            borderRadius: "50%",
            background: error ? "#ef4444" : i < count ? "#2563eb" : "#e2e8f0",
          }}
        />
      ))}
    </div>
  );
}

const PIN_PAD: KeypadLook = {
  pad: {
    display: "grid",
    gridTemplateColumns: "repeat(3, 1fr)",
    gap: 8,
    maxWidth: 300,
    margin: "0 auto",
  },
  key: (key) => ({
    height: 56,
    borderRadius: 12,
    border: "none",
    fontSize: 24,
    fontWeight: 700,
    ...softKeyColours(key === DELETE_KEY),
  }),
  label: (key) => (key === DELETE_KEY ? "지우기" : key),
};

/**
 * Staff choose themselves and type their PIN; the check starts with the fourth
 * digit. The digits are dropped after every check, right or wrong. The dialog
 * never closes itself: the caller closes it in `onSuccess` or `onClose`.
 */
export function StaffPinModal({
  open,
  title,
  description,
  allowedRoles,
  roleErrorMessage,
  emptyStaffMessage,
  onClose,
  onSuccess,
}: StaffPinModalProps) {
  const { resolvedStoreId, deviceOrderToken } = useStoreConnection();
  const client = configuredBackend();
  const [staff, setStaff] = useState<StaffMember[]>([]);
  const [loading, setLoading] = useState(false);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const { pin, press: pressPin, clear: clearPin } = usePinEntry(PIN_KEYS);
  const [error, setError] = useState("");
  const [checking, setChecking] = useState(false);
  const checkingRef = useRef(false);
  const openingRef = useRef(0);
  const rolesRef = useRef(allowedRoles);
  rolesRef.current = allowedRoles;

  useEffect(() => {
    if (!open) {
      clearPin();
      return;
    }
    const opening = ++openingRef.current;
    clearPin();
    setError("");
    setLoading(true);
    fetchStaffList(resolvedStoreId, client, deviceOrderToken)
      .then((list) => {
        if (opening !== openingRef.current) return;
        const shown = selectableStaff(list, rolesRef.current);
        setStaff(shown);
        setSelectedId((current) =>
          current && shown.some((s) => s.id === current) ? current : (shown[0]?.id ?? null),
        );
      })
      .catch((e: unknown) => {
        if (opening !== openingRef.current) return;
        setStaff([]);
        setError((e instanceof Error && e.message) || STAFF_PIN_ERRORS.listFailed);
      })
      .finally(() => {
        if (opening === openingRef.current) setLoading(false);
      });
    return () => {
      openingRef.current += 1;
    };
  }, [open, resolvedStoreId, deviceOrderToken, client, clearPin]);

  const check = useCallback(
    async (digits: string) => {
      const member = staff.find((s) => s.id === selectedId);
      if (!member || digits.length !== PIN_LENGTH) {
        clearPin();
        setError(CHOOSE_FIRST);
        return;
      }
      const opening = openingRef.current;
      checkingRef.current = true;
      setChecking(true);
      try {
        const result = await verifyStaffPin({
          storeId: resolvedStoreId,
          staffId: member.id,
          pin: digits,
          deviceOrderToken,
          client,
        });
        if (opening !== openingRef.current) return;
        clearPin();
        if (!result.success) {
          setError(result.error || STAFF_PIN_ERRORS.pinFailed);
          return;
        }
        const roles = rolesRef.current;
        const verified = result.staff ?? member;
        if (roles && roles.length > 0 && !roles.includes(verified.role)) {
          setError(roleErrorMessage || NO_ROLE);
          return;
        }
        onSuccess(verified.name || member.name, operatorSessionOf(result, member.id) ?? undefined);
      } finally {
        checkingRef.current = false;
        setChecking(false);
      }
    },
    [
      staff,
      selectedId,
      resolvedStoreId,
      deviceOrderToken,
      client,
      roleErrorMessage,
      onSuccess,
      clearPin,
    ],
  );

  const press = (key: string) => {
    if (checkingRef.current) return;
    const { before, after } = pressPin(key);
    if (after === before) return;
    if (key !== DELETE_KEY) setError("");
    if (after.length === PIN_LENGTH) void check(after);
  };

  if (!open) return null;
  const emptyText = !loading && !error && staff.length === 0 ? emptyStaffMessage : undefined;
  return (
    <Dialog
      label={title}
      zIndex={10000}
      backdrop="rgba(15,23,42,0.7)"
      onBackdrop={() => {
        if (!checkingRef.current) onClose();
      }}
      style={{ width: "100%", maxWidth: 520, borderRadius: 24, padding: "28px 28px 20px" }}
    >
      <h2 style={{ margin: "0 0 6px", fontSize: 26, color: "#0f172a", textAlign: "center" }}>
        {title}
      </h2>
      {description && (
        <p style={{ margin: "0 0 16px", color: "#475569", textAlign: "center" }}>{description}</p>
      )}
      {emptyText && <p style={{ textAlign: "center", color: "#64748b" }}>{emptyText}</p>}
      <StaffCards
        staff={staff}
        selectedId={selectedId}
        disabled={checking}
        onSelect={(id) => {
          setSelectedId(id);
          setError("");
        }}
      />
      <PinDots count={pin.length} error={error !== ""} />
      <p
        role="alert"
        style={{ minHeight: 24, margin: "0 0 10px", color: "#dc2626", textAlign: "center" }}
      >
        {error}
      </p>
      <Keypad rows={PIN_ROWS} look={PIN_PAD} disabled={checking} onKey={press} />
      <button
        type="button"
        disabled={checking}
        onClick={onClose}
        style={{
          display: "block",
          width: "100%",
          marginTop: 16,
          height: 52,
          borderRadius: 14,
          border: "2px solid #cbd5e1",
          background: "#fff",
          fontSize: 18,
        }}
      >
        취소
      </button>
    </Dialog>
  );
}

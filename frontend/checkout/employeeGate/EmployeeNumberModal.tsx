import { useRef, useState } from "react";
import { useAccessibility } from "../../shell/accessibility/AccessibilityProvider";
import { useLanguage } from "../../shell/i18n/LanguageProvider";
import { useStoreConnection } from "../../shell/storeConnection/StoreConnectionProvider";
import { errorText } from "../../shell/errorText";
import { backendRpc, connectedStoreId } from "../dialog/backend";
import { ActionButton, ActionRow, DialogFrame, ErrorBox } from "../dialog/DialogFrame";
import { Keypad } from "../dialog/Keypad";
import { applyKeypadKey, numericKeypadRows } from "../../shared/keypad";
import {
  B2B_TEXTS,
  EMPLOYEE_NUMBER_MAX_LENGTH,
  describeEmployeeAuthError,
  maskAsDots,
  verifyB2BEmployeeAuth,
  type B2BEmployeeAuth,
} from "./b2bEmployeeAuth";

export interface EmployeeNumberModalProps {
  open: boolean;
  /** The text for a number that is not admitted; the table's own when absent. */
  notFoundMessage?: string;
  onConfirm: (auth: B2BEmployeeAuth) => void;
  onClose: () => void;
}

/** Admits a customer of a partner's store by employee number. */
export function EmployeeNumberModal({
  open,
  notFoundMessage,
  onConfirm,
  onClose,
}: EmployeeNumberModalProps) {
  const { t } = useLanguage();
  const { scaled } = useAccessibility();
  const { deviceOrderToken } = useStoreConnection();
  const [entry, setEntry] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  // Each cancel starts a new generation: a check of an earlier one is dropped
  // when it answers, so a late result never admits or blames a closed dialog.
  const generation = useRef(0);
  if (!open) return null;

  const press = (key: string) => {
    setError(null);
    setEntry((e) => applyKeypadKey(e, key, EMPLOYEE_NUMBER_MAX_LENGTH));
  };
  const cancel = () => {
    generation.current += 1;
    running.current = false;
    setBusy(false);
    setEntry("");
    setError(null);
    onClose();
  };
  const confirm = async () => {
    if (running.current || entry.trim() === "") return;
    const storeId = connectedStoreId();
    if (!storeId) {
      setError(B2B_TEXTS.noStore);
      return;
    }
    const mine = generation.current;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      const auth = await verifyB2BEmployeeAuth(backendRpc, entry.trim(), storeId, deviceOrderToken);
      if (mine === generation.current) onConfirm(auth);
    } catch (e) {
      if (mine !== generation.current) return;
      setError(
        describeEmployeeAuthError(errorText(e, { fallback: "" }), {
          notFound: notFoundMessage || t.payment.employeeNotFound,
          verifyError: t.payment.employeeVerifyError,
        }),
      );
    } finally {
      if (mine === generation.current) {
        running.current = false;
        setBusy(false);
      }
    }
  };

  return (
    <DialogFrame
      labelledBy="employee-number-title"
      width={560}
      testId="employee-number"
      onBackdrop={cancel}
    >
      <h2
        id="employee-number-title"
        style={{ textAlign: "center", fontSize: scaled(30), margin: "4px 0 8px" }}
      >
        {t.payment.employeeNumberTitle}
      </h2>
      <p style={{ textAlign: "center", fontSize: scaled(18), color: "#475569", margin: 0 }}>
        {t.payment.employeeNumberDesc}
      </p>
      <div
        data-testid="employee-number-entry"
        style={{
          textAlign: "center",
          margin: "20px 0 0",
          minHeight: 56,
          fontSize: scaled(entry ? 40 : 28),
          letterSpacing: 4,
          color: entry ? "#1e293b" : "#94a3b8",
        }}
      >
        {entry ? maskAsDots(entry) : t.payment.employeeNumberPlaceholder}
      </div>
      <ErrorBox message={error} size={scaled(18)} />
      <Keypad
        rows={numericKeypadRows}
        onKey={press}
        disabled={busy}
        size={scaled(30)}
        keyHeight={76}
      />
      <ActionRow>
        <ActionButton tone="secondary" onClick={cancel} size={scaled(22)}>
          {t.payProcess.cancel}
        </ActionButton>
        <ActionButton
          tone="primary"
          disabled={busy || entry === ""}
          onClick={() => void confirm()}
          size={scaled(22)}
        >
          {busy ? t.payment.employeeVerifying : t.payment.employeeConfirm}
        </ActionButton>
      </ActionRow>
    </DialogFrame>
  );
}

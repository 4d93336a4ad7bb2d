import type { CSSProperties } from "react";
import { useAccessibility } from "../shell/accessibility/AccessibilityProvider";
import { useLanguage } from "../shell/i18n/LanguageProvider";
import type { CompletePrintingProps } from "../shared/completeRoute";
import { useCompletionPrinting, type ReceiptPrintState } from "./useCompletionPrinting";

export const RECEIPT_FAILED_TEXT =
  "영수증 출력에 실패했습니다. 프린터 상태를 확인한 뒤 다시 시도해 주세요.";
export const RECEIPT_FAILED_HINT = "위의 영수증 출력 버튼을 다시 눌러주세요.";
export const TICKET_FAILED_TEXT =
  "주문번호표 출력에 실패했습니다. 직원을 호출하거나 재시도해 주세요.";
export const TICKET_RETRY_LABEL = "주문번호표 다시 출력";
const RECEIPT_PRINTING_LABEL = "출력 중…";

/**
 * The completion screen's printing part: the receipt button, the print errors
 * and the ticket's retry button. The application root hands it to the screen.
 */
export function CompletionPrinting(props: CompletePrintingProps) {
  const { t } = useLanguage();
  const { scaled } = useAccessibility();
  const p = useCompletionPrinting(props);
  if (!props.ready) return null;

  const receiptLabel: Record<ReceiptPrintState, string> = {
    idle: t.complete.printReceipt,
    printing: RECEIPT_PRINTING_LABEL,
    printed: t.complete.printDone,
    failed: t.complete.printReceipt,
  };
  const receiptOff = p.receipt === "printed" || p.busy;
  return (
    <div data-testid="complete-printing" style={{ marginTop: 24 }}>
      <button
        type="button"
        data-testid="receipt-button"
        disabled={receiptOff}
        onClick={p.printReceiptNow}
        style={{
          ...button,
          background: receiptOff ? "#e2e8f0" : "#fff",
          color: receiptOff ? "#64748b" : "#1e293b",
          border: "2px solid #cbd5e1",
          fontSize: scaled(26),
          opacity: p.busy ? 0.6 : 1,
        }}
      >
        {receiptLabel[p.receipt]}
      </button>
      {p.receipt === "failed" && (
        <div role="alert" style={alert}>
          <p style={{ margin: 0, fontSize: scaled(20), fontWeight: 800 }}>{RECEIPT_FAILED_TEXT}</p>
          <p style={{ margin: "6px 0 0", fontSize: scaled(18) }}>{RECEIPT_FAILED_HINT}</p>
        </div>
      )}
      {p.ticketFailed && (
        <div role="alert" style={alert}>
          <p style={{ margin: 0, fontSize: scaled(20), fontWeight: 800 }}>{TICKET_FAILED_TEXT}</p>
          <button
            type="button"
            disabled={p.busy}
            onClick={p.retryTicket}
            style={{
              ...button,
              marginTop: 12,
              background: p.busy ? "#fca5a5" : "#dc2626",
              color: "#fff",
              border: "none",
              fontSize: scaled(24),
            }}
          >
            {TICKET_RETRY_LABEL}
          </button>
        </div>
      )}
    </div>
  );
}

const button: CSSProperties = {
  width: "100%",
  padding: "22px 0",
  borderRadius: 18,
  fontWeight: 800,
};

const alert: CSSProperties = {
  marginTop: 16,
  padding: "16px 20px",
  borderRadius: 16,
  background: "#fef2f2",
  border: "2px solid #fecaca",
  color: "#b91c1c",
};

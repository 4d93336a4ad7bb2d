// The foot of the right panel: the error box, the blocking panel, the voucher
// remainder, the amounts and the pay button.

import { useAccessibility } from "../../shell/accessibility/AccessibilityProvider";
import { formatAmount } from "../../shell/i18n/format";
import { deferToHeadOffice } from "../session/deferral";
import { payButtonState } from "./methods";
import type { CheckoutController } from "./useCheckout";

export function ErrorBox({ text }: { text: string | null }) {
  const { scaled } = useAccessibility();
  if (!text) return null;
  return (
    <div
      role="alert"
      data-testid="checkout-error"
      style={{
        display: "flex",
        gap: 10,
        padding: "14px 16px",
        marginBottom: 16,
        borderRadius: 14,
        background: "#fef2f2",
        border: "1px solid #fecaca",
        color: "#b91c1c",
        fontSize: scaled(15),
        fontWeight: 600,
        whiteSpace: "pre-line",
      }}
    >
      <span aria-hidden="true">⚠</span>
      <span>{text}</span>
    </div>
  );
}

export function BlockPanel({ c }: { c: CheckoutController }) {
  const { scaled } = useAccessibility();
  const { view } = c;
  const blocked = view.paymentBlock !== null || view.sideEffectBlock !== null;
  // A card charge with a live record defers at once; its panel would only flash.
  if (!blocked || (view.sideEffectBlock === null && view.blockWithLiveRecord)) return null;
  return (
    <section
      aria-label="직원 결제 잠금 해제"
      style={{
        padding: 16,
        marginBottom: 16,
        borderRadius: 14,
        background: "#fffbeb",
        border: "1px solid #fde68a",
      }}
    >
      <h3 style={{ margin: "0 0 6px", fontSize: scaled(17), color: "#92400e" }}>
        복구 기록을 자동 보관하고 메뉴 화면으로 돌아갑니다
      </h3>
      <p style={{ margin: "0 0 12px", fontSize: scaled(14), color: "#78350f" }}>
        기존 승인·차감은 자동 취소하지 않고 장애 기록으로 남깁니다.
      </p>
      <button
        type="button"
        disabled={view.deferring}
        onClick={() => void deferToHeadOffice(c.session)}
        style={{
          width: "100%",
          padding: "12px 0",
          borderRadius: 12,
          border: "none",
          background: "#f59e0b",
          color: "#fff",
          fontWeight: 800,
          fontSize: scaled(16),
        }}
      >
        {view.deferring ? "복구 기록 자동 보관 중…" : "지금 메뉴 화면으로 돌아가기"}
      </button>
    </section>
  );
}

function Row({ label, value, strong }: { label: string; value: string; strong?: boolean }) {
  const { scaled } = useAccessibility();
  return (
    <div
      style={{
        display: "flex",
        justifyContent: "space-between",
        padding: "6px 0",
        fontSize: scaled(strong ? 22 : 16),
        fontWeight: strong ? 800 : 600,
        color: strong ? "#0f172a" : "#475569",
      }}
    >
      <span>{label}</span>
      <span data-testid={strong ? "checkout-total" : undefined}>{value}</span>
    </div>
  );
}

export function SummarySection({ c, onPay }: { c: CheckoutController; onPay: () => void }) {
  const { scaled } = useAccessibility();
  const { t, amounts, view } = c;
  const button = payButtonState({
    hasItems: amounts.lines.length > 0,
    creating: c.sale.creatingOrder,
    locked: view.uiLocked,
    paymentBlock: view.paymentBlock,
    sideEffectBlock: view.sideEffectBlock,
    startupReleased: view.startupReleased,
    online: c.online,
    requireEmployeeNumber: c.store.requireEmployeeNumber,
    method: c.method,
    brand: c.brand,
    amount: amounts.amountToPay,
    processingLabel: t.payment.processing,
    previousPaymentLabel: t.payment.previousPaymentChecking,
    cardLabel: t.payment.payButton,
    formatAmount,
  });
  const voucherLeft = c.choices.voucher && amounts.voucherUsed > 0 && amounts.amountToPay > 0;
  return (
    <>
      <ErrorBox text={view.errorText} />
      <BlockPanel c={c} />
      {voucherLeft && (
        <p style={{ fontSize: scaled(14), color: "#7c3aed", fontWeight: 600 }}>
          {`🎁 기프티콘이 적용되었습니다. 잔액이 부족하여 ${formatAmount(amounts.amountToPay)}원이 남았습니다. 다른 결제 수단을 선택해 추가로 결제해 주세요.`}
        </p>
      )}
      <div style={{ borderTop: "1px solid #e2e8f0", paddingTop: 12, marginBottom: 16 }}>
        <Row label={t.payment.orderAmount} value={t.menu.currency(amounts.subtotal)} />
        <Row label={t.payment.discount} value={`-${t.menu.currency(amounts.totalDiscount)}`} />
        <Row label={t.payment.totalPayment} value={t.menu.currency(amounts.amountToPay)} strong />
      </div>
      <button
        type="button"
        data-testid="pay-button"
        disabled={button.disabled}
        title={button.title}
        onClick={onPay}
        style={{
          width: "100%",
          padding: "22px 0",
          borderRadius: 18,
          border: "none",
          background: button.disabled ? "#cbd5e1" : "#2563eb",
          color: "#fff",
          fontSize: scaled(22),
          fontWeight: 800,
        }}
      >
        {button.label}
      </button>
    </>
  );
}

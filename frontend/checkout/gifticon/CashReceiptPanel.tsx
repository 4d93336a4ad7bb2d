import { formatAmount } from "../../shell/i18n/format";
import type { CashReceiptPurpose } from "./voucherRules";

const CHOICES: readonly [CashReceiptPurpose, string][] = [
  ["none", "발행 안 함"],
  ["00", "소득공제 (개인)"],
  ["01", "지출증빙 (사업자)"],
];

/** The optional cash receipt for the part of the sale a voucher pays; shown for eligible vouchers only. */
export function CashReceiptPanel({
  amount,
  purpose,
  onChange,
  disabled = false,
}: {
  amount: number;
  purpose: CashReceiptPurpose;
  onChange: (purpose: CashReceiptPurpose) => void;
  disabled?: boolean;
}) {
  return (
    <fieldset
      disabled={disabled}
      style={{ border: "1px solid #e5e7eb", borderRadius: 14, padding: "12px 16px", margin: 0 }}
    >
      <legend style={{ fontWeight: 700, padding: "0 6px" }}>
        교환권/금액권 사용분 현금영수증 발행 (선택)
      </legend>
      <div style={{ display: "flex", gap: 16, flexWrap: "wrap" }}>
        {CHOICES.map(([value, label]) => (
          <label
            key={value}
            style={{ display: "flex", alignItems: "center", gap: 6, fontSize: 18 }}
          >
            <input
              type="radio"
              name="voucher-cash-receipt"
              value={value}
              checked={purpose === value}
              onChange={() => onChange(value)}
            />
            {label}
          </label>
        ))}
      </div>
      <p style={{ margin: "8px 0 0", color: "#6b7280" }}>
        교환권/금액권 사용액 {formatAmount(amount)}원 기준으로 단말에서 식별번호를 입력받습니다.
      </p>
    </fieldset>
  );
}

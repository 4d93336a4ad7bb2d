import { formatAmount } from "../../shell/i18n/format";
import { useLanguage } from "../../shell/i18n/LanguageProvider";
import { secondaryButton } from "../dialogStyles";
import { AMOUNT_KEYS, Keypad } from "./Keypad";

/** How much of an amount voucher to use: at most the smaller of its balance and the payable amount. */
export function AmountPanel({
  amount,
  max,
  balance,
  payable,
  onKey,
  onSet,
}: {
  amount: number;
  max: number;
  balance: number;
  payable: number;
  onKey: (key: string) => void;
  onSet: (amount: number) => void;
}) {
  const g = useLanguage().t.gifticon;
  return (
    <section
      aria-label={g.howMuch}
      style={{ width: "100%", display: "flex", flexDirection: "column", gap: 8 }}
    >
      <strong style={{ fontSize: 20 }}>{g.howMuch}</strong>
      <span style={{ color: "#6b7280" }}>{g.maximum(formatAmount(max))}</span>
      <output aria-live="polite" style={{ fontSize: 32, fontWeight: 800 }}>
        {g.amount(formatAmount(amount))}
      </output>
      <span style={{ color: "#6b7280" }}>
        {g.balance(formatAmount(balance))} · {g.toPay(formatAmount(payable))}
      </span>
      <div style={{ display: "flex", gap: 10, justifyContent: "center" }}>
        <button type="button" style={secondaryButton} onClick={() => onSet(max)}>
          {g.useMax}
        </button>
        <button type="button" style={secondaryButton} onClick={() => onSet(0)}>
          {g.clear}
        </button>
      </div>
      <Keypad rows={AMOUNT_KEYS} onKey={onKey} label={g.howMuch} />
    </section>
  );
}

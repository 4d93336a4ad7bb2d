import { formatAmount } from "../../shell/i18n/format";
import { useLanguage } from "../../shell/i18n/LanguageProvider";
import {
  cardStyle,
  disabledLook,
  errorBoxStyle,
  overlayStyle,
  primaryButton,
  secondaryButton,
} from "../dialogStyles";
import { AmountPanel } from "./AmountPanel";
import { brokerAmount } from "./gifticonRules";
import { Keypad, NUMBER_KEYS } from "./Keypad";
import { ResultCard } from "./ResultCard";
import {
  useGifticonDialog,
  type GifticonDialog,
  type GifticonDialogInput,
} from "./useGifticonDialog";

export interface GifticonModalProps extends GifticonDialogInput {
  onClose: () => void;
}

/** The customer scans or types a voucher number; the kiosk looks it up and hands the choice on. */
export function GifticonModal(props: GifticonModalProps) {
  const d = useGifticonDialog(props);
  const g = useLanguage().t.gifticon;
  if (!props.open) return null;
  return (
    <div
      style={overlayStyle}
      onClick={(e) => {
        if (e.target === e.currentTarget && !d.busy) props.onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={g.title}
        data-testid="gifticon-dialog"
        style={{ ...cardStyle, width: 560, maxHeight: "94vh", overflowY: "auto" }}
      >
        <header style={{ width: "100%", display: "flex", justifyContent: "space-between" }}>
          <h2 style={{ margin: 0, fontSize: 28 }}>{g.title}</h2>
          <button type="button" aria-label={g.close} onClick={props.onClose} style={closeButton}>
            ✕
          </button>
        </header>
        <NumberEntry d={d} />
        {d.replyShown && d.reply ? (
          <ResultCard reply={d.reply} mappedMenuId={d.mappedMenuId} />
        ) : null}
        {d.replyShown && d.isAmount && d.reply ? (
          <AmountPanel
            amount={d.amount}
            max={d.maxAmount}
            balance={brokerAmount(d.reply.vendor?.BalPrice) ?? 0}
            payable={Math.max(0, Math.floor(props.payableAmount))}
            onKey={d.amountKey}
            onSet={d.setAmount}
          />
        ) : null}
        {d.error ? (
          <div role="alert" style={errorBoxStyle}>
            {d.error}
          </div>
        ) : null}
        <Actions d={d} onClose={props.onClose} />
      </div>
    </div>
  );
}

const closeButton = { ...secondaryButton, minHeight: 48, width: 48, padding: 0 };

function NumberEntry({ d }: { d: GifticonDialog }) {
  const g = useLanguage().t.gifticon;
  const locked = d.busy || d.replyShown;
  return (
    <>
      <p style={{ margin: 0, fontSize: 18 }}>
        <span aria-hidden="true">📷 </span>
        {g.scanLine1}
        <br />
        {g.scanLine2}
      </p>
      <p style={{ margin: 0, color: "#6b7280" }}>{g.source}</p>
      <input
        ref={d.fieldRef}
        value={d.code}
        placeholder={g.placeholder}
        aria-label={g.placeholder}
        inputMode="none"
        autoComplete="off"
        disabled={locked}
        onChange={(e) => d.type(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            d.lookUp();
          }
        }}
        style={{
          width: "100%",
          boxSizing: "border-box",
          fontSize: 26,
          padding: "12px 16px",
          borderRadius: 12,
          border: "2px solid #d1d5db",
          textAlign: "center",
          letterSpacing: 2,
        }}
      />
      {d.replyShown ? null : (
        <Keypad rows={NUMBER_KEYS} onKey={d.numberKey} disabled={d.busy} label={g.placeholder} />
      )}
    </>
  );
}

function Actions({ d, onClose }: { d: GifticonDialog; onClose: () => void }) {
  const g = useLanguage().t.gifticon;
  const row = { width: "100%", display: "flex", gap: 12 } as const;
  if (d.replyShown) {
    const label = d.isAmount ? g.applyAmount(formatAmount(d.amountUsed)) : g.apply;
    return (
      <div style={row}>
        <button type="button" style={{ ...secondaryButton, flex: 1 }} onClick={d.another}>
          {g.another}
        </button>
        <button
          type="button"
          disabled={!d.canApply}
          style={{ ...primaryButton, flex: 2, ...(d.canApply ? null : disabledLook) }}
          onClick={d.apply}
        >
          {label}
        </button>
      </div>
    );
  }
  const canConfirm = !d.busy && d.code !== "";
  return (
    <div style={row}>
      <button type="button" style={{ ...secondaryButton, flex: 1 }} onClick={onClose}>
        {g.cancel}
      </button>
      <button
        type="button"
        disabled={!canConfirm}
        style={{ ...primaryButton, flex: 2, ...(canConfirm ? null : disabledLook) }}
        onClick={() => d.lookUp()}
      >
        {d.busy ? g.confirming : g.confirm}
      </button>
    </div>
  );
}

import { formatAmount } from "../../shell/i18n/format";
import { useLanguage } from "../../shell/i18n/LanguageProvider";
import {
  brokerAmount,
  gifticonStatusBadge,
  isAmountVoucherType,
  type GifticonLookupReply,
} from "./gifticonRules";

/** The looked-up voucher: its status label, kind, name, value and last day. */
export function ResultCard({
  reply,
  mappedMenuId,
}: {
  reply: GifticonLookupReply;
  mappedMenuId: string | null;
}) {
  const g = useLanguage().t.gifticon;
  const v = reply.vendor ?? {};
  const badge = gifticonStatusBadge(v.ResultCode, v.UseYN);
  const amountKind = isAmountVoucherType(reply.couponType);
  const hasProduct = typeof v.ProductCode === "string" && v.ProductCode.trim() !== "";
  const mapping = mappedMenuId ? g.mapped : hasProduct ? g.unmapped : "";
  const label = badge.key === "other" ? g.status.other(badge.code) : g.status[badge.key];
  const price = amountKind
    ? g.balance(formatAmount(brokerAmount(v.BalPrice) ?? 0))
    : g.usePrice(formatAmount(brokerAmount(v.SelPrice) ?? brokerAmount(v.UsePrice) ?? 0));
  return (
    <section
      aria-label={g.title}
      style={{
        width: "100%",
        boxSizing: "border-box",
        border: "1px solid #e5e7eb",
        borderRadius: 16,
        padding: "16px 18px",
        display: "flex",
        flexDirection: "column",
        gap: 6,
        alignItems: "flex-start",
        textAlign: "left",
      }}
    >
      <span
        data-badge={badge.key}
        style={{
          color: badge.colours.color,
          background: badge.colours.background,
          border: `1px solid ${badge.colours.border}`,
          borderRadius: 999,
          padding: "4px 12px",
          fontWeight: 700,
        }}
      >
        {label}
      </span>
      <span style={{ color: "#6b7280" }}>
        {(amountKind ? g.amountKind : g.exchangeKind) + mapping}
      </span>
      <strong style={{ fontSize: 22 }}>{v.CouponName?.trim() || g.unnamed}</strong>
      <span style={{ fontSize: 20 }}>{price}</span>
      {v.EndDay ? <span style={{ color: "#6b7280" }}>{g.validUntil(v.EndDay)}</span> : null}
    </section>
  );
}

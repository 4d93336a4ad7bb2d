import type { ReactNode } from "react";
import { useLanguage } from "../../shell/i18n/LanguageProvider";
import { Spinner } from "../../shell/screens/Spinner";
import { primaryButton, secondaryButton } from "../dialogStyles";
import { PhoneScanPicture, PhoneTapPicture, ProgressBar, ResultMark } from "./pictures";
import type { SimplePayBrand } from "./simplePayBrands";

export interface BrandShown {
  key: string;
  name: string;
  brand: SimplePayBrand | null;
}

const heading = { margin: 0, fontSize: 30, fontWeight: 800 } as const;
const line = { margin: 0, fontSize: 20, lineHeight: 1.5 } as const;
const muted = { margin: 0, fontSize: 17, color: "#6b7280" } as const;

function AmountBadge({ amount }: { amount: number }) {
  const { t } = useLanguage();
  return (
    <div
      style={{
        padding: "10px 24px",
        borderRadius: 999,
        background: "#eff6ff",
        color: "#1d4ed8",
        fontSize: 26,
        fontWeight: 800,
      }}
    >
      {t.menu.currency(amount)}
    </div>
  );
}

function BrandIcon({ brand }: { brand: SimplePayBrand | null }) {
  if (!brand) return null;
  return (
    <img src={brand.icon} alt="" style={{ height: 44, maxWidth: 160, objectFit: "contain" }} />
  );
}

export function ScanView({
  shown,
  amount,
  buffer,
  field,
  onCancel,
}: {
  shown: BrandShown;
  amount: number;
  buffer: string;
  field: ReactNode;
  onCancel: () => void;
}) {
  const { t } = useLanguage();
  const s = t.simplePay;
  return (
    <>
      {field}
      <PhoneScanPicture />
      <h2 style={heading}>{s.heading(shown.name)}</h2>
      <p style={line}>
        {s.scanLine1(shown.name)}
        <br />
        {s.scanLine2}
      </p>
      <AmountBadge amount={amount} />
      <BrandIcon brand={shown.brand} />
      {buffer !== "" ? (
        <>
          <p style={muted} aria-live="polite">
            {s.scanning}
            {buffer.slice(0, 6)}...
          </p>
          <ProgressBar />
        </>
      ) : null}
      <button type="button" style={{ ...secondaryButton, width: "100%" }} onClick={onCancel}>
        {t.payProcess.cancel}
      </button>
    </>
  );
}

export function CheckingView({ amount }: { amount: number }) {
  const s = useLanguage().t.simplePay;
  return (
    <>
      <Spinner color="#2563eb" size={64} />
      <h2 style={heading}>{s.checking}</h2>
      <p style={muted}>{s.wait}</p>
      <AmountBadge amount={amount} />
    </>
  );
}

export function ProcessingView({ shown, amount }: { shown: BrandShown; amount: number }) {
  const s = useLanguage().t.simplePay;
  if (shown.key !== "samsungpay" && shown.key !== "applepay") {
    return (
      <>
        <Spinner color="#2563eb" size={64} />
        <h2 style={heading}>{s.processing}</h2>
        <p style={muted}>{s.wait}</p>
        <AmountBadge amount={amount} />
      </>
    );
  }
  const samsung = shown.key === "samsungpay";
  return (
    <>
      <PhoneTapPicture />
      <h2 style={heading}>{s.heading(shown.name)}</h2>
      <p style={line}>
        {samsung ? s.samsungLine1(shown.name) : s.appleLine1(shown.name)}
        <br />
        {samsung ? s.samsungLine2 : s.appleLine2}
      </p>
      <AmountBadge amount={amount} />
      <BrandIcon brand={shown.brand} />
      {samsung ? <p style={muted}>{s.samsungHint}</p> : null}
      <ProgressBar />
    </>
  );
}

export function SuccessView() {
  const s = useLanguage().t.simplePay;
  return (
    <>
      <ResultMark ok />
      <h2 style={heading}>{s.success}</h2>
      <p style={muted}>{s.successDesc}</p>
    </>
  );
}

export function ErrorView({
  text,
  blocked,
  onRetry,
  onCancel,
}: {
  text: string;
  blocked: boolean;
  onRetry: () => void;
  onCancel: () => void;
}) {
  const { t } = useLanguage();
  return (
    <>
      <ResultMark ok={false} />
      <h2 style={heading}>{t.simplePay.error}</h2>
      <p role="alert" style={{ ...line, whiteSpace: "pre-line" }}>
        {text}
      </p>
      <div style={{ width: "100%", display: "flex", gap: 12 }}>
        {blocked ? null : (
          <button type="button" style={{ ...primaryButton, flex: 1 }} onClick={onRetry}>
            {t.payProcess.retry}
          </button>
        )}
        <button type="button" style={{ ...secondaryButton, flex: 1 }} onClick={onCancel}>
          {t.payProcess.cancel}
        </button>
      </div>
    </>
  );
}

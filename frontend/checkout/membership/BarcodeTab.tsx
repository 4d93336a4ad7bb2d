import { Panel } from "../dialog/DialogFrame";
import { useLanguage } from "../../shell/i18n/LanguageProvider";
import { maskPhoneForDisplay } from "../../shared/maskPhone";
import type { ScanCaptureFieldProps } from "../../shared/useScanCapture";
import type { MembershipState } from "./membershipState";

export interface BarcodeTabProps {
  state: MembershipState;
  fieldProps: ScanCaptureFieldProps;
  scaled: (n: number) => number;
}

/** Waits for a member barcode from a keyboard-wedge scanner; the hidden field keeps the focus. */
export function BarcodeTab({ state, fieldProps, scaled }: BarcodeTabProps) {
  const { t } = useLanguage();
  const result = state.barcodeResult;
  return (
    <div style={{ textAlign: "center" }}>
      <input {...fieldProps} data-testid="member-scan-field" />
      <div style={{ fontSize: scaled(64) }}>📷</div>
      <h3 id="membership-title" style={{ fontSize: scaled(26), margin: "8px 0 4px" }}>
        {t.stamp.barcodeTitle}
      </h3>
      <p style={{ fontSize: scaled(17), color: "#475569", margin: 0 }}>{t.stamp.barcodeDesc}</p>
      <p
        data-testid="barcode-indicator"
        style={{ fontSize: scaled(18), color: "#2563eb", fontWeight: 700, margin: "16px 0 4px" }}
      >
        {state.barcodeBusy ? t.stamp.barcodeVerifying : t.stamp.barcodeScanning}
      </p>
      <p style={{ fontSize: scaled(15), color: "#64748b", margin: 0 }}>{t.stamp.barcodeHint}</p>
      {result?.user_name && (
        <Panel testId="barcode-member" tone="info" align="center">
          <p style={{ margin: 0, fontSize: scaled(16), fontWeight: 800, color: "#1d4ed8" }}>
            {t.stamp.barcodeSuccess}
          </p>
          <p style={{ margin: "6px 0 0", fontSize: scaled(24), fontWeight: 900 }}>
            {result.user_name}{" "}
            <span style={{ fontSize: scaled(18), color: "#475569" }}>
              {maskPhoneForDisplay(result.member_phone)}
            </span>
          </p>
        </Panel>
      )}
      {state.barcodeError && (
        <p
          role="alert"
          style={{ margin: "16px 0 0", color: "#dc2626", fontSize: scaled(18), fontWeight: 700 }}
        >
          {state.barcodeError}
        </p>
      )}
    </div>
  );
}

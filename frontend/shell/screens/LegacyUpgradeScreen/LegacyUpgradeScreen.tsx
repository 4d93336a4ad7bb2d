import { useState } from "react";
import { supabase, type BackendClient } from "../../backendClient";
import { markLegacyUpgradeSkipped } from "../../storeConnection/credential";
import { useStoreConnection } from "../../storeConnection/StoreConnectionProvider";
import { PIN_LENGTH, usePinEntry } from "../../keypad/usePinEntry";
import { HINT_ERRORS, UPGRADE_PIN_KEYS } from "../legacyUpgrade";
import { Spinner } from "../Spinner";
import { StoreConnectionScreen } from "../StoreConnectionScreen/StoreConnectionScreen";
import { HintUnavailable, PinPad, StaffChoice, Step, UpgradeBrand } from "./UpgradeParts";
import { useUpgradeHint } from "./useUpgradeHint";

export interface LegacyUpgradeScreenProps {
  client?: BackendClient;
  reload?: () => void;
}

export function LegacyUpgradeScreen({ client = supabase, reload }: LegacyUpgradeScreenProps = {}) {
  const { connection, disconnect, isVerifying, upgradeLegacyCredential } = useStoreConnection();
  const [selected, setSelected] = useState<string | null>(null);
  const { pin, press, clear: clearPin } = usePinEntry(UPGRADE_PIN_KEYS);
  const [submitError, setSubmitError] = useState("");
  const [submitting, setSubmitting] = useState(false);
  const { skipped, hint, loading, loadError, retry } = useUpgradeHint(
    client,
    connection?.storeId ?? null,
    () => {
      setSelected(null);
      clearPin();
    },
  );

  if (skipped) return <StoreConnectionScreen />;

  const useNewCode = () => {
    markLegacyUpgradeSkipped();
    disconnect();
  };

  const selectStaff = (id: string) => {
    if (submitting) return;
    setSelected(id);
    clearPin();
    setSubmitError("");
  };

  const pressPin = (key: string) => {
    if (!selected || submitting) return;
    press(key);
    setSubmitError("");
  };

  const canSubmit = selected !== null && pin.length === PIN_LENGTH && !submitting && !isVerifying;

  const submit = async () => {
    if (!canSubmit || !selected) return;
    setSubmitting(true);
    setSubmitError("");
    const result = await upgradeLegacyCredential(selected, pin);
    clearPin();
    if (result.success) {
      if (reload) reload();
      else window.location.reload();
      return;
    }
    setSubmitError(result.error || HINT_ERRORS.pinRefused);
    setSubmitting(false);
  };

  return (
    <div
      style={{
        position: "fixed",
        inset: 0,
        overflowY: "auto",
        background:
          "radial-gradient(circle at 50% 0%, rgba(96,165,250,0.35), transparent 45%), linear-gradient(160deg, #020617 0%, #0f2a53 48%, #1d4ed8 100%)",
        display: "flex",
        justifyContent: "center",
        padding: "64px 24px",
        boxSizing: "border-box",
      }}
    >
      <div
        aria-busy={loading || submitting}
        style={{
          width: "100%",
          maxWidth: 720,
          alignSelf: "flex-start",
          background: "#fff",
          borderRadius: 32,
          padding: 40,
          boxSizing: "border-box",
        }}
      >
        <UpgradeBrand />
        <h1 style={{ fontSize: 30, margin: "0 0 8px" }}>기존 매장 연결을 복구합니다</h1>
        <p style={{ color: "#475569", margin: "0 0 24px", lineHeight: 1.5 }}>
          매장 책임자가 본인의 계정을 선택하고 4자리 PIN을 입력하면 기존 키오스크에 새 보안 자격을
          발급합니다.
        </p>

        {loading ? (
          <p role="status" style={{ display: "flex", alignItems: "center", gap: 12 }}>
            <Spinner color="#2563eb" />
            복구 가능한 매장 연결을 확인하고 있습니다...
          </p>
        ) : !hint ? (
          <HintUnavailable error={loadError} onRetry={retry} onNewCode={useNewCode} />
        ) : (
          <div>
            <div
              style={{
                background: "#f1f5f9",
                borderRadius: 16,
                padding: "14px 18px",
                marginBottom: 24,
              }}
            >
              <div style={{ fontSize: 13, color: "#64748b" }}>복구 대상 매장</div>
              <div style={{ fontSize: 20, fontWeight: 800 }}>{hint.storeName}</div>
            </div>
            <Step number="1" title="책임자 선택" desc="대표자 또는 매니저 본인을 선택해 주세요." />
            <StaffChoice
              staff={hint.staff}
              selected={selected}
              disabled={submitting}
              onSelect={selectStaff}
            />
            <Step
              number="2"
              title="4자리 PIN 입력"
              desc="선택한 책임자의 직원 PIN을 입력해 주세요."
            />
            <PinPad length={pin.length} disabled={!selected || submitting} onKey={pressPin} />
            {submitError && (
              <p role="alert" style={{ color: "#dc2626", textAlign: "center", fontWeight: 700 }}>
                {submitError}
              </p>
            )}
            <button
              type="button"
              disabled={!canSubmit}
              onClick={() => void submit()}
              style={{
                width: "100%",
                height: 64,
                marginTop: 20,
                borderRadius: 16,
                border: "none",
                background: "#2563eb",
                color: "#fff",
                fontSize: 20,
                fontWeight: 800,
                opacity: canSubmit ? 1 : 0.45,
              }}
            >
              {submitting ? "안전하게 연결하는 중..." : "인증하고 기존 연결 복구"}
            </button>
            <button
              type="button"
              disabled={submitting}
              onClick={useNewCode}
              style={{
                display: "block",
                margin: "16px auto 0",
                background: "none",
                border: "none",
                textDecoration: "underline",
                color: "#475569",
                fontSize: 16,
              }}
            >
              기존 연결 대신 신규 PNV 연결코드 사용
            </button>
          </div>
        )}
      </div>
    </div>
  );
}

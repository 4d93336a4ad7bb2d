import { useEffect, useRef, useState } from "react";
import { errorText, getReportDeviceId, supabase, type BackendClient } from "../backendClient";
import { isLegacyUpgradeSkipped, markLegacyUpgradeSkipped } from "../storeConnection/credential";
import { useStoreConnection } from "../storeConnection/StoreConnectionProvider";
import {
  HINT_ERRORS,
  HintError,
  applyPinKey,
  parseLegacyUpgradeHint,
  type LegacyUpgradeHint,
} from "./legacyUpgrade";
import { Spinner } from "./Spinner";
import { StoreConnectionScreen } from "./StoreConnectionScreen";

const PIN_KEYS = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "전체삭제", "0", "←"];

export interface LegacyUpgradeScreenProps {
  client?: BackendClient;
  reload?: () => void;
}

export function LegacyUpgradeScreen({ client = supabase, reload }: LegacyUpgradeScreenProps = {}) {
  const { connection, disconnect, isVerifying, upgradeLegacyCredential } = useStoreConnection();
  const [skipped, setSkipped] = useState(() => isLegacyUpgradeSkipped());
  const [hint, setHint] = useState<LegacyUpgradeHint | null>(null);
  const [loading, setLoading] = useState(() => !skipped);
  const [loadError, setLoadError] = useState("");
  const [reloadCounter, setReloadCounter] = useState(0);
  const [selected, setSelected] = useState<string | null>(null);
  const [pin, setPin] = useState("");
  const [submitError, setSubmitError] = useState("");
  const [submitting, setSubmitting] = useState(false);
  const loadGeneration = useRef(0);
  const expected = connection?.storeId ?? null;

  useEffect(() => {
    if (skipped) return;
    const generation = ++loadGeneration.current;
    const current = () => generation === loadGeneration.current;
    setLoading(true);
    setHint(null);
    setLoadError("");
    setSelected(null);
    setPin("");
    (async () => {
      try {
        const { data, error } = await client.rpc("get_legacy_terminal_upgrade_hint", {
          p_device_id: getReportDeviceId(),
          p_device_type: "kiosk",
          p_expected_store_id: expected,
        });
        if (!current()) return;
        if (error) {
          setLoadError(errorText(error) || HINT_ERRORS.loadFailed);
          return;
        }
        const reply = data as Record<string, unknown> | null;
        if (
          reply &&
          typeof reply === "object" &&
          !Array.isArray(reply) &&
          reply.eligible === false &&
          expected === null
        ) {
          setSkipped(true);
          return;
        }
        setHint(parseLegacyUpgradeHint(data, expected));
      } catch (error) {
        if (!current()) return;
        setLoadError(
          error instanceof HintError ? error.message : errorText(error) || HINT_ERRORS.loadFailed,
        );
      } finally {
        if (current()) setLoading(false);
      }
    })();
    return () => {
      loadGeneration.current += 1;
    };
  }, [client, expected, reloadCounter, skipped]);

  if (skipped) return <StoreConnectionScreen />;

  const useNewCode = () => {
    markLegacyUpgradeSkipped();
    disconnect();
  };

  const selectStaff = (id: string) => {
    if (submitting) return;
    setSelected(id);
    setPin("");
    setSubmitError("");
  };

  const pressPin = (key: string) => {
    if (!selected || submitting) return;
    setPin((p) => applyPinKey(p, key));
    setSubmitError("");
  };

  const canSubmit = selected !== null && pin.length === 4 && !submitting && !isVerifying;

  const submit = async () => {
    if (!canSubmit || !selected) return;
    setSubmitting(true);
    setSubmitError("");
    const result = await upgradeLegacyCredential(selected, pin);
    setPin("");
    if (result.success) {
      if (reload) reload();
      else window.location.reload();
      return;
    }
    setSubmitError(result.error || HINT_ERRORS.pinRefused);
    setSubmitting(false);
  };

  const busy = loading || submitting;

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
        aria-busy={busy}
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
        <div style={{ display: "flex", alignItems: "center", gap: 16, marginBottom: 24 }}>
          <div
            aria-hidden="true"
            style={{
              width: 58,
              height: 58,
              borderRadius: 18,
              background: "#2563eb",
              color: "#fff",
              display: "flex",
              alignItems: "center",
              justifyContent: "center",
              fontSize: 30,
              fontWeight: 900,
              fontStyle: "italic",
            }}
          >
            P
          </div>
          <div>
            <div style={{ fontSize: 24, fontWeight: 900, letterSpacing: 2 }}>PERNAVIK</div>
            <div style={{ fontSize: 14, color: "#2563eb", fontWeight: 700 }}>
              안전한 단말 연결 전환
            </div>
          </div>
        </div>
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
          <div role="alert" style={{ background: "#fff7ed", borderRadius: 20, padding: 24 }}>
            <h2 style={{ fontSize: 22, margin: "0 0 8px", color: "#9a3412" }}>
              기존 연결을 자동 복구할 수 없습니다
            </h2>
            <p style={{ margin: "0 0 16px", color: "#7c2d12" }}>
              {loadError || HINT_ERRORS.noHint}
            </p>
            <button
              type="button"
              onClick={() => setReloadCounter((n) => n + 1)}
              style={{
                width: "100%",
                height: 56,
                borderRadius: 14,
                border: "none",
                background: "#2563eb",
                color: "#fff",
                fontSize: 18,
                fontWeight: 800,
              }}
            >
              복구 정보 다시 확인
            </button>
            <button
              type="button"
              onClick={useNewCode}
              style={{
                marginTop: 12,
                background: "none",
                border: "none",
                textDecoration: "underline",
                color: "#475569",
                fontSize: 16,
              }}
            >
              신규 PNV 연결코드로 연결
            </button>
          </div>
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
            <div
              style={{
                display: "grid",
                gridTemplateColumns: "1fr 1fr",
                gap: 12,
                margin: "12px 0 24px",
              }}
            >
              {hint.staff.map((s) => {
                const isSelected = s.id === selected;
                return (
                  <button
                    key={s.id}
                    type="button"
                    aria-pressed={isSelected}
                    disabled={submitting}
                    onClick={() => selectStaff(s.id)}
                    style={{
                      display: "flex",
                      alignItems: "center",
                      gap: 12,
                      padding: 14,
                      borderRadius: 16,
                      border: `2px solid ${isSelected ? "#2563eb" : "#e2e8f0"}`,
                      background: isSelected ? "#eff6ff" : "#fff",
                      textAlign: "left",
                    }}
                  >
                    <span
                      aria-hidden="true"
                      style={{
                        width: 44,
                        height: 44,
                        borderRadius: 10,
                        background: "#dbeafe",
                        display: "flex",
                        alignItems: "center",
                        justifyContent: "center",
                        fontWeight: 800,
                      }}
                    >
                      {Array.from(s.name)[0]}
                    </span>
                    <span style={{ flex: 1 }}>
                      <span style={{ display: "block", fontWeight: 800, fontSize: 18 }}>
                        {s.name}
                      </span>
                      <span style={{ display: "block", color: "#64748b", fontSize: 14 }}>
                        {s.role === "owner" ? "대표자" : "매니저"}
                      </span>
                    </span>
                    <span
                      aria-hidden="true"
                      style={{
                        width: 26,
                        height: 26,
                        borderRadius: "50%",
                        border: "2px solid #cbd5e1",
                        background: isSelected ? "#2563eb" : "#fff",
                        color: "#fff",
                        display: "flex",
                        alignItems: "center",
                        justifyContent: "center",
                      }}
                    >
                      {isSelected ? "✓" : ""}
                    </span>
                  </button>
                );
              })}
            </div>
            <Step
              number="2"
              title="4자리 PIN 입력"
              desc="선택한 책임자의 직원 PIN을 입력해 주세요."
            />
            <div
              role="img"
              aria-label={`PIN ${pin.length}자리 입력됨`}
              style={{ display: "flex", gap: 16, justifyContent: "center", margin: "16px 0" }}
            >
              {[0, 1, 2, 3].map((i) => (
                <span
                  key={i}
                  style={{
                    width: 20,
                    height: 20,
                    borderRadius: "50%",
                    border: "2px solid #0f172a",
                    background: i < pin.length ? "#0f172a" : "transparent",
                  }}
                />
              ))}
            </div>
            <div
              style={{
                display: "grid",
                gridTemplateColumns: "repeat(3, 1fr)",
                gap: 10,
                maxWidth: 420,
                margin: "0 auto",
              }}
            >
              {PIN_KEYS.map((key) => {
                const secondary = key === "전체삭제" || key === "←";
                return (
                  <button
                    key={key}
                    type="button"
                    disabled={!selected || submitting}
                    aria-label={key === "←" ? "한 자리 지우기" : key}
                    onClick={() => pressPin(key)}
                    style={{
                      height: 64,
                      borderRadius: 14,
                      border: "none",
                      fontSize: secondary ? 18 : 26,
                      fontWeight: 800,
                      background: secondary ? "#e2e8f0" : "#0f172a",
                      color: secondary ? "#0f172a" : "#fff",
                      opacity: !selected || submitting ? 0.45 : 1,
                    }}
                  >
                    {key}
                  </button>
                );
              })}
            </div>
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

function Step({ number, title, desc }: { number: string; title: string; desc: string }) {
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
      <span
        style={{
          width: 32,
          height: 32,
          borderRadius: "50%",
          background: "#2563eb",
          color: "#fff",
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          fontWeight: 800,
        }}
      >
        {number}
      </span>
      <div>
        <div style={{ fontWeight: 800, fontSize: 18 }}>{title}</div>
        <div style={{ color: "#64748b", fontSize: 14 }}>{desc}</div>
      </div>
    </div>
  );
}

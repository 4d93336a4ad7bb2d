import { useCallback, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useSpeech } from "../shell/accessibility/SpeechProvider";
import { ADMIN_IDLE_LOCK_MS, APP_VERSION } from "../shell/config";
import { useStoreConnection } from "../shell/storeConnection/StoreConnectionProvider";
import { AdminMenuPanel, useAdminMenu } from "./AdminMenuPanel";
import {
  AccessibilityRows,
  DiscountGroupsSection,
  EmployeeGateRow,
  ForcedOfflineRow,
  ReopenBanner,
  VersionCard,
  card,
} from "./adminSections";
import type { AdminContext } from "./adminSession";
import { MOCK_STORE_KEY } from "./menuStatus";
import { StaffPinModal, configuredBackend } from "./StaffPinModal";
import type { OperatorSession } from "./staffPin";
import { useAdminAutoLock } from "./useAdminAutoLock";

const MANAGER_ROLES = ["owner", "manager"] as const;

export interface AdminScreenProps {
  /** Today's closing while it keeps the store closed; null otherwise. */
  closing: { closedAt: string } | null;
  /** Where the refund screen is, once it exists; without it no refund button is shown. */
  refundPath?: string;
  /** How long the screen stays open without a touch or a key. */
  idleLockMs?: number;
}

function Gate({
  storeName,
  onUnlock,
}: {
  storeName: string | null;
  onUnlock: (s?: OperatorSession) => void;
}) {
  const navigate = useNavigate();
  return (
    <div
      style={{ minHeight: "100vh", background: "#0f172a", padding: 24, boxSizing: "border-box" }}
    >
      <button type="button" onClick={() => navigate(-1)} style={{ fontSize: 18 }}>
        ← 돌아가기
      </button>
      <StaffPinModal
        open
        title="키오스크 관리자 인증"
        description={storeName || "직원을 선택하고 PIN을 입력하세요."}
        allowedRoles={MANAGER_ROLES}
        roleErrorMessage="점주 또는 매니저만 키오스크 관리자 화면을 사용할 수 있습니다."
        onClose={() => navigate(-1)}
        onSuccess={(_name, session) => onUnlock(session)}
      />
    </div>
  );
}

function VoiceWarning() {
  const { isSupported, isVoiceAvailable } = useSpeech();
  if (!isSupported || isVoiceAvailable) return null;
  return (
    <div role="note" style={{ ...card, background: "#fffbeb", border: "2px solid #fcd34d" }}>
      <div style={{ fontWeight: 800 }}>
        <span aria-hidden="true">🔇</span> 이 기기에 한국어 음성이 설치되지 않았습니다
      </div>
      <p style={{ margin: "6px 0 0" }}>
        음성 안내가 한국어로 재생되지 않습니다(엉뚱한 언어로 읽히는 것을 막기 위해 발화를
        건너뜁니다). 윈도우 <strong>설정 → 시간 및 언어 → 언어 및 지역 → 한국어 → 언어 옵션</strong>
        에서
        <strong> 음성(텍스트 음성 변환)</strong> 기능을 설치한 뒤 키오스크를 재시작하세요.
      </p>
    </div>
  );
}

function Summary({ storeName, count }: { storeName: string | null; count: number }) {
  const items: Array<[string, string]> = [
    ["연결 매장", storeName ?? "Mock Store"],
    ["상품 수", `${count}개`],
    ["앱 버전", `v${APP_VERSION}`],
  ];
  return (
    <div style={{ display: "grid", gridTemplateColumns: "repeat(3, 1fr)", gap: 12 }}>
      {items.map(([label, value]) => (
        <div key={label} style={card}>
          <div style={{ color: "#64748b" }}>{label}</div>
          <div style={{ fontWeight: 900, fontSize: 22, marginTop: 4 }}>{value}</div>
        </div>
      ))}
    </div>
  );
}

/**
 * The store manager's screen at "/admin", opened by an owner's or a manager's
 * PIN. Every change that reaches the back end carries the proof of that check;
 * the screen locks itself when the proof expires or nobody has touched it for
 * a while.
 */
export function AdminScreen({
  closing,
  refundPath,
  idleLockMs = ADMIN_IDLE_LOCK_MS,
}: AdminScreenProps) {
  const navigate = useNavigate();
  const { connection, resolvedStoreId, deviceOrderToken } = useStoreConnection();
  const [unlocked, setUnlocked] = useState(false);
  const [proofExpiresAt, setProofExpiresAt] = useState<string | null>(null);
  const [notice, setNotice] = useState("");
  const [error, setError] = useState("");
  const session = useRef<OperatorSession | null>(null);
  const live = useRef({ resolvedStoreId, deviceOrderToken });
  live.current = { resolvedStoreId, deviceOrderToken };

  const context = useCallback(
    (): AdminContext => ({
      client: configuredBackend(),
      storeId: live.current.resolvedStoreId,
      deviceOrderToken: live.current.deviceOrderToken,
      session: session.current,
    }),
    [],
  );
  const menu = useAdminMenu({
    unlocked,
    context,
    storeKey: resolvedStoreId ?? MOCK_STORE_KEY,
    setNotice,
    setError,
  });

  useAdminAutoLock({
    unlocked,
    expiresAt: proofExpiresAt,
    idleMs: idleLockMs,
    lock: () => setUnlocked(false),
  });

  const storeName = connection?.storeName ?? null;
  if (!unlocked) {
    return (
      <Gate
        storeName={storeName}
        onUnlock={(proof) => {
          if (proof) session.current = proof;
          else if (configuredBackend()) return;
          setProofExpiresAt(session.current?.operatorExpiresAt ?? null);
          setNotice("");
          setError("");
          setUnlocked(true);
        }}
      />
    );
  }
  return (
    <div
      style={{
        minHeight: "100vh",
        background: "#f1f5f9",
        padding: 24,
        boxSizing: "border-box",
        display: "flex",
        flexDirection: "column",
        gap: 14,
      }}
    >
      <header style={{ display: "flex", alignItems: "center", gap: 12 }}>
        <div style={{ flex: 1 }}>
          <span
            style={{ background: "#1d4ed8", color: "#fff", borderRadius: 999, padding: "4px 12px" }}
          >
            관리자 모드
          </span>
          <h1 style={{ margin: "8px 0 4px" }}>키오스크 관리창</h1>
          <div style={{ color: "#64748b" }}>품절·미전시 제어, 마감 해제, 버전 정보</div>
        </div>
        {refundPath && (
          <button type="button" onClick={() => navigate(refundPath)}>
            환불 처리
          </button>
        )}
        <button type="button" onClick={() => setUnlocked(false)}>
          잠금
        </button>
        <button type="button" onClick={() => navigate("/menu")}>
          메뉴로 복귀
        </button>
      </header>
      <Summary storeName={storeName} count={menu.rows.length} />
      <VoiceWarning />
      <EmployeeGateRow context={context} />
      <DiscountGroupsSection context={context} />
      <AccessibilityRows />
      <ForcedOfflineRow />
      {closing && (
        <ReopenBanner
          closedAt={closing.closedAt}
          context={context}
          setNotice={setNotice}
          setError={setError}
        />
      )}
      {notice && <p role="status">{notice}</p>}
      {error && (
        <p role="alert" style={{ color: "#dc2626" }}>
          {error}
        </p>
      )}
      <AdminMenuPanel menu={menu} />
      <VersionCard storeId={resolvedStoreId} setNotice={setNotice} />
    </div>
  );
}

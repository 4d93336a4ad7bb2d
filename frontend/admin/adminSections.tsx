import { useEffect, useState, type ReactNode } from "react";
import { useAccessibility } from "../shell/accessibility/AccessibilityProvider";
import { useConnectivity } from "../shell/ConnectivityProvider";
import { APP_VERSION, MANUAL_INSTALL_PAGE_URL } from "../shell/config";
import { openInSystemBrowser } from "../shell/framework";
import { isNativeShell } from "../shell/native";
import { useStoreConnection } from "../shell/storeConnection/StoreConnectionProvider";
import { useHiddenDiscountGroups } from "../shared/hiddenDiscountGroups";
import {
  listActiveDiscountGroups,
  releaseDailyClosing,
  saveEmployeeGate,
  type AdminContext,
  type DiscountGroupRow,
} from "./adminSession";
import { requestManualUpdateCheck } from "./appUpdater";

export const card = {
  background: "#fff",
  borderRadius: 16,
  padding: "18px 20px",
  boxSizing: "border-box" as const,
};

export function Switch({
  on,
  label,
  disabled = false,
  onChange,
}: {
  on: boolean;
  label: string;
  disabled?: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!on)}
      style={{
        minWidth: 72,
        height: 40,
        borderRadius: 999,
        border: "none",
        background: on ? "#16a34a" : "#94a3b8",
        color: "#fff",
        fontWeight: 800,
        opacity: disabled ? 0.5 : 1,
      }}
    >
      {on ? "ON" : "OFF"}
    </button>
  );
}

/**
 * A setting's title and description with its control beside them, or under them
 * when `stacked` (a row of several buttons leaves the text no room beside it).
 */
export function SettingRow({
  title,
  description,
  stacked = false,
  children,
}: {
  title: string;
  description?: ReactNode;
  stacked?: boolean;
  children: ReactNode;
}) {
  const layout = stacked
    ? { flexDirection: "column" as const, alignItems: "stretch", gap: 10 }
    : { alignItems: "center", gap: 16 };
  return (
    <div style={{ ...card, display: "flex", ...layout }}>
      <div style={{ flex: 1 }}>
        <div style={{ fontWeight: 800, fontSize: 18 }}>{title}</div>
        {description && <div style={{ color: "#64748b", marginTop: 4 }}>{description}</div>}
      </div>
      {children}
    </div>
  );
}

const errorLine = (text: string) =>
  text ? (
    <p role="alert" style={{ color: "#dc2626", margin: "6px 0 0" }}>
      {text}
    </p>
  ) : null;

export function EmployeeGateRow({ context }: { context: () => AdminContext }) {
  const { requireEmployeeNumber, refreshRequireEmployeeNumber, resolvedStoreId } =
    useStoreConnection();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const change = async (enabled: boolean) => {
    setBusy(true);
    setError("");
    try {
      const outcome = await saveEmployeeGate(context(), enabled);
      if (outcome.ok) await refreshRequireEmployeeNumber();
      else setError(outcome.error);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div>
      <SwitchRow
        title="사번 입력 사용"
        description="이 매장에서 카드·간편결제 시 관계사 사원 사번 입력을 강제합니다."
        on={requireEmployeeNumber}
        disabled={busy || !resolvedStoreId}
        onChange={(on) => void change(on)}
      />
      {errorLine(error)}
    </div>
  );
}

export function DiscountGroupsSection({ context }: { context: () => AdminContext }) {
  const [groups, setGroups] = useState<DiscountGroupRow[]>([]);
  const [error, setError] = useState("");
  const [loaded, setLoaded] = useState(false);
  const [hidden, setHidden] = useHiddenDiscountGroups();
  useEffect(() => {
    let live = true;
    listActiveDiscountGroups(context()).then(
      (list) => live && (setGroups(list), setLoaded(true)),
      (e: unknown) => live && (setError((e as Error).message), setLoaded(true)),
    );
    return () => {
      live = false;
    };
  }, [context]);
  return (
    <section style={card} aria-label="제휴 할인 수단 노출">
      <div style={{ fontWeight: 800, fontSize: 18 }}>제휴 할인 수단 노출</div>
      <div style={{ color: "#64748b", margin: "4px 0 12px" }}>
        결제 화면에 표시할 제휴 할인(그룹 할인) 버튼을 선택합니다. 이 키오스크에만 적용됩니다.
      </div>
      {errorLine(error)}
      {loaded && !error && groups.length === 0 && (
        <p>이 매장에 노출 중인 제휴 할인 수단이 없습니다.</p>
      )}
      {groups.map((g) => (
        <div
          key={g.id}
          style={{ display: "flex", alignItems: "center", gap: 12, padding: "8px 0" }}
        >
          <span style={{ flex: 1 }}>
            {g.icon_emoji ?? "🏷️"} {g.name}
          </span>
          <Switch
            on={!hidden.includes(g.id)}
            label={`${g.name} 노출`}
            onChange={(on) => setHidden(g.id, !on)}
          />
        </div>
      ))}
    </section>
  );
}

/** A setting with its title, description and ON/OFF switch (labelled by the title). */
export function SwitchRow({
  title,
  description,
  on,
  disabled,
  onChange,
}: {
  title: string;
  description?: ReactNode;
  on: boolean;
  disabled?: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <SettingRow title={title} description={description}>
      <Switch on={on} label={title} disabled={disabled} onChange={onChange} />
    </SettingRow>
  );
}

export function AccessibilityRows() {
  const { isPanelEnabled, togglePanelEnabled, isClickSoundEnabled, toggleClickSoundEnabled } =
    useAccessibility();
  return (
    <>
      <SwitchRow
        title="접근성 패널 표시"
        description="화면 하단에 음성 안내·큰 글씨·고대비·직원 호출 버튼을 보여줍니다. KS X 9211(2026.01.28 시행) 준수를 위해 켜진 상태를 유지하는 것이 권장됩니다."
        on={isPanelEnabled}
        onChange={() => togglePanelEnabled()}
      />
      <SwitchRow
        title="입력 피드백 소리"
        description="버튼·메뉴 선택 시 짧은 비프음을 재생해 청각 피드백을 제공합니다. KS X 9211 원칙 5(다중 감각 피드백) 준수를 위해 켜진 상태를 유지하는 것이 권장됩니다."
        on={isClickSoundEnabled}
        onChange={() => toggleClickSoundEnabled()}
      />
    </>
  );
}

export function ForcedOfflineRow() {
  const { state, isForcedOffline, setForceOffline } = useConnectivity();
  const line = isForcedOffline
    ? "강제 적용 중 — 비회원 모드 + 오프라인 큐 활성"
    : state === "offline"
      ? "Supabase 자연 offline (매니저 감지)"
      : "Supabase 정상 (online)";
  return (
    <SwitchRow
      title="강제 OFFLINE 모드"
      description={line}
      on={isForcedOffline}
      onChange={(on) => setForceOffline(on)}
    />
  );
}

export function ReopenBanner({
  closedAt,
  context,
  setNotice,
  setError,
}: {
  closedAt: string;
  context: () => AdminContext;
  setNotice: (t: string) => void;
  setError: (t: string) => void;
}) {
  const [busy, setBusy] = useState(false);
  const at = new Date(closedAt);
  const reopen = async () => {
    setBusy(true);
    setNotice("");
    setError("");
    try {
      const outcome = await releaseDailyClosing(context());
      if ("mock" in outcome) setNotice("마감이 해제되었습니다. (Mock)");
      else if (outcome.ok) setNotice("마감이 해제되었습니다.");
      else setError(outcome.error);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div role="status" style={{ ...card, background: "#fef2f2", border: "2px solid #fecaca" }}>
      <div style={{ fontWeight: 800, fontSize: 18, color: "#b91c1c" }}>매장 마감 상태</div>
      <div style={{ margin: "6px 0 12px" }}>
        마감 시각:{" "}
        {Number.isNaN(at.getTime()) ? "-" : at.toLocaleString("ko-KR", { timeZone: "Asia/Seoul" })}
      </div>
      <button type="button" disabled={busy} onClick={() => void reopen()}>
        {busy ? "처리 중..." : "마감 해제"}
      </button>
    </div>
  );
}

export function VersionCard({
  storeId,
  setNotice,
}: {
  storeId: string | null;
  setNotice: (t: string) => void;
}) {
  const openInstallPage = async () => {
    if (!isNativeShell()) {
      window.open(MANUAL_INSTALL_PAGE_URL, "_blank", "noopener");
      return;
    }
    try {
      await openInSystemBrowser(MANUAL_INSTALL_PAGE_URL);
    } catch {
      setNotice(
        `설치 페이지를 열 수 없습니다. 브라우저에서 ${MANUAL_INSTALL_PAGE_URL} 로 접속해 주세요.`,
      );
    }
  };
  return (
    <div style={{ ...card, display: "flex", alignItems: "center", gap: 12, flexWrap: "wrap" }}>
      <span>앱 버전</span>
      <strong>v{APP_VERSION}</strong>
      <span aria-hidden="true">|</span>
      <span>매장 ID</span>
      <strong>{storeId ?? "Mock"}</strong>
      <span style={{ flex: 1 }} />
      <button
        type="button"
        onClick={() => {
          requestManualUpdateCheck();
          setNotice("업데이트를 확인하고 있습니다...");
        }}
      >
        업데이트 확인
      </button>
      <button type="button" onClick={() => void openInstallPage()}>
        수동 설치 페이지
      </button>
    </div>
  );
}

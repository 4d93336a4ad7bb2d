// The strip that tells staff and customers that paid orders are waiting in the
// offline queue, and whether the point-of-sale terminal has confirmed them.

import { useEffect, useState } from "react";
import { useConnectivity } from "../shell/ConnectivityProvider";
import { useLanguage } from "../shell/i18n/LanguageProvider";
import { OFFLINE_QUEUE_CHANGED_EVENT } from "./offlineQueue";
import { getOfflineQueueStatus } from "./offlineQueueSync";

export function offlineQueueBannerTexts(
  status: ReturnType<typeof getOfflineQueueStatus>,
  connectivity: string,
  nearlyFullText = "",
): { state: string; queue: string; urgent: boolean; warning?: string } | null {
  if (connectivity === "online" && status.pending === 0) return null;
  // Staff are warned while there is still room, since offline sales stop when the queue is full.
  const warning = status.nearlyFull ? { warning: nearlyFullText } : {};
  let queue = "";
  if (status.pending > 0) {
    queue = `안전 저장 주문 ${status.pending}건`;
    if (status.posUnconfirmed > 0) queue += ` · POS 미확인 ${status.posUnconfirmed}건`;
  }
  const state = status.forcedOffline
    ? "관리자 강제 OFFLINE — 자동 서버 전송이 중지되어 있습니다"
    : connectivity === "offline"
      ? "서버 연결 일시 불통 — 회원·쿠폰 기능이 제한됩니다"
      : "서버 연결 복구 — 저장 주문을 전송 중입니다";
  return {
    state,
    queue,
    urgent: status.posUnconfirmed > 0 || status.forcedOffline || status.nearlyFull,
    ...warning,
  };
}

export function OfflineQueueBanner() {
  const { state: connectivity } = useConnectivity();
  const { t } = useLanguage();
  const [status, setStatus] = useState(getOfflineQueueStatus);
  useEffect(() => {
    const refresh = () => setStatus(getOfflineQueueStatus());
    refresh();
    window.addEventListener(OFFLINE_QUEUE_CHANGED_EVENT, refresh);
    window.addEventListener("storage", refresh);
    return () => {
      window.removeEventListener(OFFLINE_QUEUE_CHANGED_EVENT, refresh);
      window.removeEventListener("storage", refresh);
    };
  }, []);
  const texts = offlineQueueBannerTexts(status, connectivity, t.layout.offlineQueueNearlyFull);
  if (!texts) return null;
  return (
    <div
      role="status"
      aria-live="polite"
      data-testid="offline-queue-banner"
      style={{
        minHeight: 36,
        padding: "6px 12px",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        gap: 8,
        background: texts.urgent ? "#dc2626" : "#f59e0b",
        color: "#fff",
        fontWeight: 700,
        fontSize: 16,
        flexShrink: 0,
        position: "relative",
        zIndex: 50,
      }}
    >
      <span aria-hidden="true">⚠</span>
      <span>{texts.queue ? `${texts.state} · ${texts.queue}` : texts.state}</span>
      {texts.warning ? <span data-testid="offline-queue-nearly-full">{texts.warning}</span> : null}
    </div>
  );
}

import {
  useCallback,
  useEffect,
  useEffectEvent,
  useRef,
  useState,
  type ComponentType,
  type CSSProperties,
  type ReactNode,
} from "react";
import { Navigate, useLocation, useNavigate } from "react-router";
import { useLanguage } from "../shell/i18n/LanguageProvider";
import { orderStatusLabel } from "../shell/i18n";
import { useAccessibility } from "../shell/accessibility/AccessibilityProvider";
import { useSpeech } from "../shell/accessibility/SpeechProvider";
import { useClickSound } from "../shell/accessibility/useClickSound";
import { useStoreConnection } from "../shell/storeConnection/StoreConnectionProvider";
import { useKioskOrder } from "../reconciliation/OrderProvider";
import type {
  CompletePrintHold,
  CompletePrintingProps,
  CompleteRouteState,
} from "../shared/completeRoute";
import { maskPhoneForDisplay } from "../shared/maskPhone";
import { useCart } from "./cartStore";
import { PagerNumberStep } from "./PagerNumberStep";

export const COMPLETE_AUTO_RETURN_SECONDS = 15;

export function readCompleteRouteState(state: unknown): CompleteRouteState | null {
  if (!state || typeof state !== "object") return null;
  const s = state as Record<string, unknown>;
  if (typeof s.orderNumber !== "string" || s.orderNumber.trim() === "") return null;
  return s as unknown as CompleteRouteState;
}

function statusColour(status: string): string {
  if (status === "ready" || status === "completed") return "#16a34a";
  if (status === "preparing") return "#ea580c";
  return "#1e293b";
}

export interface CompleteScreenProps {
  /**
   * The printouts of the visit (order ticket, receipt button), given by the
   * application root; while it prints or shows a print error the countdown holds.
   */
  printing?: ComponentType<CompletePrintingProps>;
}

const NO_HOLD: CompletePrintHold = { printing: false, errorShown: false };

/** The completion screen; without an order to show it goes back to the start. */
export function CompleteScreen({ printing }: CompleteScreenProps) {
  const location = useLocation();
  const route = readCompleteRouteState(location.state);
  if (!route) return <Navigate to="/" replace />;
  return <CompleteContent route={route} Printing={printing} />;
}

function CompleteContent({
  route,
  Printing,
}: {
  route: CompleteRouteState;
  Printing?: ComponentType<CompletePrintingProps>;
}) {
  const navigate = useNavigate();
  const { t } = useLanguage();
  const { scaled } = useAccessibility();
  const { enabled: voiceOn, speak } = useSpeech();
  const sound = useClickSound();
  const { resolvedStoreId, deviceOrderToken } = useStoreConnection();
  const { activeOrder, clearActiveOrder } = useKioskOrder();
  const cart = useCart();

  const [pagerDone, setPagerDone] = useState(false);
  const [pagerNumber, setPagerNumber] = useState<number | null>(null);
  const [seconds, setSeconds] = useState(COMPLETE_AUTO_RETURN_SECONDS);
  const [hold, setHold] = useState(NO_HOLD);
  // The printing part reports a hold in the press that starts the print; the
  // countdown and the home button read it from here, before any render.
  const holdNow = useRef(NO_HOLD);
  const takeHold = useCallback((next: CompletePrintHold) => {
    holdNow.current = next;
    setHold(next);
  }, []);
  const held = hold.printing || hold.errorShown;

  const status = activeOrder?.status ?? "pending";
  const statusLabel = orderStatusLabel(t, status);
  const estimate = activeOrder?.estimatedTime ?? 10;
  const wait = estimate > 0 ? t.complete.waitMinutes(estimate) : t.complete.waitSoon;

  const goHome = () => {
    if (!pagerDone || holdNow.current.printing) return;
    sound.click();
    speak(t.complete.tts.goHome, { interrupt: true });
    cart.clear();
    clearActiveOrder();
    navigate("/");
  };
  const goHomeRef = useRef(goHome);
  goHomeRef.current = goHome;

  // Once, when the content is first shown.
  const greet = useEffectEvent(() => {
    if (!pagerDone) return;
    sound.success();
    if (voiceOn) speak(t.complete.tts.pageEntry(route.orderNumber, wait), { interrupt: true });
  });
  useEffect(() => greet(), [pagerDone]);

  const lastStatus = useRef<string | null>(null);
  const announceStatus = useEffectEvent(() => {
    if (lastStatus.current !== null && lastStatus.current !== status && voiceOn)
      speak(t.complete.tts.statusChanged(statusLabel), { interrupt: true });
    lastStatus.current = status;
  });
  useEffect(() => announceStatus(), [status]);

  useEffect(() => {
    if (!pagerDone || held) return;
    const timer = setInterval(() => {
      if (holdNow.current.printing || holdNow.current.errorShown) return;
      setSeconds((s) => {
        if (s <= 1) {
          clearInterval(timer);
          setTimeout(() => goHomeRef.current(), 0);
          return 0;
        }
        return s - 1;
      });
    }, 1000);
    return () => clearInterval(timer);
  }, [pagerDone, held]);

  const stamp = route.stamp;
  const phone = route.memberPhone ? maskPhoneForDisplay(route.memberPhone) : "";

  return (
    <div
      style={{
        position: "fixed",
        inset: 0,
        overflowY: "auto",
        background: "linear-gradient(180deg, #eff6ff, #f8fafc)",
        color: "#1e293b",
      }}
    >
      {!pagerDone && (
        <PagerNumberStep
          storeId={resolvedStoreId}
          orderId={activeOrder?.id ?? null}
          token={deviceOrderToken}
          onReady={(n) => {
            setPagerNumber(n);
            setSeconds(COMPLETE_AUTO_RETURN_SECONDS);
            setPagerDone(true);
          }}
        />
      )}
      <div
        hidden={!pagerDone}
        data-testid="complete-content"
        style={{ width: "min(90%, 820px)", margin: "80px auto", textAlign: "center" }}
      >
        <div style={{ fontSize: 72 }}>🧾</div>
        <h1 style={{ fontSize: scaled(44), fontWeight: 900, margin: "8px 0" }}>
          {t.complete.title}
        </h1>
        <p style={{ fontSize: scaled(22), color: "#64748b", margin: 0 }}>{t.complete.subtitle}</p>
        {pagerNumber !== null && (
          <p style={{ fontSize: scaled(30), fontWeight: 900, color: "#2563eb" }}>
            진동벨 {pagerNumber}번을 가져가 주세요
          </p>
        )}

        <div style={card}>
          <Row label={t.complete.orderNumber}>
            <span data-testid="order-number" style={{ fontSize: scaled(48), fontWeight: 900 }}>
              {route.orderNumber}
            </span>
          </Row>
          <Row label={t.complete.orderStatus}>
            <span
              data-testid="order-status"
              style={{ fontSize: scaled(26), fontWeight: 800, color: statusColour(status) }}
            >
              {statusLabel}
            </span>
          </Row>
          <Row label={t.complete.estimatedWait}>
            <span data-testid="order-wait" style={{ fontSize: scaled(26), fontWeight: 800 }}>
              {wait}
            </span>
          </Row>
        </div>

        {stamp?.success ? (
          <div style={card} data-testid="stamp-card">
            <h2 style={{ fontSize: scaled(26), margin: "0 0 8px" }}>{t.complete.stampComplete}</h2>
            <p style={{ fontSize: scaled(20), margin: 0 }}>
              {stamp.userName ? `${stamp.userName}님` : ""}
              {phone ? ` · ${phone}` : ""}
            </p>
            {(stamp.added ?? 1) > 0 && (
              <p style={{ fontSize: scaled(20) }}>{t.complete.stampAdded(stamp.added ?? 1)}</p>
            )}
            <p style={{ fontSize: scaled(20) }}>
              {t.complete.stampOwned(stamp.currentCount ?? 0, stamp.targetCount ?? 10)}
            </p>
            <div style={{ height: 14, borderRadius: 7, background: "#e2e8f0", overflow: "hidden" }}>
              <div
                style={{
                  height: "100%",
                  background: "#2563eb",
                  width: `${Math.min(100, ((stamp.currentCount ?? 0) / (stamp.targetCount || 10)) * 100)}%`,
                }}
              />
            </div>
            {stamp.isCompleted && (
              <p style={{ fontSize: scaled(20), fontWeight: 800 }}>{t.complete.stampReward}</p>
            )}
          </div>
        ) : route.memberPhone ? (
          <div style={card} data-testid="stamp-card">
            <h2 style={{ fontSize: scaled(26), margin: "0 0 8px" }}>적립되지 않았어요</h2>
            <p style={{ fontSize: scaled(20), margin: 0 }}>{phone}</p>
            {stamp?.error === "NO_DRINK_OR_NO_MEMBER" ? (
              <p style={{ fontSize: scaled(18) }}>
                스탬프 쿠폰 사용 음료는 스탬프가 적립되지 않아요
              </p>
            ) : (
              <p style={{ fontSize: scaled(18) }}>
                입력하신 번호로 가입된 회원이 없습니다.
                <br />
                앱에서 가입 후 다음 주문부터 적립할 수 있어요.
              </p>
            )}
          </div>
        ) : null}

        {Printing && (
          <Printing
            ready={pagerDone}
            orderNumber={route.orderNumber}
            pagerNumber={pagerNumber}
            route={route}
            cartLines={cart.items}
            cartTotal={cart.totalPrice}
            fallbackPaymentMethod={activeOrder?.paymentMethod ?? null}
            onHoldChange={takeHold}
          />
        )}
        <button
          type="button"
          onClick={goHome}
          disabled={hold.printing}
          style={{
            width: "100%",
            marginTop: 24,
            padding: "26px 0",
            borderRadius: 18,
            border: "none",
            background: "#2563eb",
            color: "#fff",
            fontSize: scaled(30),
            fontWeight: 800,
            opacity: hold.printing ? 0.6 : 1,
          }}
        >
          {t.complete.goHome}
        </button>
        <p data-testid="auto-return" style={{ fontSize: scaled(18), color: "#64748b" }}>
          {t.complete.autoReturn(seconds)}
        </p>
      </div>
    </div>
  );
}

const card: CSSProperties = {
  marginTop: 24,
  background: "#fff",
  borderRadius: 24,
  padding: "24px 28px",
  boxShadow: "0 4px 20px rgba(15,23,42,0.08)",
};

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div
      style={{
        display: "flex",
        justifyContent: "space-between",
        alignItems: "center",
        padding: "10px 0",
      }}
    >
      <span style={{ fontSize: 20, color: "#64748b" }}>{label}</span>
      {children}
    </div>
  );
}

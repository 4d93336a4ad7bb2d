// The card payment dialog of the checkout: one card payment for a fixed
// amount. It never creates an order; its outcomes go to the checkout.

import { useEffect, useEffectEvent, type CSSProperties, type ReactNode } from "react";
import { useAccessibility } from "../../shell/accessibility/AccessibilityProvider";
import { useSpeech } from "../../shell/accessibility/SpeechProvider";
import { useClickSound } from "../../shell/accessibility/useClickSound";
import { useLanguage } from "../../shell/i18n/LanguageProvider";
import { DIMMED_BACKDROP } from "../../shell/layout/dialogStyles";
import { Spinner } from "../../shell/screens/Spinner";
import { CARD_TEXTS } from "./cardTexts";
import { useCardPayment, type CardPaymentInputs, type CardView } from "./useCardPayment";

export type CardPaymentModalProps = CardPaymentInputs;

function useViewSpeech(
  open: boolean,
  view: CardView,
  errorText: string,
  cancelled: boolean,
  amount: number,
) {
  const { t } = useLanguage();
  const { speak } = useSpeech();
  const sound = useClickSound();
  // Spoken on entering a view only.
  const announce = useEffectEvent(() => {
    const say = (text: string) => speak(text, { interrupt: true });
    if (view === "checking") say(t.payProcess.tts.processing);
    else if (view === "insert") say(t.payProcess.tts.insert(t.menu.currency(amount)));
    else if (view === "success") {
      say(t.payProcess.tts.success);
      sound.success();
    } else if (cancelled) say(t.payProcess.tts.cancelled);
    else {
      say(t.payProcess.tts.error(errorText));
      sound.error();
    }
  });
  useEffect(() => {
    if (open) announce();
  }, [open, view]);
}

const symbol: CSSProperties = { fontSize: 64, lineHeight: 1, marginBottom: 16 };

function Heading({ children }: { children: ReactNode }) {
  const { scaled } = useAccessibility();
  return (
    <h2 style={{ margin: "0 0 12px", fontSize: scaled(28), fontWeight: 800, color: "#0f172a" }}>
      {children}
    </h2>
  );
}

function Text({ children, colour = "#475569" }: { children: ReactNode; colour?: string }) {
  const { scaled } = useAccessibility();
  return (
    <p style={{ margin: "4px 0", fontSize: scaled(16), color: colour, whiteSpace: "pre-line" }}>
      {children}
    </p>
  );
}

function InsertView({ amount }: { amount: number }) {
  const { t } = useLanguage();
  const { scaled } = useAccessibility();
  return (
    <>
      <div
        aria-hidden="true"
        style={{ ...symbol, display: "flex", flexDirection: "column", alignItems: "center" }}
      >
        <span>💳</span>
        <span
          style={{ width: 96, height: 8, borderRadius: 4, background: "#334155", marginTop: 8 }}
        />
      </div>
      <Heading>{t.payProcess.insertCard}</Heading>
      <Text>{t.payProcess.insertDesc}</Text>
      <div
        data-testid="card-amount"
        style={{
          margin: "20px auto 0",
          padding: "10px 24px",
          borderRadius: 999,
          background: "#eff6ff",
          color: "#1d4ed8",
          fontWeight: 800,
          fontSize: scaled(22),
          display: "inline-block",
        }}
      >
        {t.menu.currency(amount)}
      </div>
      <div
        role="progressbar"
        aria-label={t.payProcess.processing}
        style={{
          marginTop: 24,
          height: 6,
          borderRadius: 3,
          background: "#e2e8f0",
          overflow: "hidden",
        }}
      >
        <div
          style={{
            width: "40%",
            height: "100%",
            background: "#2563eb",
            animation: "cardProgress 1.6s ease-in-out infinite",
          }}
        />
      </div>
    </>
  );
}

function ErrorView(props: {
  text: string;
  cancelled: boolean;
  locked: boolean;
  onRetry: () => void;
  onCancel: () => void;
}) {
  const { t } = useLanguage();
  const { scaled } = useAccessibility();
  const sound = useClickSound();
  const button = (primary: boolean, label: string, onPress: () => void) => (
    <button
      type="button"
      onClick={() => {
        sound.click();
        onPress();
      }}
      style={{
        flex: 1,
        padding: "16px 0",
        borderRadius: 14,
        border: "none",
        fontWeight: 700,
        fontSize: scaled(primary ? 17 : 16),
        background: primary ? "#2563eb" : "#f1f5f9",
        color: primary ? "#fff" : "#475569",
      }}
    >
      {label}
    </button>
  );
  return (
    <>
      <div aria-hidden="true" style={{ ...symbol, color: "#dc2626" }}>
        ✕
      </div>
      <Heading>{props.cancelled ? t.payProcess.cancelled : t.payProcess.error}</Heading>
      <div role="alert">
        <Text colour="#b91c1c">{props.cancelled ? t.payProcess.cancelledDesc : props.text}</Text>
      </div>
      {!props.locked && (
        <div style={{ display: "flex", gap: 12, marginTop: 28 }}>
          {button(true, t.payProcess.retry, props.onRetry)}
          {button(false, t.payProcess.cancel, props.onCancel)}
        </div>
      )}
    </>
  );
}

export function CardPaymentModal(props: CardPaymentModalProps) {
  const { t } = useLanguage();
  const flow = useCardPayment(props);
  useViewSpeech(props.open, flow.view, flow.errorText, flow.cancelledAtTerminal, props.amount);
  if (!props.open) return null;

  let body: ReactNode;
  if (flow.view === "checking") {
    body = (
      <>
        <div style={{ ...symbol, display: "flex", justifyContent: "center" }}>
          <Spinner color="#2563eb" size={64} />
        </div>
        <Heading>{t.payProcess.processing}</Heading>
        <Text>
          {CARD_TEXTS.preparing}
          {"\n"}
          {CARD_TEXTS.pleaseWait}
        </Text>
      </>
    );
  } else if (flow.view === "insert") {
    body = <InsertView amount={props.amount} />;
  } else if (flow.view === "success") {
    body = (
      <>
        <div aria-hidden="true" style={{ ...symbol, color: "#16a34a" }}>
          ✓
        </div>
        <Heading>{t.payProcess.success}</Heading>
        <Text>{t.payProcess.successDesc}</Text>
      </>
    );
  } else {
    body = (
      <ErrorView
        text={flow.errorText}
        cancelled={flow.cancelledAtTerminal}
        locked={flow.locked}
        onRetry={flow.retry}
        onCancel={props.onCancel}
      />
    );
  }

  return (
    <div style={{ ...DIMMED_BACKDROP, zIndex: 500 }}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label={t.payProcess.insertCard}
        data-testid="card-payment-dialog"
        data-view={flow.view}
        style={{
          width: 480,
          minHeight: 480,
          boxSizing: "border-box",
          padding: "48px 36px",
          borderRadius: 24,
          background: "#fff",
          textAlign: "center",
          display: "flex",
          flexDirection: "column",
          justifyContent: "center",
        }}
      >
        {body}
      </div>
    </div>
  );
}

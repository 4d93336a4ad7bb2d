import { useEffect, useEffectEvent } from "react";
import { useClickSound } from "../../shell/accessibility/useClickSound";
import { useSpeech } from "../../shell/accessibility/SpeechProvider";
import { useLanguage } from "../../shell/i18n/LanguageProvider";
import type { UiStrings } from "../../shell/i18n";
import { cardStyle, overlayStyle } from "../dialogStyles";
import { findSimplePayBrand } from "./simplePayBrands";
import {
  CheckingView,
  ErrorView,
  ProcessingView,
  ScanView,
  SuccessView,
  type BrandShown,
} from "./SimplePayViews";
import { useSimplePay, type SimplePayInput, type SimplePayView } from "./useSimplePay";

export type SimplePayModalProps = SimplePayInput;

function brandShown(key: string, t: UiStrings): BrandShown {
  const brand = findSimplePayBrand(key);
  const names = t.simplePay.brands as Record<string, string>;
  const name = brand && Object.prototype.hasOwnProperty.call(names, key) ? names[key] : null;
  return { key, brand, name: name ?? t.simplePay.fallbackName };
}

function spokenText(
  view: SimplePayView,
  shown: BrandShown,
  amount: number,
  t: UiStrings,
  error: string,
) {
  const s = t.simplePay.tts;
  switch (view) {
    case "scan":
      return s.scan(shown.name, t.menu.currency(amount));
    case "processing":
      if (shown.key === "samsungpay") return s.samsung(shown.name);
      if (shown.key === "applepay") return s.apple(shown.name);
      return t.payProcess.tts.processing;
    case "success":
      return t.payProcess.tts.success;
    case "error":
      return t.payProcess.tts.error(error);
    default:
      return null;
  }
}

/** The checkout's dialog for mobile payment brands: scanned barcodes, or a phone held to the reader. */
export function SimplePayModal(props: SimplePayModalProps) {
  const state = useSimplePay(props);
  const { t } = useLanguage();
  const { speak } = useSpeech();
  const sounds = useClickSound();
  const shown = brandShown(props.brandKey, t);
  const spoken = props.open
    ? spokenText(state.view, shown, props.amount, t, state.errorText)
    : null;

  // Spoken once per view (and per error text), not on every render.
  const announce = useEffectEvent((text: string) => {
    speak(text, { interrupt: true });
    if (state.view === "success") sounds.success();
    if (state.view === "error") sounds.error();
  });
  useEffect(() => {
    if (spoken !== null) announce(spoken);
  }, [spoken]);

  if (!props.open) return null;
  return (
    <div style={overlayStyle}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label={t.simplePay.heading(shown.name)}
        data-testid="simple-pay-dialog"
        data-view={state.view}
        style={{ ...cardStyle, width: 500, minHeight: 520, justifyContent: "center" }}
      >
        {state.view === "scan" ? (
          <ScanView
            shown={shown}
            amount={props.amount}
            buffer={state.capture.buffer || state.preview}
            field={<input {...state.capture.fieldProps} />}
            onCancel={props.onCancel}
          />
        ) : null}
        {state.view === "checking" ? <CheckingView amount={props.amount} /> : null}
        {state.view === "processing" ? (
          <ProcessingView shown={shown} amount={props.amount} />
        ) : null}
        {state.view === "success" ? <SuccessView /> : null}
        {state.view === "error" ? (
          <ErrorView
            text={state.errorText}
            blocked={state.blocked}
            onRetry={state.retry}
            onCancel={props.onCancel}
          />
        ) : null}
      </div>
    </div>
  );
}

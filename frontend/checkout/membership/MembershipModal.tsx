import { useLanguage } from "../../shell/i18n/LanguageProvider";
import { useAccessibility } from "../../shell/accessibility/AccessibilityProvider";
import { ConsentModal } from "../consent/ConsentModal";
import { CloseButton, DialogFrame, WideButton } from "../dialog/DialogFrame";
import { AskStep } from "./AskStep";
import { BarcodeTab } from "./BarcodeTab";
import { confirmablePhone, type MembershipTab } from "./membershipState";
import { PhoneTab } from "./PhoneTab";
import { useMembership } from "./useMembership";

export interface MembershipModalProps {
  open: boolean;
  /** The member's phone number, in the clear: the order carries it for stamps and store credit. */
  onConfirm: (phone: string) => void;
  onSkip: () => void;
}

/**
 * Asks whether the customer wants stamps and identifies the member by phone
 * number or member barcode, registering a new number and collecting missing
 * consents on the way.
 */
export function MembershipModal({ open, onConfirm, onSkip }: MembershipModalProps) {
  const { t } = useLanguage();
  const { scaled } = useAccessibility();
  const m = useMembership(open);
  const { state } = m;
  if (!open) return null;

  const skip = () => {
    m.reset();
    onSkip();
  };
  const phone = confirmablePhone(state);
  const needsConsent = state.tab === "phone" && Boolean(state.member?.needsConsent);
  const confirm = () => {
    if (phone === null) return;
    if (needsConsent) {
      m.openConsent();
      return;
    }
    m.reset();
    onConfirm(phone);
  };

  if (state.step === "ask") {
    return (
      <DialogFrame labelledBy="membership-title" width={820} maxWidth="94%" testId="membership">
        <AskStep onYes={m.start} onNo={skip} />
      </DialogFrame>
    );
  }

  const tab = (key: MembershipTab, label: string) => (
    <button
      type="button"
      aria-pressed={state.tab === key}
      onClick={() => m.selectTab(key)}
      style={{
        flex: 1,
        padding: "16px 0",
        border: "none",
        borderBottom: `4px solid ${state.tab === key ? "#2563eb" : "#e2e8f0"}`,
        background: "none",
        color: state.tab === key ? "#1d4ed8" : "#64748b",
        fontSize: scaled(20),
        fontWeight: 800,
      }}
    >
      {label}
    </button>
  );

  return (
    <>
      <DialogFrame labelledBy="membership-title" width={640} testId="membership">
        <CloseButton onClick={skip} />
        <div style={{ display: "flex", margin: "40px 0 12px" }}>
          {tab("phone", t.stamp.tabPhone)}
          {tab("barcode", t.stamp.tabBarcode)}
        </div>
        {state.tab === "phone" ? (
          <PhoneTab
            state={state}
            onKey={m.phoneKey}
            onName={m.setWalkInName}
            onRegister={m.openConsent}
            scaled={scaled}
          />
        ) : (
          <BarcodeTab state={state} fieldProps={m.fieldProps} scaled={scaled} />
        )}
        <WideButton disabled={phone === null} onClick={confirm} size={scaled(24)}>
          ✓ {needsConsent ? "동의 후 적립" : t.stamp.confirmPay}
        </WideButton>
      </DialogFrame>
      {state.consentOpen && (
        <ConsentModal
          busy={state.registering}
          errorMessage={state.error}
          onSubmit={(answers) => void m.submitConsent(answers)}
          onCancel={m.cancelConsent}
        />
      )}
    </>
  );
}

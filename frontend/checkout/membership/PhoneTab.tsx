import { useLanguage } from "../../shell/i18n/LanguageProvider";
import { maskPhoneForDisplay } from "../../shared/maskPhone";
import { Keypad } from "../dialog/Keypad";
import { phoneKeypadRows } from "../../shared/keypad";
import { MemberCard } from "./MemberCard";
import type { MembershipState } from "./membershipState";
import { isCompletePhone } from "./phoneEntry";
import { WalkInBox } from "./WalkInBox";

export interface PhoneTabProps {
  state: MembershipState;
  onKey: (key: string) => void;
  onName: (name: string) => void;
  onRegister: () => void;
  scaled: (n: number) => number;
}

/** The phone number on the keypad, shown only masked, and what the lookup found. */
export function PhoneTab({ state, onKey, onName, onRegister, scaled }: PhoneTabProps) {
  const { t } = useLanguage();
  const walkIn = state.notFound && !state.member && isCompletePhone(state.entry);
  return (
    <div style={{ textAlign: "center" }}>
      <h3 id="membership-title" style={{ fontSize: scaled(26), margin: "8px 0 4px" }}>
        {t.stamp.phoneTitle}
      </h3>
      <p style={{ fontSize: scaled(17), color: "#475569", margin: 0 }}>{t.stamp.phoneDesc}</p>
      <div
        data-testid="phone-entry"
        style={{ fontSize: scaled(40), fontWeight: 900, letterSpacing: 2, margin: "16px 0 0" }}
      >
        {maskPhoneForDisplay(state.entry)}
      </div>
      <Keypad rows={phoneKeypadRows} onKey={onKey} size={scaled(30)} keyHeight={72} />
      {state.looking && (
        <p style={{ fontSize: scaled(18), color: "#2563eb", margin: "12px 0 0" }}>
          회원 정보 조회 중...
        </p>
      )}
      {state.member && <MemberCard member={state.member} scaled={scaled} />}
      {walkIn && (
        <WalkInBox
          name={state.walkInName}
          error={state.consentOpen ? null : state.error}
          registering={state.registering}
          onName={onName}
          onRegister={onRegister}
          scaled={scaled}
        />
      )}
      <p style={{ fontSize: scaled(15), color: "#64748b", margin: "16px 0 0" }}>
        📱 페르나빅 앱을 다운로드해서 적립된 스탬프를 확인하고 사용하세요!
      </p>
    </div>
  );
}

import { Panel } from "../dialog/DialogFrame";
import { maskPhoneForDisplay } from "../../shared/maskPhone";
import { formatAmount } from "../../shell/i18n/format";
import type { MemberLookupResult } from "./membershipApi";

/** The member found by the phone number, its number masked. */
export function MemberCard({
  member,
  scaled,
}: {
  member: MemberLookupResult;
  scaled: (n: number) => number;
}) {
  return (
    <Panel testId="member-card" tone="info">
      <p style={{ margin: 0, fontSize: scaled(16), fontWeight: 800, color: "#1d4ed8" }}>
        회원 확인 완료
      </p>
      <p style={{ margin: "6px 0", fontSize: scaled(24), fontWeight: 900 }}>
        {member.name || "회원"}님{" "}
        <span style={{ fontSize: scaled(18), color: "#475569" }}>
          {maskPhoneForDisplay(member.phone)}
        </span>
      </p>
      <p style={{ margin: 0, fontSize: scaled(18) }}>
        {`매장 스탬프 ${member.stampCount} / ${member.stampTarget}`}
      </p>
      <p
        style={{ margin: 0, fontSize: scaled(18) }}
      >{`매장 선결제 ${formatAmount(member.prepaidBalance)}원`}</p>
      {member.needsConsent && (
        <p style={{ margin: "10px 0 0", fontSize: scaled(16), color: "#b45309", fontWeight: 700 }}>
          ⚠️ 회원 가입 동의 정보가 누락되어 있습니다. 이번 적립 전에 동의가 한 번 필요해요.
        </p>
      )}
    </Panel>
  );
}

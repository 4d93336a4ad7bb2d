import { Panel, WideButton } from "../dialog/DialogFrame";

export interface WalkInBoxProps {
  name: string;
  error: string | null;
  registering: boolean;
  onName: (name: string) => void;
  onRegister: () => void;
  scaled: (n: number) => number;
}

/** A number the chain does not know yet: offer to register it. */
export function WalkInBox({
  name,
  error,
  registering,
  onName,
  onRegister,
  scaled,
}: WalkInBoxProps) {
  return (
    <Panel testId="walk-in" tone="plain">
      <p style={{ margin: 0, fontSize: scaled(20), fontWeight: 900 }}>처음 입력된 번호입니다</p>
      <p style={{ margin: "4px 0 12px", fontSize: scaled(17), color: "#475569" }}>
        신규 회원으로 등록 후 적립할까요?
      </p>
      <input
        type="text"
        value={name}
        placeholder="회원 이름 (선택)"
        maxLength={30}
        onChange={(e) => onName(e.target.value)}
        style={{
          width: "100%",
          boxSizing: "border-box",
          padding: "14px 16px",
          borderRadius: 12,
          border: "2px solid #e2e8f0",
          fontSize: scaled(20),
        }}
      />
      {error && (
        <p
          role="alert"
          style={{ margin: "10px 0 0", color: "#dc2626", fontSize: scaled(16), fontWeight: 700 }}
        >
          {error}
        </p>
      )}
      <WideButton disabled={registering} onClick={onRegister} size={scaled(20)} color="#0f766e">
        {registering ? "등록 중..." : "약관 동의 후 신규 등록"}
      </WideButton>
    </Panel>
  );
}

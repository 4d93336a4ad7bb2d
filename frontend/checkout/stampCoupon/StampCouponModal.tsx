import { useRef, useState } from "react";
import { useAccessibility } from "../../shell/accessibility/AccessibilityProvider";
import { useStoreConnection } from "../../shell/storeConnection/StoreConnectionProvider";
import type { StampRewardCoupon } from "../../shared/stampRules";
import { backendRpc, connectedStoreId } from "../dialog/backend";
import { CodeField, useFocusOnOpen } from "../dialog/CodeField";
import { ActionButton, ActionRow, CodeDialogFrame, ErrorBox } from "../dialog/DialogFrame";
import { Keypad } from "../dialog/Keypad";
import { applyCodeKey, codeKeypadRows } from "../../shared/keypad";
import { validateStampCoupon } from "./stampCouponCode";

const INTRO = [
  "앱 스탬프 카드의 바코드를 스캐너로 인식하거나, 직접 입력 후 [확인]을 눌러 주세요.",
  "음료 1잔당 쿠폰 1장씩, 여러 장 사용할 수 있어요.",
].join(" ");

export interface StampCouponModalProps {
  open: boolean;
  onClose: () => void;
  onApply: (coupon: StampRewardCoupon) => void;
  /** The user-coupon ids already applied to the order. */
  appliedCouponIds: readonly string[];
  /** The stamp-eligible unit count of the cart, or nothing. */
  maxCount?: number | null;
  onClearAll: () => void;
}

/** Takes a stamp reward coupon, scanned from the app's stamp card or typed. */
export function StampCouponModal(props: StampCouponModalProps) {
  return props.open ? <StampCouponDialog {...props} /> : null;
}

function StampCouponDialog({
  onClose,
  onApply,
  appliedCouponIds,
  maxCount,
  onClearAll,
}: StampCouponModalProps) {
  const { scaled } = useAccessibility();
  const { deviceOrderToken } = useStoreConnection();
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const fieldRef = useRef<HTMLInputElement>(null);
  const running = useRef(false);
  useFocusOnOpen(fieldRef, true);

  const submit = async () => {
    if (running.current || code.trim() === "") return;
    running.current = true;
    setError(null);
    setBusy(true);
    const outcome = await validateStampCoupon(backendRpc, {
      code,
      storeId: connectedStoreId(),
      deviceOrderToken,
      appliedCouponIds,
    });
    running.current = false;
    setBusy(false);
    if ("coupon" in outcome) onApply(outcome.coupon);
    else setError(outcome.error);
  };

  const applied = appliedCouponIds.length;
  return (
    <CodeDialogFrame
      id="stamp-coupon"
      width={640}
      title="스탬프 쿠폰"
      intro={INTRO}
      onClose={onClose}
      busy={() => running.current}
      scaled={scaled}
    >
      {applied > 0 && (
        <div style={{ display: "flex", alignItems: "center", gap: 12, marginTop: 14 }}>
          <span data-testid="stamp-coupon-count" style={{ fontSize: scaled(18), fontWeight: 800 }}>
            {`적용 중 ${applied}장${maxCount != null ? ` / 최대 ${maxCount}장` : ""}`}
          </span>
          <button
            type="button"
            disabled={busy}
            onClick={onClearAll}
            style={{
              padding: "8px 14px",
              borderRadius: 10,
              border: "1px solid #cbd5e1",
              fontSize: scaled(16),
            }}
          >
            모두 해제
          </button>
        </div>
      )}
      <CodeField
        fieldRef={fieldRef}
        value={code}
        onChange={(v) => setCode(v.toUpperCase())}
        onEnter={() => void submit()}
        placeholder="쿠폰 번호 입력 또는 스캔"
        size={scaled(26)}
        testId="stamp-coupon-code"
      />
      <Keypad
        rows={codeKeypadRows}
        disabled={busy}
        onKey={(key) => setCode((c) => applyCodeKey(c, key))}
        size={scaled(26)}
        keyHeight={68}
      />
      <ErrorBox message={error} size={scaled(18)} />
      <ActionRow>
        <ActionButton tone="secondary" onClick={onClose} size={scaled(22)}>
          취소
        </ActionButton>
        <ActionButton
          tone="primary"
          disabled={busy || code.trim() === ""}
          onClick={() => void submit()}
          size={scaled(22)}
        >
          {busy ? "확인 중…" : "확인"}
        </ActionButton>
      </ActionRow>
    </CodeDialogFrame>
  );
}

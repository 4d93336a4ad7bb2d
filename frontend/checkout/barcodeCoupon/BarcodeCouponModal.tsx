import { useRef, useState } from "react";
import { useAccessibility } from "../../shell/accessibility/AccessibilityProvider";
import { useStoreConnection } from "../../shell/storeConnection/StoreConnectionProvider";
import { formatAmount } from "../../shell/i18n/format";
import type { CouponApplyResult } from "../../shared/couponAllocation";
import { backendRpc } from "../dialog/backend";
import { CodeField, useFocusOnOpen } from "../dialog/CodeField";
import { ActionButton, ActionRow, CodeDialogFrame, ErrorBox, Panel } from "../dialog/DialogFrame";
import { Keypad } from "../dialog/Keypad";
import { useSerialScans } from "../dialog/useSerialScans";
import { applyCodeKey, letterKeypadRows } from "../../shared/keypad";
import {
  couponApplyResult,
  isAppliedPreview,
  previewCoupon,
  type CouponPreview,
  type CouponPreviewLine,
} from "./couponPreview";

export interface BarcodeCouponModalProps {
  open: boolean;
  storeId: string | null;
  items: readonly CouponPreviewLine[];
  subtotal: number;
  onApply: (result: CouponApplyResult) => void;
  onClose: () => void;
}

const NOTHING: CouponPreview = { reply: null, source: null, error: null };

/** A campaign barcode or a member coupon, scanned or typed, previewed and handed to the checkout. */
export function BarcodeCouponModal(props: BarcodeCouponModalProps) {
  return props.open ? <BarcodeCouponDialog {...props} /> : null;
}

function BarcodeCouponDialog({
  storeId,
  items,
  subtotal,
  onApply,
  onClose,
}: BarcodeCouponModalProps) {
  const { scaled } = useAccessibility();
  const { deviceOrderToken } = useStoreConnection();
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [preview, setPreview] = useState<CouponPreview>(NOTHING);
  const fieldRef = useRef<HTMLInputElement>(null);
  const running = useRef(false);
  const applied = isAppliedPreview(preview);
  const succeeded = preview.reply !== null && Boolean(preview.reply.ok);
  const succeededRef = useRef(false);
  succeededRef.current = succeeded;
  useFocusOnOpen(fieldRef, true);

  const run = async (raw: string) => {
    const value = raw.trim();
    if (value === "" || running.current) return;
    running.current = true;
    setBusy(true);
    setPreview(NOTHING);
    setPreview(
      await previewCoupon(backendRpc, { code: value, storeId, deviceOrderToken, items, subtotal }),
    );
    running.current = false;
    setBusy(false);
  };

  useSerialScans(true, (scanned) => {
    if (running.current || succeededRef.current) return;
    setCode(scanned.trim().toUpperCase());
    void run(scanned);
  });

  const again = () => {
    setPreview(NOTHING);
    setCode("");
    // The field is enabled again by the next render.
    setTimeout(() => fieldRef.current?.focus(), 0);
  };
  const apply = () => {
    const result = couponApplyResult(code, preview);
    if (result) onApply(result);
  };

  const indices = preview.reply?.eligible_line_indices;
  const discount = Number(preview.reply?.discount_amount ?? 0);
  return (
    <CodeDialogFrame
      id="barcode-coupon"
      width={820}
      title="바코드 쿠폰"
      intro="바코드를 스캐너로 인식하거나, 직접 입력 후 [확인]을 눌러 주세요."
      onClose={onClose}
      busy={() => running.current}
      scaled={scaled}
    >
      <CodeField
        fieldRef={fieldRef}
        value={code}
        onChange={(v) => setCode(v.toUpperCase())}
        onEnter={() => void run(code.toUpperCase())}
        placeholder="바코드 입력"
        disabled={busy || succeeded}
        size={scaled(26)}
        testId="barcode-coupon-code"
      />
      {!succeeded && (
        <Keypad
          rows={letterKeypadRows}
          disabled={busy}
          onKey={(key) => setCode((c) => applyCodeKey(c, key))}
          size={scaled(22)}
          keyHeight={60}
        />
      )}
      <ErrorBox message={preview.error} size={scaled(18)} />
      {succeeded && discount > 0 && (
        <Panel testId="coupon-preview" tone="success">
          <div style={{ fontSize: scaled(20) }}>
            <p style={{ margin: 0, fontWeight: 900 }}>
              {String(preview.reply?.batch_name ?? preview.reply?.coupon_name ?? "")}
            </p>
            <p
              style={{ margin: "6px 0 0" }}
            >{`적용 메뉴 ${Array.isArray(indices) ? indices.length : 0}건`}</p>
            <p
              style={{ margin: "6px 0 0", color: "#15803d", fontWeight: 900 }}
            >{`-${formatAmount(discount)}원`}</p>
          </div>
        </Panel>
      )}
      <ActionRow>
        {succeeded ? (
          <>
            <ActionButton tone="secondary" onClick={again} size={scaled(22)}>
              다른 코드
            </ActionButton>
            <ActionButton tone="primary" disabled={!applied} onClick={apply} size={scaled(22)}>
              적용 →
            </ActionButton>
          </>
        ) : (
          <>
            <ActionButton tone="secondary" onClick={onClose} size={scaled(22)}>
              취소
            </ActionButton>
            <ActionButton
              tone="primary"
              disabled={busy || code.trim() === ""}
              onClick={() => void run(code.toUpperCase())}
              size={scaled(22)}
            >
              {busy ? "확인 중…" : "확인"}
            </ActionButton>
          </>
        )}
      </ActionRow>
    </CodeDialogFrame>
  );
}

import { useRef, useState } from "react";
import { useAccessibility } from "../../shell/accessibility/AccessibilityProvider";
import { useStoreConnection } from "../../shell/storeConnection/StoreConnectionProvider";
import {
  capDiscountGroupEntries,
  sumDiscountGroupEntries,
  type DiscountGroup,
  type DiscountGroupEntry,
  type DiscountGroupResult,
} from "../../shared/discountGroups";
import { backendRpc } from "../dialog/backend";
import { CodeField, useFocusOnOpen } from "../dialog/CodeField";
import {
  ActionButton,
  ActionRow,
  CodeDialogFrame,
  ErrorBox,
  WideButton,
} from "../dialog/DialogFrame";
import { Keypad } from "../dialog/Keypad";
import { GroupEntryList } from "./GroupEntryList";
import {
  applyGroupKey,
  groupFieldValue,
  groupKeypadRows,
  groupResult,
  isBarcodeGroup,
  localRefusal,
  previewGroupCode,
  type GroupLine,
} from "./groupPreview";

export interface DiscountGroupModalProps {
  open: boolean;
  group: DiscountGroup | null;
  storeId: string | null;
  items: readonly GroupLine[];
  subtotal: number;
  /** The entries already applied for this group, to add to or remove from. */
  initialEntries?: readonly DiscountGroupEntry[] | null;
  onApply: (result: DiscountGroupResult) => void;
  onClose: () => void;
}

/** The codes of one discount group's members, previewed one by one and applied together. */
export function DiscountGroupModal(props: DiscountGroupModalProps) {
  return props.open ? <DiscountGroupDialog {...props} /> : null;
}

function DiscountGroupDialog({
  group,
  storeId,
  items,
  subtotal,
  initialEntries,
  onApply,
  onClose,
}: DiscountGroupModalProps) {
  const { scaled } = useAccessibility();
  const { deviceOrderToken } = useStoreConnection();
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [entries, setEntries] = useState<DiscountGroupEntry[]>(() => [...(initialEntries ?? [])]);
  const [eligible, setEligible] = useState<number[]>([]);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const fieldRef = useRef<HTMLInputElement>(null);
  useFocusOnOpen(fieldRef, true);

  const capped = capDiscountGroupEntries(entries, subtotal);
  const total = sumDiscountGroupEntries(capped);
  const quoted = entries.reduce((s, e) => s + e.quotedDiscount, 0);

  const add = async () => {
    const code = text.trim();
    if (!group || !storeId || !deviceOrderToken || code === "" || running.current) return;
    const refusal = localRefusal(entries, code, subtotal);
    if (refusal) {
      setError(refusal);
      return;
    }
    running.current = true;
    setBusy(true);
    setError(null);
    const outcome = await previewGroupCode(backendRpc, {
      group,
      code,
      items,
      subtotal,
      storeId,
      deviceOrderToken,
    });
    running.current = false;
    setBusy(false);
    if ("error" in outcome) {
      setError(outcome.error);
      return;
    }
    setEntries((list) => [...list, outcome.entry]);
    setEligible(outcome.eligibleIndices);
    setText("");
    setTimeout(() => fieldRef.current?.focus(), 30);
  };

  if (!group) return null;
  const barcode = isBarcodeGroup(group);
  const description =
    group.description ||
    (barcode
      ? "바코드를 스캐너로 인식하거나 직접 입력 후 [추가] — 여러 명 합산 가능."
      : "번호를 입력 후 [추가] — 여러 명 합산 가능.");
  return (
    <CodeDialogFrame
      id="discount-group"
      width={720}
      title={
        <>
          {group.icon_image_url ? (
            <img
              src={group.icon_image_url}
              alt=""
              style={{ width: 44, height: 44, borderRadius: 22 }}
            />
          ) : (
            <span>{group.icon_emoji || "🏷️"}</span>
          )}
          {group.name}
        </>
      }
      intro={description}
      onClose={onClose}
      busy={() => running.current}
      scaled={scaled}
    >
      <CodeField
        fieldRef={fieldRef}
        value={text}
        onChange={(v) => setText(groupFieldValue(group, v))}
        onEnter={() => void add()}
        placeholder={barcode ? "바코드 입력 또는 스캔" : "번호 입력"}
        size={scaled(26)}
        testId="discount-group-code"
      />
      <Keypad
        rows={groupKeypadRows(group)}
        onKey={(key) => setText((t) => applyGroupKey(group, t, key))}
        size={scaled(26)}
        keyHeight={64}
      />
      <WideButton
        disabled={busy || text.trim() === ""}
        onClick={() => void add()}
        size={scaled(22)}
        outlined
      >
        {busy ? "확인 중…" : "+ 사번 추가 입력"}
      </WideButton>
      <ErrorBox message={error} size={scaled(18)} />
      {entries.length > 0 && (
        <GroupEntryList
          heldCount={entries.length}
          capped={capped}
          total={total}
          overSubtotal={quoted > subtotal ? subtotal : null}
          onRemove={(code) => {
            setEntries((list) => list.filter((e) => e.code !== code));
            setError(null);
          }}
          onRemoveAll={() => {
            setEntries([]);
            setError(null);
          }}
          scaled={scaled}
        />
      )}
      <ActionRow>
        <ActionButton
          tone="primary"
          disabled={capped.length === 0}
          onClick={() => onApply(groupResult(group.id, capped, eligible))}
          size={scaled(22)}
        >
          {entries.length === 0 ? "코드 추가 후 적용 가능" : `적용 (${entries.length}건)`}
        </ActionButton>
      </ActionRow>
    </CodeDialogFrame>
  );
}

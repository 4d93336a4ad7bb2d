// The discount buttons: stamp coupons, a gift voucher, a coupon, the store's
// discount groups, and the verified employee number.

import type { ReactNode } from "react";
import { useAccessibility } from "../../shell/accessibility/AccessibilityProvider";
import { formatAmount } from "../../shell/i18n/format";
import type { DiscountGroup } from "../../shared/discountGroups";
import { useHiddenDiscountGroups } from "../../shared/hiddenDiscountGroups";
import { choiceStyle, Section } from "./ChoiceSections";
import type { discountActions } from "./actions";
import type { CheckoutController } from "./useCheckout";

type Actions = ReturnType<typeof discountActions>;

function DiscountButton(props: {
  icon: ReactNode;
  label: string;
  applied: boolean;
  usable: boolean;
  title?: string;
  onPress: () => void;
}) {
  const { scaled } = useAccessibility();
  return (
    <button
      type="button"
      title={props.title}
      aria-pressed={props.applied}
      aria-disabled={!props.usable}
      onClick={props.onPress}
      style={{ ...choiceStyle(props.applied, !props.usable), fontSize: scaled(15) }}
    >
      <span style={{ fontSize: 26, lineHeight: 1 }}>{props.icon}</span>
      {props.label}
    </button>
  );
}

function groupIcon(group: DiscountGroup): ReactNode {
  if (group.icon_image_url)
    return (
      <img
        src={group.icon_image_url}
        alt=""
        style={{ width: 36, height: 36, borderRadius: "50%", objectFit: "cover" }}
      />
    );
  return group.icon_emoji || "🏷️";
}

export function DiscountSection({ c, actions }: { c: CheckoutController; actions: Actions }) {
  const { scaled } = useAccessibility();
  const [hidden] = useHiddenDiscountGroups();
  const { amounts, choices } = c;
  const usable = !c.locked && c.online && amounts.lines.length > 0;
  const offline = c.online ? undefined : c.t.payment.offlineCardOnlyNotice;
  const stamps = amounts.stampCoupons.length;
  const full = stamps > 0 && stamps >= amounts.stampUnits;
  const hasCoupon = !!(choices.barcodeCode || choices.memberCouponCode);
  const voucherDiscount = amounts.voucherUsed + amounts.voucherWaiver;
  const applied = choices.group;
  const shownGroups = c.groups.filter((g) => !hidden.includes(g.id) || applied?.groupId === g.id);

  return (
    <Section title={c.t.payment.discountSection}>
      <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr 1fr", gap: 10 }}>
        <DiscountButton
          icon="🦈"
          label={
            stamps > 0 ? `✓ ${stamps}장 -${formatAmount(amounts.stampDiscount)}원` : "스탬프 사용"
          }
          applied={stamps > 0}
          usable={usable}
          title={
            offline ??
            (stamps > 0
              ? full
                ? `스탬프 쿠폰 ${stamps}장 적용 중 — 다시 누르면 취소`
                : `스탬프 쿠폰 ${stamps}장 적용 중 — 눌러서 추가 (최대 ${amounts.stampUnits}장)`
              : undefined)
          }
          onPress={actions.stampPressed}
        />
        <DiscountButton
          icon="🎁"
          label={choices.voucher ? `✓ -${formatAmount(voucherDiscount)}원` : "기프티콘"}
          applied={!!choices.voucher}
          usable={usable}
          title={
            offline ??
            (choices.voucher
              ? `${choices.voucher.couponName} 적용 중 — 다시 누르면 취소`
              : "카카오톡 선물하기 등 기프티콘")
          }
          onPress={actions.voucherPressed}
        />
        <DiscountButton
          icon="📇"
          label={hasCoupon ? `✓ -${formatAmount(amounts.couponDiscount)}원` : "쿠폰 사용"}
          applied={hasCoupon}
          usable={usable}
          title={
            offline ?? (hasCoupon ? `${choices.couponLabel} 적용 중 — 다시 누르면 취소` : undefined)
          }
          onPress={actions.couponPressed}
        />
        {shownGroups.map((g) => {
          const isApplied = applied?.groupId === g.id;
          return (
            <DiscountButton
              key={g.id}
              icon={groupIcon(g)}
              label={
                isApplied
                  ? `✓ -${formatAmount(amounts.groupDiscount)}원 (${amounts.groupEntries.length}건)`
                  : g.name
              }
              applied={isApplied}
              usable={usable}
              title={
                offline ??
                (isApplied
                  ? `${applied?.label} 적용 중 — 다시 눌러 사번 추가/제거`
                  : (g.description ?? undefined))
              }
              onPress={() => actions.groupPressed(g)}
            />
          );
        })}
      </div>
      {c.employeeNo && (
        <p style={{ margin: "10px 0 0", color: "#16a34a", fontWeight: 700, fontSize: scaled(15) }}>
          {`✓ 사번 ${"●".repeat(c.employeeNo.length)} 인증 완료`}
        </p>
      )}
    </Section>
  );
}

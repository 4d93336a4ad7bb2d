// A discount group's codes: how they are typed, previewed at the back end and
// listed with what each still grants today.

import type {
  DiscountGroup,
  DiscountGroupEntry,
  DiscountGroupResult,
} from "../../shared/discountGroups";
import { capDiscountGroupEntries, sumDiscountGroupEntries } from "../../shared/discountGroups";
import { formatAmount } from "../../shell/i18n/format";
import { errorText } from "../../shell/errorText";
import { field, numberField, textField, type Rpc } from "../dialog/backend";
import {
  applyCodeKey,
  applyKeypadKey,
  codeKeypadRows,
  numericKeypadRows,
  type KeypadRows,
} from "../../shared/keypad";

export const DISCOUNT_GROUP_ERROR_MESSAGES: Readonly<Record<string, string>> = {
  GROUP_NOT_FOUND: "존재하지 않는 그룹입니다.",
  GROUP_INACTIVE: "현재 사용할 수 없는 그룹입니다.",
  GROUP_NOT_STARTED: "아직 시작 전인 그룹 할인입니다.",
  GROUP_EXPIRED: "기간이 만료된 그룹 할인입니다.",
  STORE_NOT_ELIGIBLE: "이 매장에서는 사용할 수 없는 그룹 할인입니다.",
  CODE_NOT_FOUND: "등록된 코드를 찾을 수 없습니다.",
  CODE_INACTIVE: "비활성화된 코드입니다.",
  NO_ELIGIBLE_ITEMS: "현재 주문에 적용 가능한 메뉴가 없습니다.",
  DAILY_LIMIT_REACHED: "오늘 사용 가능한 한도를 모두 소진했습니다.",
};

export function groupErrorText(code: unknown): string {
  if (typeof code !== "string" || code === "") return "검증에 실패했습니다.";
  return Object.prototype.hasOwnProperty.call(DISCOUNT_GROUP_ERROR_MESSAGES, code)
    ? DISCOUNT_GROUP_ERROR_MESSAGES[code]
    : code;
}

export const GROUP_TEXTS = {
  duplicate: "이미 추가된 코드입니다.",
  full: "주문금액까지 할인이 모두 적용되었습니다.",
  authorizationRequired: "DISCOUNT_AUTHORIZATION_REQUIRED",
  unexpected: "검증 중 오류가 발생했습니다.",
} as const;

export const isBarcodeGroup = (group: Pick<DiscountGroup, "auth_method">): boolean =>
  group.auth_method === "barcode";

export const groupKeypadRows = (group: DiscountGroup): KeypadRows =>
  isBarcodeGroup(group) ? codeKeypadRows : numericKeypadRows;

/** The field's text after typing: barcodes upper-cased, numbers only their digits. */
export const groupFieldValue = (group: DiscountGroup, typed: string): string =>
  isBarcodeGroup(group) ? typed.toUpperCase() : typed.replace(/\D/g, "");

export const applyGroupKey = (group: DiscountGroup, text: string, key: string): string =>
  isBarcodeGroup(group)
    ? applyCodeKey(text, key)
    : applyKeypadKey(text, key, Number.POSITIVE_INFINITY);

/** Why a code is refused before any call, or null. */
export function localRefusal(
  entries: readonly DiscountGroupEntry[],
  code: string,
  subtotal: number,
): string | null {
  if (entries.some((e) => e.code === code)) return GROUP_TEXTS.duplicate;
  if (sumDiscountGroupEntries(capDiscountGroupEntries(entries, subtotal)) >= subtotal)
    return GROUP_TEXTS.full;
  return null;
}

export interface GroupLine {
  menu_id: string;
  menu_name: string;
  quantity: number;
  total_price: number;
}

export interface GroupPreviewRequest {
  group: DiscountGroup;
  code: string;
  items: readonly GroupLine[];
  subtotal: number;
  storeId: string;
  deviceOrderToken: string;
}

export type GroupPreviewOutcome =
  { entry: DiscountGroupEntry; eligibleIndices: number[] } | { error: string };

export async function previewGroupCode(
  rpc: Rpc,
  req: GroupPreviewRequest,
): Promise<GroupPreviewOutcome> {
  try {
    const { data, error } = await rpc("terminal_preview_discount_group", {
      p_group_id: req.group.id,
      p_code: req.code,
      p_items: req.items,
      p_subtotal: req.subtotal,
      p_store_id: req.storeId,
      p_device_order_token: req.deviceOrderToken,
      p_device_type: "kiosk",
    });
    if (error) return { error: errorText(error, { fallback: GROUP_TEXTS.unexpected }) };
    if (!field(data, "ok")) return { error: groupErrorText(field(data, "error")) };
    const token = textField(data, "authorization_token");
    // The redemption after the order needs the authorisation of its preview.
    if (!token) return { error: GROUP_TEXTS.authorizationRequired };
    const quoted = numberField(data, "discount_amount") ?? 0;
    const indices = field(data, "eligible_line_indices");
    return {
      entry: {
        code: req.code,
        discount: quoted,
        quotedDiscount: quoted,
        label: textField(data, "group_name") ?? req.group.name,
        dailyLimit: numberField(data, "daily_limit"),
        usedToday: numberField(data, "used_today") ?? 0,
        authorizationToken: token,
        authorizationExpiresAt: textField(data, "authorization_expires_at"),
      },
      eligibleIndices: Array.isArray(indices)
        ? indices.filter((n): n is number => typeof n === "number")
        : [],
    };
  } catch (e) {
    return { error: errorText(e, { fallback: GROUP_TEXTS.unexpected }) };
  }
}

/** What is left of a code's daily limit after this order, or null without a limit. */
export function remainingTodayText(entry: DiscountGroupEntry): string | null {
  if (entry.dailyLimit === null) return null;
  const left = Math.max(0, entry.dailyLimit - entry.usedToday - entry.discount);
  return left === 0
    ? "오늘 한도 소진"
    : `오늘 잔여 ${formatAmount(left)}원 / ${formatAmount(entry.dailyLimit)}원`;
}

export function groupResult(
  groupId: string,
  capped: DiscountGroupEntry[],
  eligibleIndices: number[],
): DiscountGroupResult {
  return {
    groupId,
    entries: capped,
    discount: sumDiscountGroupEntries(capped),
    label: capped[0]?.label ?? "",
    eligibleIndices,
  };
}

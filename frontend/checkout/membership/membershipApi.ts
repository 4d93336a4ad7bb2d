// The membership dialog's calls to the hosted back end and how their answers
// read. The customer's phone number goes to the back end as typed (stamps and
// store credit are keyed by it) and is never written to the console.

import { errorText } from "../../shell/errorText";
import { field, numberField, textField, type Rpc } from "../dialog/backend";
import type { ConsentAnswers } from "../consent/consentTerms";
import { isMemberCardNumber } from "./memberBarcode";

export interface MemberLookupResult {
  userId: string;
  name: string;
  phone: string;
  stampCount: number;
  stampTarget: number;
  needsConsent: boolean;
  prepaidBalance: number;
}

/** A member found by a barcode, in the shape of the barcode token's answer. */
export interface MemberBarcodeResult {
  success: boolean;
  member_phone: string | null;
  user_id: string | null;
  card_id: string | null;
  user_name: string | null;
  expires_at: string | null;
}

export interface MemberCall {
  storeId: string | null;
  deviceOrderToken: string | null;
}

export const MEMBERSHIP_TEXTS = {
  consentRequired: "필수 약관에 동의해 주세요.",
  consentFailed: "동의 기록에 실패했습니다.",
  registerFailed: "회원 등록에 실패했습니다.",
  unexpected: "처리 중 오류가 발생했습니다.",
} as const;

export function toMemberLookupResult(data: unknown, askedPhone: string): MemberLookupResult {
  return {
    userId: textField(data, "user_id") ?? "",
    name: textField(data, "name") ?? "",
    phone: textField(data, "phone") ?? askedPhone,
    stampCount: numberField(data, "stamp_count") ?? 0,
    stampTarget: numberField(data, "stamp_target") ?? 10,
    needsConsent: Boolean(field(data, "needs_consent")),
    prepaidBalance: numberField(data, "prepaid_balance") ?? 0,
  };
}

/** The member of a phone number; null when there is none or the lookup failed. */
export async function lookupMember(
  rpc: Rpc,
  phone: string,
  call: MemberCall,
): Promise<MemberLookupResult | null> {
  try {
    const { data, error } = await rpc("kiosk_lookup_member", {
      p_phone: phone,
      p_store_id: call.storeId,
      p_device_order_token: call.deviceOrderToken,
    });
    if (error || !field(data, "found")) return null;
    return toMemberLookupResult(data, phone);
  } catch {
    return null;
  }
}

export interface BarcodeTexts {
  /** The barcode was read but names no valid member. */
  invalid: string;
  /** The check itself failed. */
  failed: string;
}

export type BarcodeVerification = { result: MemberBarcodeResult } | { error: string };

/** A scanned member barcode: a card number by its lookup, anything else as a token. */
export async function verifyMemberBarcode(
  rpc: Rpc,
  value: string,
  call: MemberCall,
  texts: BarcodeTexts,
): Promise<BarcodeVerification> {
  const scope = { p_store_id: call.storeId, p_device_order_token: call.deviceOrderToken };
  try {
    if (isMemberCardNumber(value)) {
      const { data, error } = await rpc("kiosk_lookup_member_by_barcode", {
        p_barcode: value.toUpperCase(),
        ...scope,
      });
      if (error) return { error: texts.failed };
      const phone = textField(data, "phone");
      if (!field(data, "found") || !phone) return { error: texts.invalid };
      return {
        result: {
          success: true,
          member_phone: phone,
          user_id: textField(data, "user_id"),
          card_id: null,
          user_name: textField(data, "name"),
          expires_at: null,
        },
      };
    }
    const { data, error } = await rpc("kiosk_verify_barcode_token", {
      p_token: value.trim(),
      ...scope,
    });
    if (error) return { error: texts.failed };
    if (!field(data, "success") || !textField(data, "member_phone"))
      return { error: texts.invalid };
    return {
      result: {
        success: true,
        member_phone: textField(data, "member_phone"),
        user_id: textField(data, "user_id"),
        card_id: textField(data, "card_id"),
        user_name: textField(data, "user_name"),
        expires_at: textField(data, "expires_at"),
      },
    };
  } catch {
    return { error: texts.failed };
  }
}

/** The text of a refusing reply: its message, else its error code, else the fallback. */
function refusalText(data: unknown, fallback: string): string {
  return textField(data, "message") ?? textField(data, "error") ?? fallback;
}

export interface ConsentSubmission extends MemberCall {
  phone: string;
  answers: ConsentAnswers;
  /** A member was shown who still needs the consents: they are recorded, nobody is registered. */
  existingMember: boolean;
  walkInName: string;
}

/**
 * Records the consents of a shown member, or registers the number as a
 * walk-in member with them. Answers the text to show, or null when done (a
 * number registered meanwhile counts as done). Throws what the call throws.
 */
export async function submitConsents(rpc: Rpc, s: ConsentSubmission): Promise<string | null> {
  const common = {
    p_phone: s.phone,
    p_store_id: s.storeId,
    p_device_order_token: s.deviceOrderToken,
    p_marketing_agreed: s.answers.marketingAgreed,
    p_location_agreed: s.answers.locationAgreed,
  };
  if (s.existingMember) {
    const { data, error } = await rpc("kiosk_record_consent", common);
    if (error) return errorText(error, { fallback: MEMBERSHIP_TEXTS.consentFailed });
    return field(data, "success") ? null : refusalText(data, MEMBERSHIP_TEXTS.consentFailed);
  }
  const { data, error } = await rpc("kiosk_register_walk_in_member", {
    ...common,
    p_name: s.walkInName.trim(),
  });
  if (error) return errorText(error, { fallback: MEMBERSHIP_TEXTS.registerFailed });
  if (field(data, "success") || field(data, "error") === "ALREADY_REGISTERED") return null;
  return refusalText(data, MEMBERSHIP_TEXTS.registerFailed);
}

// Turns an order failure into evidence and customer texts: short, one line, and
// without card, approval or phone numbers (runs of four or more digits).

import { errorText } from "../../shell/errorText";

export function sanitizeFailureText(text: unknown): string {
  return String(text ?? "")
    .replace(/[\x00-\x1f\x7f]/g, " ")
    .replace(/\d{4,}/g, "#")
    .replace(/\s+/g, " ")
    .trim();
}

const failureText = (error: unknown) => errorText(error, { otherwise: "string-unless-nullish" });

const CODE_FORM = /^[A-Za-z][A-Za-z0-9_]{2,63}$/;

/** The leading upper-case code of an error ("MENU_SOLD_OUT" of "MENU_SOLD_OUT: 품절"). */
export function orderFailureCode(error: unknown): string {
  const text = sanitizeFailureText(failureText(error));
  if (text === "") return "UNKNOWN";
  const head = text.split(":")[0].trim();
  return CODE_FORM.test(head) ? head.toUpperCase() : text.slice(0, 64);
}

/** "order_create_failed[_kind]:{code}[:{text}]", at most 128 characters. */
export function orderCreateFailureState(kind: string, error: unknown): string {
  const prefix = kind === "failed" ? "order_create_failed" : `order_create_failed_${kind}`;
  const code = orderFailureCode(error);
  const text = sanitizeFailureText(failureText(error)).slice(0, 80);
  const state = text !== "" && text !== code ? `${prefix}:${code}:${text}` : `${prefix}:${code}`;
  return state.slice(0, 128);
}

export function failureReasonSuffix(error: unknown): string {
  return ` (사유: ${orderFailureCode(error)})`;
}

// What the membership dialog holds between its steps, and how each event
// changes it. Every confirmation, skip and close starts over from "ask".

import type { MemberBarcodeResult, MemberLookupResult } from "./membershipApi";
import { PHONE_PREFIX, applyPhoneKey } from "./phoneEntry";

export type MembershipStep = "ask" | "input";
export type MembershipTab = "phone" | "barcode";

export interface MembershipState {
  step: MembershipStep;
  tab: MembershipTab;
  entry: string;
  member: MemberLookupResult | null;
  notFound: boolean;
  looking: boolean;
  error: string | null;
  walkInName: string;
  consentOpen: boolean;
  registering: boolean;
  barcodeResult: MemberBarcodeResult | null;
  barcodeError: string | null;
  barcodeBusy: boolean;
}

export const INITIAL_MEMBERSHIP: MembershipState = {
  step: "ask",
  tab: "phone",
  entry: PHONE_PREFIX,
  member: null,
  notFound: false,
  looking: false,
  error: null,
  walkInName: "",
  consentOpen: false,
  registering: false,
  barcodeResult: null,
  barcodeError: null,
  barcodeBusy: false,
};

export type MembershipEvent =
  | { type: "reset" }
  | { type: "start" }
  | { type: "tab"; tab: MembershipTab }
  | { type: "phoneKey"; key: string }
  | { type: "lookupStarted" }
  /** The answer for `phone`; dropped when the entry has changed since. */
  | { type: "lookupEnded"; phone: string; member: MemberLookupResult | null }
  | { type: "walkInName"; name: string }
  | { type: "error"; message: string | null }
  | { type: "consentOpen"; open: boolean }
  | { type: "registering"; busy: boolean }
  | { type: "scanKey" }
  | { type: "barcodeStarted" }
  | { type: "barcodeEnded"; result: MemberBarcodeResult | null; error: string | null };

const NO_MEMBER = { member: null, notFound: false, error: null, walkInName: "" } as const;
const NO_BARCODE = { barcodeResult: null, barcodeError: null, barcodeBusy: false } as const;

export function membershipReducer(s: MembershipState, e: MembershipEvent): MembershipState {
  switch (e.type) {
    case "reset":
      return INITIAL_MEMBERSHIP;
    case "start":
      return { ...INITIAL_MEMBERSHIP, step: "input" };
    case "tab":
      return { ...s, tab: e.tab, ...NO_BARCODE };
    case "phoneKey": {
      const entry = applyPhoneKey(s.entry, e.key);
      if (e.key === "C") return { ...s, entry, ...NO_MEMBER };
      return entry === s.entry ? s : { ...s, entry, ...NO_MEMBER };
    }
    case "lookupStarted":
      return { ...s, looking: true };
    case "lookupEnded":
      if (e.phone !== s.entry) return { ...s, looking: false };
      return { ...s, looking: false, member: e.member, notFound: e.member === null };
    case "walkInName":
      return { ...s, walkInName: e.name, error: null };
    case "error":
      return { ...s, error: e.message };
    case "consentOpen":
      return { ...s, consentOpen: e.open };
    case "registering":
      return { ...s, registering: e.busy };
    case "scanKey":
      return s.barcodeResult === null && s.barcodeError === null
        ? s
        : { ...s, barcodeResult: null, barcodeError: null };
    case "barcodeStarted":
      return { ...s, barcodeBusy: true };
    case "barcodeEnded":
      return { ...s, barcodeBusy: false, barcodeResult: e.result, barcodeError: e.error };
  }
}

/** The phone number the dialog may confirm now, or null. */
export function confirmablePhone(s: MembershipState): string | null {
  if (s.step !== "input") return null;
  if (s.tab === "phone") return s.member ? s.member.phone : null;
  return s.barcodeResult?.success ? s.barcodeResult.member_phone || null : null;
}

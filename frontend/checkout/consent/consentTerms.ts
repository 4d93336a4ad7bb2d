// The terms a new stamp member is asked to agree to, in the order shown.

export type ConsentKey = "service" | "privacy" | "marketing";

export interface ConsentTerm {
  key: ConsentKey;
  label: string;
  required: boolean;
  /** The content page that holds the term's text. */
  slug: string;
}

export const CONSENT_TERMS: readonly ConsentTerm[] = [
  { key: "service", label: "서비스 이용약관", required: true, slug: "terms-of-service" },
  { key: "privacy", label: "개인정보 수집·이용", required: true, slug: "privacy-policy" },
  { key: "marketing", label: "마케팅 정보 수신", required: false, slug: "marketing-consent" },
];

/** What the consent dialog hands back. The kiosk never asks for the location. */
export interface ConsentAnswers {
  termsAgreed: boolean;
  privacyAgreed: boolean;
  locationAgreed: boolean;
  marketingAgreed: boolean;
}

export type ConsentTicks = Readonly<Record<ConsentKey, boolean>>;

export const NO_TICKS: ConsentTicks = { service: false, privacy: false, marketing: false };

export const allTicked = (ticks: ConsentTicks): boolean => CONSENT_TERMS.every((t) => ticks[t.key]);

export const requiredTicked = (ticks: ConsentTicks): boolean =>
  CONSENT_TERMS.every((t) => !t.required || ticks[t.key]);

export const toggleTick = (ticks: ConsentTicks, key: ConsentKey): ConsentTicks => ({
  ...ticks,
  [key]: !ticks[key],
});

/** "전체 동의": every row when not all are ticked, none when all are. */
export function toggleAllTicks(ticks: ConsentTicks): ConsentTicks {
  const on = !allTicked(ticks);
  return { service: on, privacy: on, marketing: on };
}

export const answersOf = (ticks: ConsentTicks): ConsentAnswers => ({
  termsAgreed: ticks.service,
  privacyAgreed: ticks.privacy,
  locationAgreed: false,
  marketingAgreed: ticks.marketing,
});

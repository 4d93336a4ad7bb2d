// The approvals the terminal gave in answer to this page's own charges. A
// lookup of the terminal's last transaction answers with whichever sale came
// last: a charge whose answer was lost within seconds of another charge's
// approval of the same amount would otherwise take that approval for its own,
// and one approval would pay for two orders. Only the latest few are kept; a
// restart forgets them, and takes longer than the seconds a lookup reaches back.

import type { PaymentResponse } from "../../shell/commands";

const KEPT = 20;

interface GivenApproval {
  approval: string;
  date: string;
}

const given: GivenApproval[] = [];

const trimmed = (v: unknown) => (typeof v === "string" ? v.trim() : "");

function approvalOf(r: PaymentResponse | null | undefined): GivenApproval | null {
  if (!r || r.success !== true) return null;
  const approval = trimmed(r.approval_no);
  if (approval === "") return null;
  return { approval, date: trimmed(r.transaction_date).replace(/\D/g, "") };
}

const same = (a: GivenApproval, b: GivenApproval) =>
  a.approval === b.approval && (a.date === "" || b.date === "" || a.date === b.date);

/** Keeps a charge's own answer when it carries an approval. */
export function noteChargeAnswer(r: PaymentResponse | null | undefined): void {
  const a = approvalOf(r);
  if (!a || given.some((g) => same(g, a))) return;
  given.push(a);
  if (given.length > KEPT) given.shift();
}

/** Whether this approval was already the answer to one of this page's charges. */
export function answeredAnotherCharge(r: PaymentResponse | null | undefined): boolean {
  const a = approvalOf(r);
  return a !== null && given.some((g) => same(g, a));
}

/** Tests start from a page that has charged nothing. */
export function forgetChargeAnswersForTests(): void {
  given.length = 0;
}

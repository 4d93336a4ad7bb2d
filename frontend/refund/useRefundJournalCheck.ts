// The refund screen's check of the recovery journal: effects found in flight
// are made unclear, and any job left for staff locks new refunds until the
// journal no longer holds one. A journal that cannot be read locks them too.

import { useCallback, useState } from "react";
import type { RefundJournal } from "./refundJournal";
import type { RefundRecoveryJob } from "./refundRecords";

export const JOURNAL_CHECK_TEXT = {
  locked:
    "이전 환불의 단말 결과가 불명확해 신규 환불을 잠갔습니다. 재전송하지 말고 단말 거래내역과 DB를 대조하세요.",
  clear: "미확정 환불 복구 원장이 없습니다. 환불을 진행할 수 있습니다.",
  unreadable: "키오스크 환불 복구 원장이 손상되었거나 읽을 수 없어 환불 기능을 차단했습니다.",
} as const;

export interface RefundMessage {
  kind: "success" | "error";
  text: string;
}

export interface RefundLock {
  locked: boolean;
  /** The recovery numbers of the jobs left for staff; null when the journal cannot be read. */
  recoveryRefs: string[] | null;
}

const manualRefs = (jobs: RefundRecoveryJob[]) =>
  jobs.filter((job) => job.phase === "manual_review").map((job) => job.operationRef);

export function useRefundJournalCheck(
  journal: Pick<RefundJournal, "sweepDispatchingRefundJobs" | "listRefundJobs">,
  show: (message: RefundMessage | null) => void,
) {
  const [lock, setLock] = useState<RefundLock>({ locked: false, recoveryRefs: [] });

  /**
   * The journal check, on opening (quiet when all is clear) and on request;
   * answers whether refunds stay locked.
   */
  const check = useCallback(
    async (onRequest: boolean): Promise<boolean> => {
      let refs: string[];
      try {
        refs = manualRefs(await journal.sweepDispatchingRefundJobs());
      } catch (error) {
        console.error("[Kiosk Refund] journal check failed:", error);
        setLock({ locked: true, recoveryRefs: null });
        show({ kind: "error", text: JOURNAL_CHECK_TEXT.unreadable });
        return true;
      }
      if (refs.length > 0) {
        setLock({ locked: true, recoveryRefs: refs });
        show({ kind: "error", text: JOURNAL_CHECK_TEXT.locked });
        return true;
      }
      setLock({ locked: false, recoveryRefs: [] });
      if (onRequest) show({ kind: "success", text: JOURNAL_CHECK_TEXT.clear });
      return false;
    },
    [journal, show],
  );

  /** After a run staff must reconcile: locked, with the numbers the journal holds now. */
  const lockForReview = useCallback(async () => {
    let refs: string[] | null;
    try {
      refs = manualRefs(await journal.listRefundJobs());
    } catch {
      refs = null;
    }
    setLock({ locked: true, recoveryRefs: refs });
  }, [journal]);

  const unlock = useCallback(() => setLock({ locked: false, recoveryRefs: [] }), []);

  return { lock, check, lockForReview, unlock };
}

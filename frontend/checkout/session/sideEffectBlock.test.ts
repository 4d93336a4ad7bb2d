import { afterEach, describe, expect, it, vi } from "vitest";
import { simplePayCompletion, simplePayExit } from "./directCommits";
import { approvalFor, flush, harness } from "./testing";

afterEach(() => vi.useRealTimers());

describe("a side-effect block", () => {
  it.each([
    [
      "the customer leaves the simple-pay dialog",
      async (h: ReturnType<typeof harness>) => simplePayExit(h.session),
    ],
    [
      "a simple payment completes meanwhile (the warning)",
      async (h: ReturnType<typeof harness>) => {
        const n = h.session.beginDispatch();
        await simplePayCompletion(h.session, approvalFor(4_500), n, 4_500, "easy");
      },
    ],
  ])("stays set when %s, and ends through the deferral's archive", async (_name, act) => {
    vi.useFakeTimers();
    const h = harness();
    // A deferral waits while a commit runs: the block is seen before it ends.
    h.session.flags.commit = true;
    h.session.blockForSideEffects("현금영수증 자동 취소가 실패했습니다 (단말 오류).");
    await act(h);
    expect(h.session.view.sideEffectBlock).not.toBeNull();
    h.session.flags.commit = false;
    await vi.advanceTimersByTimeAsync(600);
    await flush();
    expect(h.session.view.sideEffectBlock).toBeNull();
    expect(h.log.archive.map((e) => e.reason)).toContain("KIOSK_AUTO_DEFERRED_RECONCILIATION");
    expect(h.incidents.map((i) => i.state)).toContain("checkout_deferred_to_hq");
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  isCheckoutStageTimeout,
  withCheckoutStageDeadline,
  withTerminalLookupDeadline,
} from "./stageDeadline";

describe("stage deadlines", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("passes a plain value and an early answer through and leaves no timer behind", async () => {
    await expect(withCheckoutStageDeadline(7, "wal_io")).resolves.toBe(7);
    await expect(
      withCheckoutStageDeadline(Promise.reject("EASYCARD_BUSY: x"), "wal_io"),
    ).rejects.toBe("EASYCARD_BUSY: x");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("waits the deadline a caller gives", async () => {
    let answer!: (v: string) => void;
    const pending = withCheckoutStageDeadline(
      new Promise<string>((r) => (answer = r)),
      "order_commit",
      30_000,
    );
    await vi.advanceTimersByTimeAsync(29_999);
    answer("committed");
    await expect(pending).resolves.toBe("committed");
  });

  it.each([
    [
      (w: Promise<unknown>) => withCheckoutStageDeadline(w, "terminal_preparation"),
      "CHECKOUT_STAGE_TIMEOUT:terminal_preparation",
      true,
    ],
    [(w: Promise<unknown>) => withTerminalLookupDeadline(w), "TERMINAL_LOOKUP_TIMEOUT", false],
  ])(
    "rejects after 10 s with its text (%#) and ignores the late answer",
    async (wrap, message, stage) => {
      let answer!: (v: string) => void;
      const pending = wrap(new Promise((r) => (answer = r)));
      const settled = pending.catch((e: Error) => e);
      await vi.advanceTimersByTimeAsync(10_000);
      answer("late");
      const error = await settled;
      expect((error as Error).message).toBe(message);
      expect(isCheckoutStageTimeout(error)).toBe(stage);
    },
  );
});

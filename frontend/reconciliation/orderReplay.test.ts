import { describe, expect, it } from "vitest";
import {
  decideOrderReplay,
  getOrderRpcReplayDelayMs,
  kstDayEndMs,
  orderReplayFailureText,
} from "./orderReplay";

const MIN = 60_000;
const HOUR = 60 * MIN;
// 2026-03-01 23:30 Korean time (14:30 UTC).
const LATE_EVENING = Date.parse("2026-03-01T14:30:00.000Z");

describe("getOrderRpcReplayDelayMs", () => {
  it.each([
    [1, 1, 36_000],
    [1, 0, 24_000],
    [1, 0.5, 30_000],
    [2, 0.5, 60_000],
    [5, 0.5, 480_000],
    [6, 0.5, 900_000],
    [10, 1, 900_000],
    [10, 0, 720_000],
    [0, 0.5, 30_000],
    [Number.NaN, Number.NaN, 30_000],
    [3.9, 2, 144_000],
  ])("attempt %s with random %s waits %s ms", (n, r, expected) => {
    expect(getOrderRpcReplayDelayMs(n, () => r)).toBe(expected);
  });
});

describe("kstDayEndMs", () => {
  it("answers the next Korean midnight, and the following one at a midnight", () => {
    expect(new Date(kstDayEndMs(LATE_EVENING)).toISOString()).toBe("2026-03-01T15:00:00.000Z");
    const midnight = Date.parse("2026-03-01T15:00:00.000Z");
    expect(new Date(kstDayEndMs(midnight)).toISOString()).toBe("2026-03-02T15:00:00.000Z");
  });
});

describe("decideOrderReplay", () => {
  const queuedAt = new Date(LATE_EVENING).toISOString();
  const base = { failedAttemptCount: 1, queuedAt, random: () => 0.5, nowMs: LATE_EVENING + MIN };
  const cases: [string, Parameters<typeof decideOrderReplay>[0], string | number][] = [
    ["a network failure retries", { ...base, failure: "fetch failed" }, 30_000],
    [
      "a sold-out menu stops at once",
      { ...base, failure: { success: false, error: "MENU_SOLD_OUT" } },
      "PERMANENT_BUSINESS_REJECTION",
    ],
    [
      "a business code in a message stops",
      { ...base, failure: { message: "x", details: "INVALID_TOTAL" } },
      "PERMANENT_BUSINESS_REJECTION",
    ],
    [
      "an already claimed approval stops",
      { ...base, failure: { error: { message: "TERMINAL_TRANSACTION_ALREADY_CLAIMED" } } },
      "ALREADY_CLAIMED",
    ],
    [
      "a permanent code stops",
      { ...base, failure: { code: "22P02", message: "bad uuid" } },
      "PERMANENT_BUSINESS_REJECTION",
    ],
    [
      "a coupon-bound order past Korean midnight stops",
      { ...base, hasCouponBinding: true, failure: "fetch failed", nowMs: LATE_EVENING + 31 * MIN },
      "REPLAY_DEADLINE_EXCEEDED",
    ],
    [
      "an order without coupons goes on after midnight",
      { ...base, failure: "fetch failed", nowMs: LATE_EVENING + 23 * HOUR },
      30_000,
    ],
    [
      "and stops 24 h after it was queued",
      { ...base, failure: "fetch failed", nowMs: LATE_EVENING + 24 * HOUR },
      "REPLAY_DEADLINE_EXCEEDED",
    ],
    [
      "the 24th failure in the first 30 minutes retries",
      { ...base, failedAttemptCount: 24, failure: "fetch failed", nowMs: LATE_EVENING + 29 * MIN },
      900_000,
    ],
    [
      "a 24th failure after 30 minutes stops",
      { ...base, failedAttemptCount: 24, failure: "fetch failed", nowMs: LATE_EVENING + 30 * MIN },
      "REPLAY_ATTEMPTS_EXHAUSTED",
    ],
    [
      "an unreadable queue time never runs out, but attempts do",
      { ...base, queuedAt: "nope", failedAttemptCount: 24, failure: "x" },
      "REPLAY_ATTEMPTS_EXHAUSTED",
    ],
    ["a given delay function wins", { ...base, failure: "x", delayMs: (n) => n * 7 }, 7],
  ];
  it.each(cases)("%s", (_name, input, expected) => {
    const d = decideOrderReplay(input);
    if (typeof expected === "number") expect(d).toEqual({ action: "retry", delayMs: expected });
    else expect(d).toMatchObject({ action: "block", reason: expected });
  });

  it("names what stopped it in the Korean detail", () => {
    const d = decideOrderReplay({ ...base, failure: "MENU_SOLD_OUT" });
    expect(d.action === "block" && d.detail).toBe(
      "서버가 업무 규칙으로 거부했습니다 (MENU_SOLD_OUT). 재시도해도 결과가 바뀌지 않습니다.",
    );
    const codes = decideOrderReplay({
      ...base,
      failure: { code: "P0001", error: { code: "23505" } },
    });
    expect(codes.action === "block" && codes.detail).toBe(
      "서버가 확정 실패로 회신했습니다 (P0001, 23505). 재시도 대상이 아닙니다.",
    );
  });

  it("reads every text of a failure", () => {
    expect(orderReplayFailureText({ message: "a", code: "b", error: { details: "c" } })).toBe(
      "A B C",
    );
    expect(orderReplayFailureText(new Error("boom"))).toBe("BOOM");
  });
});

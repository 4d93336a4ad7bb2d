import { describe, expect, it, vi } from "vitest";
import { applyDiscountGroupRedemptions, REDEMPTION_FAILED_STATE } from "./discountGroupRedemption";

const ORDER = "33333333-3333-4333-8333-333333333333";
const batch = {
  groupId: "g1",
  redemptions: [
    { code: "1001", redeemed_amount: 1_500, authorization_token: "t1" },
    { code: "1002", redeemed_amount: 1_000, authorization_token: "t2" },
  ],
};

function run(replies: unknown[]) {
  const rpc = vi.fn(async () => {
    const next = replies.shift();
    if (next instanceof Error) throw next;
    return next as { data: unknown; error: unknown };
  });
  const wait = vi.fn<(ms: number) => Promise<void>>(async () => undefined);
  const recordIncident = vi.fn(async () => undefined);
  const done = applyDiscountGroupRedemptions(
    { rpc, storeId: "s1", deviceOrderToken: "tok", orderId: ORDER, batch },
    { wait, recordIncident, log: () => undefined },
  );
  return { done, rpc, wait, recordIncident };
}

describe("recording an order's discount-group codes", () => {
  it("sends the batch once when the back end takes it", async () => {
    const { done, rpc, recordIncident } = run([{ data: { success: true }, error: null }]);
    expect(await done).toBe(true);
    expect(rpc).toHaveBeenCalledWith("terminal_apply_discount_group_redemptions", {
      p_group_id: "g1",
      p_order_id: ORDER,
      p_redemptions: batch.redemptions,
      p_store_id: "s1",
      p_device_order_token: "tok",
      p_device_type: "kiosk",
    });
    expect(recordIncident).not.toHaveBeenCalled();
  });

  it("tries again after failures, with growing waits", async () => {
    const { done, rpc, wait } = run([
      { data: null, error: { message: "fetch failed" } },
      new Error("network"),
      { data: { success: true }, error: null },
    ]);
    expect(await done).toBe(true);
    expect(rpc).toHaveBeenCalledTimes(3);
    expect(wait.mock.calls.map(([ms]) => ms)).toEqual([1_000, 3_000]);
  });

  it("after the last try tells head office which order lacks its codes", async () => {
    const refusal = { data: { success: false, error: "AUTHORIZATION_EXPIRED" }, error: null };
    const { done, rpc, recordIncident } = run([refusal, refusal, refusal, refusal]);
    expect(await done).toBe(false);
    expect(rpc).toHaveBeenCalledTimes(4);
    expect(recordIncident).toHaveBeenCalledWith(
      `${REDEMPTION_FAILED_STATE}:AUTHORIZATION_EXPIRED`,
      2_500,
      "discount_group",
      null,
      null,
      "s1",
      { orderId: ORDER },
    );
  });
});

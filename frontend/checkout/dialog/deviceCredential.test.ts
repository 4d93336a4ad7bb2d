import { describe, expect, it, vi } from "vitest";
import { previewCoupon } from "../barcodeCoupon/couponPreview";
import { validateStampCoupon } from "../stampCoupon/stampCouponCode";
import { loadStampCheckoutPolicy } from "../stampPolicy";
import { DialogBackend, failed, ok, type Answer } from "../testing/dialogBackend";

vi.mock("../../shell/backendClient", () => import("../testing/backendClientStandIn"));

const STORE = "6cebf258-e375-44b1-9b23-24cdb796384b";
const TOKEN = "a".repeat(64);
const items = [{ menu_id: "m1", menu_name: "아메리카노", quantity: 2, total_price: 9000 }];

// The four procedures whose hosted contract takes no device credential, each
// from the checkout's own caller: the credentialed form first, then the
// contract's exact arguments.
const callers: Array<{
  name: string;
  call: (fake: DialogBackend) => Promise<unknown>;
  contract: Record<string, unknown>;
  credentialed: Record<string, unknown>;
  reply: unknown;
  outcome: unknown;
}> = [
  {
    name: "terminal_get_stamp_checkout_policy",
    call: (fake) => loadStampCheckoutPolicy(fake.rpc, STORE, TOKEN),
    contract: {},
    credentialed: { p_store_id: STORE, p_device_order_token: TOKEN },
    reply: { eligible_menu_ids: ["m1"] },
    outcome: ["m1"],
  },
  {
    name: "validate_stamp_reward_coupon",
    call: (fake) =>
      validateStampCoupon(fake.rpc, {
        code: "1234-5678",
        storeId: STORE,
        deviceOrderToken: TOKEN,
        appliedCouponIds: [],
      }),
    contract: { p_code: "12345678", p_store_id: STORE },
    credentialed: { p_code: "12345678", p_store_id: STORE, p_device_order_token: TOKEN },
    reply: { success: true, is_stamp_reward: true, user_coupon_id: "c1", discount_value: 0 },
    outcome: { coupon: expect.objectContaining({ userCouponId: "c1" }) },
  },
  {
    name: "preview_barcode_coupon",
    call: (fake) =>
      previewCoupon(fake.rpc, {
        code: "SPRING1",
        storeId: STORE,
        deviceOrderToken: TOKEN,
        items,
        subtotal: 9000,
      }),
    contract: { p_code: "SPRING1", p_store_id: STORE, p_items: items, p_subtotal: 9000 },
    credentialed: {
      p_code: "SPRING1",
      p_store_id: STORE,
      p_items: items,
      p_subtotal: 9000,
      p_device_order_token: TOKEN,
    },
    reply: { ok: true, discount_amount: 500 },
    outcome: expect.objectContaining({ source: "barcode", error: null }),
  },
];

/** A back end that knows only the contract's form: the credentialed one is unknown to it. */
function contractOnly(fake: DialogBackend, code: string, replies: Record<string, unknown>) {
  fake.handler = (name, params): Answer =>
    "p_device_order_token" in params
      ? { data: null, error: { code, message: `Could not find the function public.${name}` } }
      : ok(replies[name]);
}

describe("procedures whose contract takes no device credential", () => {
  describe.each(callers)("$name", ({ name, call, contract, credentialed, reply, outcome }) => {
    it.each(["PGRST202", "42883"])(
      "a back end without the credentialed form (%s) is asked with the contract's arguments",
      async (code) => {
        const fake = new DialogBackend();
        contractOnly(fake, code, { [name]: reply });
        expect(await call(fake)).toEqual(outcome);
        expect(fake.calls).toEqual([
          { name, params: credentialed },
          { name, params: contract },
        ]);
      },
    );

    it.each<[string, Answer]>([
      ["an answer", ok(reply)],
      ["a refused credential", failed("VALID_PAIRED_DEVICE_REQUIRED", "42501")],
      ["another error", failed("timeout", "57014")],
    ])("%s to the credentialed form is final", async (_what, answer) => {
      const fake = new DialogBackend();
      fake.handler = () => answer;
      await call(fake);
      expect(fake.calls).toEqual([{ name, params: credentialed }]);
    });
  });

  it("a member coupon is looked up in the contract's form too", async () => {
    const fake = new DialogBackend();
    contractOnly(fake, "PGRST202", {
      preview_barcode_coupon: { ok: false, error: "BARCODE_NOT_FOUND" },
      preview_user_coupon: { ok: true, discount_amount: 700 },
    });
    const got = await callers[2].call(fake);
    expect(got).toMatchObject({ source: "user_coupon", error: null });
    expect(fake.calls.map((c) => [c.name, "p_device_order_token" in c.params])).toEqual([
      ["preview_barcode_coupon", true],
      ["preview_barcode_coupon", false],
      ["preview_user_coupon", true],
      ["preview_user_coupon", false],
    ]);
    expect(fake.calls[3].params).toEqual(callers[2].contract);
  });
});

import { describe, expect, it } from "vitest";
import { loadStampCheckoutPolicy } from "./stampPolicy";
import { DialogBackend, failed, ok, type Answer } from "./testing/dialogBackend";

describe("stamp checkout policy", () => {
  it.each<[string, Answer | Error, string[] | null]>([
    ["the eligible menus", ok({ eligible_menu_ids: ["m1", 2, "m3"] }), ["m1", "m3"]],
    ["an error answer", failed("VALID_PAIRED_DEVICE_REQUIRED"), null],
    ["an answer that is no object", ok([]), null],
    ["an exception", new Error("offline"), null],
  ])("%s", async (_name, answer, expected) => {
    const fake = new DialogBackend();
    fake.handler = () => {
      if (answer instanceof Error) throw answer;
      return answer;
    };
    expect(await loadStampCheckoutPolicy(fake.rpc, "s1", "tok")).toEqual(expected);
    expect(fake.calls[0]).toEqual({
      name: "terminal_get_stamp_checkout_policy",
      params: { p_store_id: "s1", p_device_order_token: "tok" },
    });
  });
});

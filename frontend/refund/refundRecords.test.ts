import { describe, expect, it } from "vitest";
import { holdsPersonalData, isPersonalKey, isValidRefundJob } from "./refundRecords";
import { cardEffect, cashEffect, job, serverRequest, succeeded } from "./testing/refundFixtures";

describe("personal data", () => {
  it.each([
    ["customerPhone", true],
    ["customer_phone_number", true],
    ["cashReceiptIdentifier", true],
    ["IDENTIFIER", true],
    ["rrn", true],
    ["tax-id", true],
    ["cash_receipt_mobile", true],
    ["cashReceiptBusiness", true],
    ["cashReceiptPurpose", false],
    ["phoneticName", false],
    ["reasonMemo", false],
    ["approvalNo", false],
  ])("the key %s names personal data: %s", (key, personal) => {
    expect(isPersonalKey(key)).toBe(personal);
  });

  it("is found at any depth and in a value that contains itself", () => {
    expect(holdsPersonalData({ a: [{ b: { customerPhone: "010" } }] })).toBe(true);
    expect(holdsPersonalData({ a: [{ b: { c: 1 } }] })).toBe(false);
    const shared = { c: 1 };
    expect(holdsPersonalData({ a: shared, b: shared })).toBe(false);
    const loop: Record<string, unknown> = { a: 1 };
    loop.self = loop;
    expect(holdsPersonalData(loop)).toBe(true);
  });
});

describe("job validity", () => {
  const loop: Record<string, unknown> = {};
  loop.again = loop;
  it.each([
    ["a job as planned", job(), true],
    [
      "a split payment with a cash receipt",
      job({ effects: [cardEffect("d4:split:0"), cashEffect()] }),
      true,
    ],
    ["a job without effects", job({ effects: [] }), true],
    [
      "a customer phone deep in the request",
      job({ serverRequest: serverRequest({ meta: [{ customerPhone: "01012345678" }] }) }),
      false,
    ],
    [
      "an identifier on a cash effect",
      job({
        effects: [
          cashEffect("c", { cash: { ...cashEffect().cash!, identifier: "01012345678" } as never }),
        ],
      }),
      false,
    ],
    ["a request that contains itself", job({ serverRequest: loop }), false],
    ["an id of another order", job({ id: "kiosk:reversal:other" }), false],
    [
      "a recovery number that is not the operation id's end",
      job({ operationRef: "00000000" }),
      false,
    ],
    ["an operation id that is no UUID", job({ operationId: "op-1", operationRef: "op-1" }), false],
    ["a short fingerprint", job({ requestFingerprint: "abc" }), false],
    [
      "two effects with one id",
      job({ effects: [cardEffect("d4:root"), cardEffect("d4:root")] }),
      false,
    ],
    [
      "a success without evidence",
      job({ phase: "terminal_dispatch", effects: [{ ...cardEffect(), state: "succeeded" }] }),
      false,
    ],
    [
      "a card without its transaction date",
      job({
        effects: [cardEffect("d4:root", { card: { ...cardEffect().card!, transactionDate: " " } })],
      }),
      false,
    ],
    [
      "a card effect with cash details",
      job({ effects: [{ ...cardEffect(), cash: cashEffect().cash }] }),
      false,
    ],
    [
      "a cash receipt with an unknown reason",
      job({
        effects: [cashEffect("c", { cash: { ...cashEffect().cash!, reason: "4" as never } })],
      }),
      false,
    ],
    [
      "nothing sent yet but an effect succeeded",
      job({ phase: "local_prepared", effects: [succeeded(cardEffect())] }),
      false,
    ],
    [
      "awaiting the back end with an effect not sent",
      job({ phase: "server_pending", effects: [cardEffect()] }),
      false,
    ],
    [
      "awaiting the back end, all sent",
      job({ phase: "server_pending", effects: [succeeded(cardEffect())] }),
      true,
    ],
    ["an unknown phase", job({ phase: "done" as never }), false],
    ["a time that does not parse", job({ updatedAt: "yesterday" }), false],
  ])("%s: %s", (_what, value, valid) => {
    expect(isValidRefundJob(value)).toBe(valid);
  });
});

import { describe, expect, it } from "vitest";
import {
  canonicalRefundText,
  holdsPersonalData,
  isPersonalKey,
  isValidRefundJob,
  refundRequestFingerprint,
} from "./refundRecords";
import { cardEffect, cashEffect, job, serverRequest, succeeded } from "./testing/refundFixtures";

describe("refund request fingerprint", () => {
  it("is SHA-256 of the canonical text without the volatile keys, at every depth", async () => {
    const request = {
      orderId: "o",
      mode: "refund",
      b: { z: 1, a: [{ y: 2, x: 1, operatorToken: "t" }] },
      processedBy: "A",
      phase: "prepare",
      deviceId: "d",
      gone: undefined,
    };
    // SHA-256 of '{"b":{"a":[{"x":1,"y":2}],"z":1},"mode":"refund","orderId":"o"}', as the back end computes it.
    expect(await refundRequestFingerprint(request)).toBe(
      "462c489de0b3beb0d53c27053c02f7e288471e2dd414d4e251deb13bc69273c0",
    );
  });

  it.each([
    ["another processedBy", { processedBy: "김민준" }, true],
    ["another operatorToken", { operatorToken: "f".repeat(64) }, true],
    ["another deviceOrderToken and deviceId", { deviceOrderToken: "x", deviceId: "y" }, true],
    ["another reasonMemo", { reasonMemo: "파손 확인" }, false],
    ["another staffId", { staffId: "58fab170-c9fd-408c-a168-0866bfef494e" }, false],
  ])("a request with %s is the same request: %s", async (_what, change, same) => {
    const base = await refundRequestFingerprint(serverRequest());
    const other = await refundRequestFingerprint(serverRequest(change));
    expect(other === base).toBe(same);
    expect(other).toMatch(/^[0-9a-f]{64}$/);
  });

  it("does not depend on the order of keys; keys sort by code unit, not by language", () => {
    expect(canonicalRefundText({ b: 1, a: { d: 2, c: 3 } })).toBe(
      canonicalRefundText({ a: { c: 3, d: 2 }, b: 1 }),
    );
    expect(canonicalRefundText({ b: 1, B: 2, a: 3 })).toBe('{"B":2,"a":3,"b":1}');
  });
});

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

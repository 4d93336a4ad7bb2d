import { describe, expect, it } from "vitest";
import { codeUnitOrderedJson, refundRequestFingerprint } from "./wireJson";
import { serverRequest } from "./testing/refundFixtures";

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
    expect(codeUnitOrderedJson({ b: 1, a: { d: 2, c: 3 } })).toBe(
      codeUnitOrderedJson({ a: { c: 3, d: 2 }, b: 1 }),
    );
    expect(codeUnitOrderedJson({ b: 1, B: 2, a: 3 })).toBe('{"B":2,"a":3,"b":1}');
  });
});

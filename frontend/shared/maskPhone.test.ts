import { describe, expect, it } from "vitest";
import { maskPhoneForDisplay } from "./maskPhone";

describe("maskPhoneForDisplay", () => {
  it.each([
    [null, ""],
    ["010", "010"],
    ["0101", "010-*"],
    ["01012", "010-**"],
    ["010123", "010-*23"],
    ["0101234", "010-**34"],
    ["01012345", "010-***-45"],
    ["010-1234-5678", "010-****-**78"],
    ["0101234567890", "010-****-****90"],
  ])("%s → %s", (phone, masked) => {
    expect(maskPhoneForDisplay(phone)).toBe(masked);
  });
});

import { describe, expect, it } from "vitest";
import { maskCashReceiptIdentifier, normalizeCashReceiptIdentifier } from "./cashReceiptIdentifier";

describe("maskCashReceiptIdentifier", () => {
  it.each([
    // Every length of a plain identifier, from nothing to past a mobile number.
    ["", null],
    ["1", "****"],
    ["12", "****"],
    ["123", "****"],
    ["1234", "****"],
    ["12345", "******45"],
    ["123456", "******56"],
    ["1234567", "******67"],
    ["12345678", "******78"],
    ["123456789", "******89"],
    ["1112233333", "111-**-*****"],
    ["01012345678", "010-****-****"],
    ["010123456789", "******89"],
    ["0101234567890", "******90"],
    // Written with separators, or not a text.
    ["010-1234-5678", "010-****-****"],
    ["111-22-33333", "111-**-*****"],
    [" 010 1234 5678 ", "010-****-****"],
    ["   ", null],
    [null, null],
    [1012345678, null],
    // Masked before: the visible digits decide, a mobile number by its 01 start.
    ["010****5678", "010-****-****"],
    ["010-xxxx-5678", "010-****-****"],
    ["011*", "011-****-****"],
    ["01X", "******01"],
    ["111-**-*****", "111-**-*****"],
    ["*****6789", "678-**-*****"],
    ["XX45", "******45"],
    ["*5", "****"],
    ["****", "****"],
  ])("%j gives %s", (text, masked) => {
    expect(maskCashReceiptIdentifier(text)).toBe(masked);
  });
});

describe("normalizeCashReceiptIdentifier", () => {
  it.each([
    ["010-1234-5678", "01012345678"],
    [" 010 1234 5678\n", "01012345678"],
    ["111-22-33333", "1112233333"],
    ["0101234567", "0101234567"],
    ["123456789", null],
    ["010123456789", null],
    ["010****5678", null],
    ["010-XXXX-5678", null],
    ["０１０１２３４５６７８", null],
    ["010.1234.5678", null],
    ["", null],
    [undefined, null],
    [1012345678, null],
  ])("%s gives %s", (text, digits) => {
    expect(normalizeCashReceiptIdentifier(text)).toBe(digits);
  });
});

import { afterEach, describe, expect, it, vi } from "vitest";
import {
  BILL_DATE_KEY,
  BILL_SEQ_KEY,
  TERMINAL_NO_KEY,
  forgetIssuedBillNumbers,
  getTerminalNo,
  localBillDate,
  nextBillSeq,
} from "./receiptNumbers";

afterEach(() => {
  forgetIssuedBillNumbers();
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("getTerminalNo", () => {
  it.each([
    [null, "K1"],
    ["", "K1"],
    ["   ", "K1"],
    [" K12345 ", "K123"],
    ["K2", "K2"],
    ["키오스크12", "키오스크"],
  ])("reads %j as %j", (stored, expected) => {
    if (stored !== null) localStorage.setItem(TERMINAL_NO_KEY, stored);
    expect(getTerminalNo()).toBe(expected);
  });
});

describe("nextBillSeq", () => {
  const at = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min);

  it("counts per local day and starts again at 1 after midnight", () => {
    expect(nextBillSeq(at(2025, 3, 15, 9))).toBe("000001");
    expect(nextBillSeq(at(2025, 3, 15, 23, 59))).toBe("000002");
    expect(localStorage.getItem(BILL_DATE_KEY)).toBe("2025-03-15");
    expect(localStorage.getItem(BILL_SEQ_KEY)).toBe("2");
    expect(nextBillSeq(at(2025, 3, 16, 0, 0))).toBe("000001");
    expect(localStorage.getItem(BILL_DATE_KEY)).toBe("2025-03-16");
    expect(nextBillSeq(at(2025, 3, 16, 0, 1))).toBe("000002");
  });

  it.each([
    ["41", "000042"],
    ["999999", "1000000"],
    [" 7 ", "000008"],
    ["abc", "000001"],
    ["12abc", "000001"],
    ["-5", "000001"],
    ["1e3", "000001"],
    ["", "000001"],
    ["99999999999999999999", "000001"],
  ])("goes on from a stored counter %j with %j", (stored, expected) => {
    localStorage.setItem(BILL_DATE_KEY, "2025-03-15");
    localStorage.setItem(BILL_SEQ_KEY, stored);
    expect(nextBillSeq(at(2025, 3, 15))).toBe(expected);
  });

  it("never repeats a number while storage cannot be written", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    const day = [9, 10, 11].map((h) => nextBillSeq(at(2025, 3, 15, h)));
    expect(day).toEqual(["000001", "000002", "000003"]);
    expect(nextBillSeq(at(2025, 3, 16))).toBe("000001");
  });

  it("never goes below the last number issued when storage reads back less", () => {
    localStorage.setItem(BILL_DATE_KEY, "2025-03-15");
    localStorage.setItem(BILL_SEQ_KEY, "41");
    expect(nextBillSeq(at(2025, 3, 15))).toBe("000042");
    // Another writer, or a storage restored from an older copy.
    localStorage.setItem(BILL_SEQ_KEY, "3");
    expect(nextBillSeq(at(2025, 3, 15))).toBe("000043");
  });

  it("writes the date with four-digit year and two-digit month and day", () => {
    expect(localBillDate(at(2025, 1, 5))).toBe("2025-01-05");
  });
});

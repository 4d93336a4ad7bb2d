import { describe, expect, it } from "vitest";
import {
  appendScannerKey,
  describeScannerTrace,
  describeSimplePayBarcodeShape,
  getCompletedScannerValue,
  isDuplicateScannerValue,
  scannerCharFromKeyEvent,
  traceScannerKey,
  type ScanTrace,
  type ScannerKey,
} from "./scanner";

// Scanner times are epoch milliseconds; the cases count from this moment.
const T0 = 1_700_000_000_000;

describe("scannerCharFromKeyEvent", () => {
  it.each<[string, ScannerKey, string | null]>([
    // Korean input mode: the key value is the Hangul letter, or "Process" while composing.
    ["KeyA in Korean mode", { key: "ㅁ", code: "KeyA" }, "a"],
    ["KeyA in Korean mode with Shift", { key: "ㅁ", code: "KeyA", shiftKey: true }, "A"],
    ["KeyA in Korean mode with Caps Lock", { key: "ㅁ", code: "KeyA", capsLock: true }, "A"],
    [
      "KeyA with Shift and Caps Lock",
      { key: "ㅁ", code: "KeyA", shiftKey: true, capsLock: true },
      "a",
    ],
    ["KeyQ while the input method composes", { key: "Process", code: "KeyQ" }, "q"],
    ["Digit1 in Korean mode", { key: "1", code: "Digit1" }, "1"],
    ["Digit1 with Shift", { key: "!", code: "Digit1", shiftKey: true }, "!"],
    ["Numpad7", { key: "7", code: "Numpad7" }, "7"],
    ["Minus with Shift", { key: "_", code: "Minus", shiftKey: true }, "_"],
    ["the blank", { key: " ", code: "Space" }, " "],
    ["a key without code", { key: "z" }, "z"],
    ["tilde, the last printable", { key: "~", code: "Backquote", shiftKey: true }, "~"],
    ["Enter", { key: "Enter", code: "Enter" }, null],
    ["Tab", { key: "Tab", code: "Tab" }, null],
    ["an arrow", { key: "ArrowLeft", code: "ArrowLeft" }, null],
    ["a function key", { key: "F5", code: "F5" }, null],
    ["a Hangul syllable", { key: "한", code: "" }, null],
    ["a Hangul letter on a key without code", { key: "ㅎ", code: "Unidentified" }, null],
    ["HangulMode", { key: "HangulMode", code: "Lang1" }, null],
    ["a control character", { key: "\u0007" }, null],
    ["DEL", { key: "\u007f" }, null],
    ["a lower-case code is no key code", { key: "ㅁ", code: "Keya" }, null],
  ])("%s", (_what, event, expected) => {
    expect(scannerCharFromKeyEvent(event)).toBe(expected);
  });
});

describe("appendScannerKey", () => {
  it.each([
    ["a key right after the last", "AB", T0 + 50, T0, "ABC"],
    ["a key exactly at the time-out", "AB", T0 + 120, T0, "ABC"],
    ["a key after the time-out", "AB", T0 + 121, T0, "C"],
    ["the first key ever", "AB", 50, 0, "C"],
  ])("%s", (_what, buffer, now, lastKeyAt, expected) => {
    expect(appendScannerKey({ buffer, key: "C", now, lastKeyAt })).toBe(expected);
  });

  it("takes another time-out", () => {
    expect(
      appendScannerKey({ buffer: "A", key: "B", now: T0 + 200, lastKeyAt: T0, timeoutMs: 300 }),
    ).toBe("AB");
  });
});

describe("getCompletedScannerValue", () => {
  const memberCard = (v: string) => /^PNV\d{10}$/i.test(v);
  it.each([
    ["a trimmed code", { buffer: "  8801234 " }, "8801234"],
    ["three blanks", { buffer: "   " }, null],
    ["nothing", { buffer: "" }, null],
    ["a code shorter than asked", { buffer: "1234", minLength: 5 }, null],
    ["a code as long as asked", { buffer: "12345", minLength: 5 }, "12345"],
    ["a valid member card", { buffer: "pnv0123456789", validate: memberCard }, "pnv0123456789"],
    ["an invalid one", { buffer: "PNV123", validate: memberCard }, null],
  ])("%s", (_what, args, expected) => {
    expect(getCompletedScannerValue(args)).toBe(expected);
  });
});

describe("isDuplicateScannerValue", () => {
  it.each([
    ["the same code at 399 ms", "CODE", T0 + 399, true],
    ["the same code at 400 ms", "CODE", T0 + 400, false],
    ["the same code at once", "CODE", T0, true],
    ["another code at 10 ms", "OTHER", T0 + 10, false],
  ])("%s", (_what, nextValue, now, expected) => {
    expect(
      isDuplicateScannerValue({ lastProcessedValue: "CODE", nextValue, lastProcessedAt: T0, now }),
    ).toBe(expected);
  });

  it("is never a duplicate without a processed code", () => {
    for (const lastProcessedValue of [null, undefined, ""])
      expect(
        isDuplicateScannerValue({
          lastProcessedValue,
          nextValue: "",
          lastProcessedAt: T0,
          now: T0,
        }),
      ).toBe(false);
  });

  it("reads the clock when no time is given", () => {
    const at = Date.now();
    expect(
      isDuplicateScannerValue({ lastProcessedValue: "A", nextValue: "A", lastProcessedAt: at }),
    ).toBe(true);
  });
});

/** Feeds keys at the given offsets through the trace and buffer rules, as a dialog does. */
function typeAt(offsets: number[], chars = "abcdefghijklmnopqrstuvwxyz") {
  let buffer = "";
  let lastKeyAt = 0;
  let trace: ScanTrace | null = null;
  offsets.forEach((offset, i) => {
    const now = T0 + offset;
    trace = traceScannerKey(trace, { bufferBefore: buffer, now, lastKeyAt });
    buffer = appendScannerKey({ buffer, key: chars[i], now, lastKeyAt });
    lastKeyAt = now;
  });
  return { buffer, trace: trace as ScanTrace | null };
}

describe("scan traces", () => {
  it("restarts on a gap above the time-out and records the characters it dropped", () => {
    const { buffer, trace } = typeAt([0, 50, 180]);
    expect(buffer).toBe("c");
    expect(trace).toEqual({
      keys: 1,
      firstKeyAt: T0 + 180,
      lastKeyAt: T0 + 180,
      dropped: 2,
      dropGapMs: 130,
      finalized: false,
    });
    expect(describeScannerTrace("idle", trace)).toBe("scan=idle,k1,t0,drop2@130");
  });

  it.each([
    ["a gap of 1,300 ms", [0, 50, 1350], 0],
    ["a gap of exactly 1,000 ms", [0, 50, 1050], 2],
    ["a gap just above 1,000 ms", [0, 50, 1051], 0],
  ])("records a split only within 1,000 ms of the last key: %s", (_what, offsets, dropped) => {
    expect(typeAt(offsets).trace?.dropped).toBe(dropped);
  });

  it("describes a 10-character scan typed over 90 ms", () => {
    const { buffer, trace } = typeAt([0, 10, 20, 30, 40, 50, 60, 70, 80, 90]);
    expect(buffer).toBe("abcdefghij");
    expect(describeScannerTrace("enter", trace)).toBe("scan=enter,k10,t90");
  });

  it("starts a new trace after a finished scan, dropping nothing", () => {
    const finished: ScanTrace = {
      keys: 3,
      firstKeyAt: T0,
      lastKeyAt: T0 + 20,
      dropped: 0,
      dropGapMs: 0,
      finalized: true,
    };
    const next = traceScannerKey(finished, {
      bufferBefore: "abc",
      now: T0 + 40,
      lastKeyAt: T0 + 20,
    });
    expect(next).toMatchObject({ keys: 1, firstKeyAt: T0 + 40, dropped: 0, dropGapMs: 0 });
  });

  it("describes a scan without a trace by its reason", () => {
    expect(describeScannerTrace("serial", null)).toBe("scan=serial");
    const odd: ScanTrace = {
      keys: 2,
      firstKeyAt: T0 + 5,
      lastKeyAt: T0,
      dropped: 0,
      dropGapMs: 0,
      finalized: true,
    };
    expect(describeScannerTrace("enter", odd)).toBe("scan=enter,k2,t0");
  });
});

describe("describeSimplePayBarcodeShape", () => {
  it.each([
    ["AB12-x", "len=6 chars=digit,upper,lower,symbol"],
    ["", "len=0 chars=none"],
    ["123456789012345678", "len=18 chars=digit"],
    ["12 34", "len=5 chars=digit,space"],
    ["12\t34", "len=5 chars=digit,space,control"],
    ["코드12", "len=4 chars=digit,non_ascii"],
    ["😀", "len=2 chars=non_ascii"],
    ["a\u007f", "len=2 chars=lower,control"],
    ["@[`{~:/", "len=7 chars=symbol"],
  ])("%j is %s", (code, shape) => {
    expect(describeSimplePayBarcodeShape(code)).toBe(shape);
  });
});

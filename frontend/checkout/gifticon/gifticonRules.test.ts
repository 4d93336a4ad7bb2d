import { describe, expect, it } from "vitest";
import {
  applyAmountKey,
  brokerAmount,
  describeGifticonResult,
  gifticonStatusBadge,
  isAcceptedGifticonNumber,
  isVoucherLikeCode,
  maxUsableAmount,
  normalizeGifticonNumber,
} from "./gifticonRules";

describe("voucher numbers", () => {
  it.each([
    // typed, normalised, accepted, offered to the look-up from the simple-pay dialog
    [" 7512-3456 7890 ", "751234567890", true, true],
    ["851234567890", "851234567890", true, true],
    ["8012-3456-7890-1234", "8012345678901234", true, true],
    ["997123456789", "997123456789", true, false],
    ["423123456789", "423123456789", true, false],
    ["424123456789", "424123456789", true, false],
    ["424123456789012345", "424123456789012345", true, false],
    ["1301234567890123", "1301234567890123", true, false],
    // 99 but not 997, a prefix of the wrong length, letters, one digit short or long
    ["991234567890", "991234567890", false, false],
    ["7512345678901234", "7512345678901234", false, false],
    ["75123456789a", "75123456789A", false, false],
    ["75123456789", "75123456789", false, false],
    ["7512345678901", "7512345678901", false, false],
    ["130123456789012", "130123456789012", false, false],
    ["", "", false, false],
  ])("%j", (typed, normalised, accepted, voucherLike) => {
    const num = normalizeGifticonNumber(typed);
    expect(num).toBe(normalised);
    expect(isAcceptedGifticonNumber(num)).toBe(accepted);
    expect(isVoucherLikeCode(num)).toBe(voucherLike);
  });
});

describe("the broker's answers", () => {
  it.each([
    ["8005", "무시", "이미 사용된 쿠폰입니다."],
    ["0000", undefined, "정상 처리"],
    ["7777", "특별 오류", "특별 오류 (7777)"],
    ["7777", "", "오류 (7777)"],
    [undefined, "서버 점검", "서버 점검"],
    [null, undefined, "쿠폰 인증 실패"],
  ])("code %j with text %j reads %j", (code, text, want) => {
    expect(describeGifticonResult(code, text)).toBe(want);
  });

  it.each([
    ["0000", "N", "사용 가능", "#16a34a"],
    ["0000", "Y", "이미 사용됨", "#c92a2a"],
    ["0000", undefined, "오류 (0000)", "#c92a2a"],
    ["8001", "N", "존재하지 않는 쿠폰", "#c92a2a"],
    ["8099", undefined, "쿠폰 타입 불일치", "#c92a2a"],
    ["9981", undefined, "데이터 형식 오류", "#c92a2a"],
    ["9999", undefined, "오류 (9999)", "#c92a2a"],
    [undefined, undefined, "오류 (?)", "#c92a2a"],
  ])("status of %j / %j is %j", (code, useYn, label, colour) => {
    const badge = gifticonStatusBadge(code, useYn);
    expect(badge.label).toBe(label);
    expect(badge.colours.color).toBe(colour);
  });

  it.each([
    ["4,500", 4500],
    [4500, 4500],
    ["0", null],
    ["", null],
    [undefined, null],
    ["abc", null],
  ])("price %j is %j", (value, want) => expect(brokerAmount(value)).toBe(want));
});

describe("the amount of an amount voucher", () => {
  it.each([
    [20_000, 8_500.7, 8_500],
    [5_000, 8_500, 5_000],
    [undefined, 8_500, 0],
    [20_000, -10, 0],
  ])("balance %j on a payable %j allows at most %j", (balance, payable, max) => {
    expect(maxUsableAmount({ vendor: { BalPrice: balance } }, payable)).toBe(max);
  });

  it.each([
    [0, "5", 5],
    [0, "0", 0],
    [0, "00", 0],
    [5, "00", 500],
    [850, "0", 8_500],
    [8_500, "1", 8_500], // capped at the maximum
    [8_500, "⌫", 850],
    [5, "⌫", 0],
    [12, "A", 12],
  ])("%j then key %j gives %j (maximum 8,500)", (amount, key, want) => {
    expect(applyAmountKey(amount, key, 8_500)).toBe(want);
  });
});

import { describe, expect, it } from "vitest";
import { UI_STRINGS } from "../../shell/i18n";
import { DialogBackend, failed, ok, type Answer } from "../testing/dialogBackend";
import { isMemberBarcode } from "./memberBarcode";
import {
  lookupMember,
  submitConsents,
  toMemberLookupResult,
  verifyMemberBarcode,
  type ConsentSubmission,
} from "./membershipApi";
import { INITIAL_MEMBERSHIP, membershipReducer, type MembershipState } from "./membershipState";
import { applyPhoneKey } from "./phoneEntry";

const call = { storeId: "store-1", deviceOrderToken: "ab".repeat(32) };
const texts = { invalid: "INVALID", failed: "FAILED" };

describe("member barcodes", () => {
  it.each([
    ["PNV0000012345", true],
    ["pnv0000012345", true],
    ["PNV000001234", false],
    ["PNV00000123456", false],
    ["ABC0000012345", false],
    ["0123456789abcdefABCDEF0123456789", true],
    ["0123456789abcdef0123456789abcde", false],
    ["0123456789abcdefg123456789abcdef", false],
    ["", false],
  ])("%s is a member barcode: %s", (value, expected) =>
    expect(isMemberBarcode(value)).toBe(expected),
  );
});

describe("phone entry", () => {
  it.each([
    ["010", "1", "0101"],
    ["010", "←", "010"],
    ["0101", "←", "010"],
    ["01012345678", "9", "01012345678"],
    ["0101234567", "8", "01012345678"],
    ["01012345678", "C", "010"],
    ["0101", "x", "0101"],
  ])("%s + %s = %s", (entry, key, expected) => expect(applyPhoneKey(entry, key)).toBe(expected));
});

describe("membership state", () => {
  const member = toMemberLookupResult({ phone: "01012345678" }, "01012345678");
  const withMember: MembershipState = {
    ...INITIAL_MEMBERSHIP,
    step: "input",
    entry: "01012345678",
    member,
    error: "old",
    walkInName: "홍",
  };

  it("a key that changes the entry forgets the member; one that does not keeps it", () => {
    const back = membershipReducer(withMember, { type: "phoneKey", key: "←" });
    expect([back.entry, back.member, back.error, back.walkInName]).toEqual([
      "0101234567",
      null,
      null,
      "",
    ]);
    expect(membershipReducer(withMember, { type: "phoneKey", key: "5" })).toBe(withMember);
    expect(membershipReducer(withMember, { type: "phoneKey", key: "C" }).entry).toBe("010");
  });

  it("an answer for an entry that has changed since is dropped", () => {
    const typing = { ...INITIAL_MEMBERSHIP, entry: "0101234567", looking: true };
    const late = membershipReducer(typing, { type: "lookupEnded", phone: "01012345678", member });
    expect([late.member, late.notFound, late.looking]).toEqual([null, false, false]);
    const current = membershipReducer(
      { ...typing, entry: "01012345678" },
      { type: "lookupEnded", phone: "01012345678", member: null },
    );
    expect([current.member, current.notFound]).toEqual([null, true]);
  });

  it("a tab switch clears the barcode's result, error and busy flag", () => {
    const scanned = { ...INITIAL_MEMBERSHIP, barcodeError: "x", barcodeBusy: true };
    expect(membershipReducer(scanned, { type: "tab", tab: "phone" })).toMatchObject({
      barcodeError: null,
      barcodeBusy: false,
      barcodeResult: null,
    });
  });
});

describe("member lookup", () => {
  it("reads the reply with its defaults", () => {
    expect(toMemberLookupResult({ found: true }, "01099998888")).toEqual({
      userId: "",
      name: "",
      phone: "01099998888",
      stampCount: 0,
      stampTarget: 10,
      needsConsent: false,
      prepaidBalance: 0,
    });
  });

  it.each<[string, Answer | Error]>([
    ["an error answer", failed("VALID_PAIRED_DEVICE_REQUIRED", "42501")],
    ["found false", ok({ found: false })],
    ["an exception", new Error("network")],
  ])("%s gives no member", async (_name, answer) => {
    const backend = new DialogBackend();
    backend.handler = () => {
      if (answer instanceof Error) throw answer;
      return answer;
    };
    expect(await lookupMember(backend.rpc, "01012345678", call)).toBeNull();
    expect(backend.calls[0].params).toEqual({
      p_phone: "01012345678",
      p_store_id: "store-1",
      p_device_order_token: call.deviceOrderToken,
    });
  });
});

describe("member barcode verification", () => {
  const card = ok({ found: true, phone: "01012345678", user_id: "u1", name: "김하늘" });
  it.each<[string, string, Answer | Error, unknown]>([
    [
      "a card number, upper-cased, by its lookup",
      "pnv0000012345",
      card,
      {
        result: {
          success: true,
          member_phone: "01012345678",
          user_id: "u1",
          card_id: null,
          user_name: "김하늘",
          expires_at: null,
        },
      },
    ],
    ["a card number unknown", "PNV0000012345", ok({ found: false }), { error: "INVALID" }],
    ["a card lookup without a phone", "PNV0000012345", ok({ found: true }), { error: "INVALID" }],
    ["a card lookup that fails", "PNV0000012345", failed("boom"), { error: "FAILED" }],
    [
      "a token refused",
      "a".repeat(32),
      ok({ success: false, error: "BARCODE_TOKEN_EXPIRED" }),
      { error: "INVALID" },
    ],
    ["a token check that fails", "a".repeat(32), failed("boom"), { error: "FAILED" }],
    ["an exception", "a".repeat(32), new Error("offline"), { error: "FAILED" }],
  ])("%s", async (_name, value, answer, expected) => {
    const backend = new DialogBackend();
    backend.handler = () => {
      if (answer instanceof Error) throw answer;
      return answer;
    };
    expect(await verifyMemberBarcode(backend.rpc, value, call, texts)).toEqual(expected);
    const [{ name, params }] = backend.calls;
    if (value.length === 32)
      expect([name, params.p_token]).toEqual(["kiosk_verify_barcode_token", value]);
    else
      expect([name, params.p_barcode]).toEqual([
        "kiosk_lookup_member_by_barcode",
        value.toUpperCase(),
      ]);
  });

  it("a valid token gives its member as answered", async () => {
    const backend = new DialogBackend();
    const reply = {
      success: true,
      member_phone: "01012345678",
      user_id: "u1",
      card_id: "PNV0000012345",
      user_name: "김하늘",
      expires_at: "2026-01-01T00:05:00Z",
    };
    backend.handler = () => ok(reply);
    expect(await verifyMemberBarcode(backend.rpc, "AB".repeat(16), call, texts)).toEqual({
      result: reply,
    });
  });
});

describe("consent submission", () => {
  const answers = {
    termsAgreed: true,
    privacyAgreed: true,
    locationAgreed: false,
    marketingAgreed: true,
  };
  const submission = (existingMember: boolean): ConsentSubmission => ({
    ...call,
    phone: "01012345678",
    answers,
    existingMember,
    walkInName: "  새 손님 ",
  });

  it.each<[string, boolean, Answer, string | null]>([
    ["a recorded consent", true, ok({ success: true }), null],
    [
      "a consent refused with a message",
      true,
      ok({ success: false, message: "없음", error: "X" }),
      "없음",
    ],
    [
      "a consent refused with a code",
      true,
      ok({ success: false, error: "MEMBER_NOT_FOUND" }),
      "MEMBER_NOT_FOUND",
    ],
    ["a consent refused bare", true, ok({ success: false }), "동의 기록에 실패했습니다."],
    [
      "a consent call that fails",
      true,
      failed("VALID_PAIRED_DEVICE_REQUIRED"),
      "VALID_PAIRED_DEVICE_REQUIRED",
    ],
    [
      "a consent call failing without text",
      true,
      { data: null, error: {} },
      "동의 기록에 실패했습니다.",
    ],
    ["a registration", false, ok({ success: true }), null],
    [
      "a number registered meanwhile",
      false,
      ok({ success: false, error: "ALREADY_REGISTERED" }),
      null,
    ],
    [
      "a registration refused",
      false,
      ok({ success: false, error: "INVALID_PHONE", message: "번호" }),
      "번호",
    ],
    ["a registration refused bare", false, ok({ success: false }), "회원 등록에 실패했습니다."],
    [
      "a registration call failing without text",
      false,
      { data: null, error: {} },
      "회원 등록에 실패했습니다.",
    ],
  ])("%s", async (_name, existing, answer, expected) => {
    const backend = new DialogBackend();
    backend.handler = () => answer;
    expect(await submitConsents(backend.rpc, submission(existing))).toBe(expected);
    const [{ name, params }] = backend.calls;
    expect(name).toBe(existing ? "kiosk_record_consent" : "kiosk_register_walk_in_member");
    expect(params).toMatchObject({
      p_phone: "01012345678",
      p_marketing_agreed: true,
      p_location_agreed: false,
      ...(existing ? {} : { p_name: "새 손님" }),
    });
  });
});

describe("texts of the stamp group", () => {
  it("are the membership dialog's Korean", () => {
    const s = UI_STRINGS.ko.stamp;
    expect([
      s.yes,
      s.no,
      s.tabPhone,
      s.tabBarcode,
      s.confirmPay,
      s.barcodeScanning,
      s.barcodeSuccess,
    ]).toEqual([
      "예",
      "아니오",
      "전화번호 입력",
      "바코드 스캔",
      "확인 후 결제 진행",
      "바코드를 기다리는 중입니다",
      "회원 확인 완료",
    ]);
  });
});

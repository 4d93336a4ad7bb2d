import { describe, expect, it } from "vitest";
import {
  failureReasonSuffix,
  orderCreateFailureState,
  orderFailureCode,
  sanitizeFailureText,
} from "./orderFailureText";

describe("order failure texts", () => {
  it.each([
    ["MENU_SOLD_OUT: 품절", "MENU_SOLD_OUT"],
    ["menu_sold_out", "MENU_SOLD_OUT"],
    [new Error("ORDER_COMMIT_STATUS_AMBIGUOUS: Failed to fetch"), "ORDER_COMMIT_STATUS_AMBIGUOUS"],
    [{ code: "P0001", message: "STORE_CLOSED" }, "STORE_CLOSED"],
    ["", "UNKNOWN"],
    [null, "UNKNOWN"],
    ["카드 승인 실패", "카드 승인 실패"],
    ["AB: too short a code", "AB: too short a code"],
    ["x".repeat(80), "x".repeat(64)],
  ])("%j has the code %j", (error, code) => expect(orderFailureCode(error)).toBe(code));

  it("writes the failure state with its code and text", () => {
    expect(orderCreateFailureState("failed", "MENU_SOLD_OUT: 품절")).toBe(
      "order_create_failed:MENU_SOLD_OUT:MENU_SOLD_OUT: 품절",
    );
    expect(orderCreateFailureState("auto_cancelled", "STORE_CLOSED")).toBe(
      "order_create_failed_auto_cancelled:STORE_CLOSED",
    );
    expect(orderCreateFailureState("failed", `E: ${"긴".repeat(200)}`)).toHaveLength(128);
    expect(failureReasonSuffix("MENU_SOLD_OUT: 품절")).toBe(" (사유: MENU_SOLD_OUT)");
  });

  it("never lets a card or phone number through", () => {
    expect(sanitizeFailureText("카드 1234567890123456\n승인\t거절")).toBe("카드 # 승인 거절");
    expect(orderCreateFailureState("failed", "PAY_FAILED: 010-1234-5678")).toBe(
      "order_create_failed:PAY_FAILED:PAY_FAILED: 010-#-#",
    );
  });
});

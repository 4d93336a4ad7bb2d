import { describe, expect, it } from "vitest";
import { errorText, type ErrorTextRules } from "./errorText";

class CodedError extends Error {
  toString() {
    return "coded";
  }
}

const reply = { message: "JWT expired", code: "PGRST301" };
const noMessage = { code: 5, toString: () => "object" };
const values: [string, unknown][] = [
  ["a string", "offline"],
  ["an Error", new CodedError("timeout")],
  ["a reply", reply],
  ["an object without a message", noMessage],
  ["a blank string", "  "],
  ["null", null],
  ["undefined", undefined],
  ["a number", 42],
];

// Each caller's rules, and what each of the values above reads as under them.
const cases: [string, ErrorTextRules, string[]][] = [
  ["the defaults", {}, ["offline", "timeout", "JWT expired", "", "  ", "", "", ""]],
  [
    "messages of Errors only, the rest as strings",
    { objectMessages: false, otherwise: "string" },
    ["offline", "timeout", "[object Object]", "object", "  ", "null", "undefined", "42"],
  ],
  [
    "messages of any object, the rest as strings",
    { otherwise: "string" },
    ["offline", "timeout", "JWT expired", "object", "  ", "null", "undefined", "42"],
  ],
  [
    "nothing readable left empty",
    { otherwise: "string-unless-nullish" },
    ["offline", "timeout", "JWT expired", "object", "  ", "", "", "42"],
  ],
  [
    "a fallback for blank texts",
    { objectMessages: false, fallback: "failed" },
    ["offline", "timeout", "failed", "failed", "failed", "failed", "failed", "failed"],
  ],
  [
    "any message, else the fallback",
    { fallback: "failed" },
    ["offline", "timeout", "JWT expired", "failed", "failed", "failed", "failed", "failed"],
  ],
  [
    "an Error's message or the fallback",
    { strings: false, objectMessages: false, fallback: "failed" },
    ["failed", "timeout", "failed", "failed", "failed", "failed", "failed", "failed"],
  ],
];

describe("errorText", () => {
  it.each(cases)("under %s", (_name, rules, expected) => {
    expect(values.map(([, value]) => errorText(value, rules))).toEqual(expected);
  });

  it("an Error's own blank message gives way to the fallback", () => {
    expect(errorText(new Error(""), { fallback: "failed" })).toBe("failed");
    expect(errorText(new Error(""))).toBe("");
  });
});

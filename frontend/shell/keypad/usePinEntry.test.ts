import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { usePinEntry } from "./usePinEntry";

const STAFF_KEYS = { deleteKey: "⌫" };

describe("usePinEntry", () => {
  it.each([
    ["a fourth digit completes it", ["1", "2", "3", "4"], "1234"],
    ["a fifth digit is ignored", ["1", "2", "3", "4", "5"], "1234"],
    ["the delete key takes back one digit", ["1", "2", "⌫", "3"], "13"],
    ["delete on nothing stays empty", ["⌫", "7"], "7"],
    ["a pad without a clear key ignores other screens' keys", ["1", "전체삭제", "C", "←"], "1"],
  ])("%s", (_, keys, want) => {
    const { result } = renderHook(() => usePinEntry(STAFF_KEYS));
    act(() => keys.forEach((key) => result.current.press(key)));
    expect(result.current.pin).toBe(want);
  });

  it("answers each key from the digits before it, even before a render", () => {
    const { result } = renderHook(() => usePinEntry(STAFF_KEYS));
    const answers: { before: string; after: string }[] = [];
    act(() => {
      for (const key of ["1", "2", "3", "4", "5"]) answers.push(result.current.press(key));
    });
    expect(answers.map((a) => a.after)).toEqual(["1", "12", "123", "1234", "1234"]);
    expect(answers[4].before).toBe("1234");
  });

  it("clears on the clear key and on clear()", () => {
    const { result } = renderHook(() => usePinEntry({ deleteKey: "←", clearKey: "전체삭제" }));
    act(() => ["9", "8", "전체삭제", "7"].forEach((key) => result.current.press(key)));
    expect(result.current.pin).toBe("7");
    act(() => result.current.clear());
    expect(result.current.pin).toBe("");
    act(() => void result.current.press("1"));
    expect(result.current.pin).toBe("1");
  });
});

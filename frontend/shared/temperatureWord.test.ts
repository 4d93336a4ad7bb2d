import { describe, expect, it } from "vitest";
import { temperatureWord } from "./temperatureWord";

describe("temperatureWord", () => {
  it.each([
    ["ICE", "iced"],
    [" Iced ", "iced"],
    ["Cold brew", "iced"],
    ["차가운 우유", "iced"],
    ["시원한", "iced"],
    ["HOT", "hot"],
    ["뜨거운 물", "hot"],
    ["따뜻한", "hot"],
    ["hot and cold", "iced"],
    ["Large", null],
    ["", null],
    [null, null],
  ])("reads %j as %j", (name, word) => {
    expect(temperatureWord(name)).toBe(word);
  });
});

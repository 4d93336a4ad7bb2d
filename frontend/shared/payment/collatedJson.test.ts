import { describe, expect, it } from "vitest";
import { collatedJson, fingerprintCollatedJson } from "./collatedJson";

describe("canonical JSON and its fingerprint", () => {
  it.each([
    [{ b: 2, a: "가" }, '{"a":"가","b":2}', "fnv1a32:9383f05e:15"],
    [[1, "x", null, true], '[1,"x",null,true]', null],
    [
      { z: [{ y: 1, x: 2 }], a: { c: 0.1, b: -0 } },
      '{"a":{"b":0,"c":0.1},"z":[{"x":2,"y":1}]}',
      null,
    ],
    [{ n: Number.NaN, i: Infinity }, '{"i":null,"n":null}', null],
    [{ s: 'q"\n\\' }, '{"s":"q\\"\\n\\\\"}', null],
    [{ u: undefined, f: () => 1, l: [undefined] }, '{"l":[null]}', null],
    [1e21, "1e+21", null],
  ])("%j", (value, text, fingerprint) => {
    expect(collatedJson(value)).toBe(text);
    if (fingerprint) expect(fingerprintCollatedJson(value)).toBe(fingerprint);
  });

  it("sorts keys in the default collation, not by code unit", () => {
    // Code-unit order would put "B" before "a".
    expect(collatedJson({ B: 1, a: 2, _: 3 })).toBe('{"_":3,"a":2,"B":1}');
  });

  it("counts UTF-16 code units, one per Hangul syllable", () => {
    expect(fingerprintCollatedJson("가나")).toMatch(/^fnv1a32:[0-9a-f]{8}:4$/);
    expect(fingerprintCollatedJson("가")).not.toBe(fingerprintCollatedJson("각"));
  });
});

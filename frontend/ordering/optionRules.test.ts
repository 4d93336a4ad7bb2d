import { describe, expect, it } from "vitest";
import { kioskGroup, kioskItem } from "./testing/menuFixtures";
import {
  activeGroups,
  buildCartLine,
  choicePriceLabel,
  initialDialogState,
  optionPrice,
  shownGroups,
  touchChoice,
  WARN_REQUIRED_MISSING,
  WARN_REQUIRED_SOLD_OUT,
  WARN_TEMPERATURE_SOLD_OUT,
} from "./optionRules";

const g = kioskGroup;
const item = kioskItem;

const temp = (iceSold = false) =>
  g("temp", "온도", [
    ["ice", "ICED", 0, iceSold],
    ["hot", "HOT", 0, false, "Hot"],
  ]);
const hotSize = g("hs", "사이즈-Hot", [
  ["hr", "Regular", 0],
  ["hl", "Large", 500],
]);
const iceSize = (sold = false) =>
  g("is", "사이즈-Ice", [
    ["ir", "Regular", 0, sold],
    ["il", "Large", 500, sold],
  ]);
const shots = g(
  "shot",
  "샷 추가",
  [
    ["s0", "기본", 0],
    ["s1", "1샷 추가", 500],
  ],
  { type: "checkbox", required: false },
);
const syrup = g("syrup", "시럽", [["v", "바닐라", 300]], { type: "checkbox", required: true });
const cup = g(
  "cup",
  "개인컵",
  [
    ["personal_cup_no", "미사용", 0],
    ["personal_cup_yes", "사용", -300],
  ],
  { required: false },
);

describe("opening the dialog", () => {
  it("opens a coffee iced with the iced size preselected and the hot size hidden", () => {
    const m = item([temp(), hotSize, iceSize(), shots]);
    const s = initialDialogState(m);
    expect(s.temperature).toBe("iced");
    expect(s.selections).toMatchObject({ temp: ["ice"], is: ["ir"], hs: [], shot: ["s0"] });
    expect(activeGroups(m, s.temperature).map((x) => x.id)).toEqual(["temp", "is", "shot"]);
  });

  it("opens hot when every iced size is sold out, and refuses a touch of ICED", () => {
    const m = item([temp(), hotSize, iceSize(true)]);
    const s = initialDialogState(m);
    expect(s.temperature).toBe("hot");
    const after = touchChoice(m, s, m.optionGroups[0], m.optionGroups[0].choices[0]);
    expect(after.warning).toBe(WARN_TEMPERATURE_SOLD_OUT);
    expect(after.selections).toEqual(s.selections);
    expect(after.temperature).toBe("hot");
  });
});

describe("touching choices", () => {
  it("clears a single-choice temperature group on a second touch and resets the size", () => {
    const m = item([temp(), hotSize, iceSize()]);
    let s = initialDialogState(m);
    s = touchChoice(m, s, m.optionGroups[2], m.optionGroups[2].choices[1]);
    expect(s.selections.is).toEqual(["il"]);
    s = touchChoice(m, s, m.optionGroups[0], m.optionGroups[0].choices[0]);
    expect(s.selections).toMatchObject({ temp: [], is: ["ir"] });
    expect(buildCartLine(m, s, 1, false, "ko")).toEqual({
      ok: false,
      warning: WARN_REQUIRED_MISSING,
    });
  });

  it("appends checkbox choices in touch order and ignores sold-out ones", () => {
    const m = item([
      g(
        "x",
        "토핑",
        [
          ["a", "A", 100],
          ["b", "B", 200],
          ["c", "C", 300, true],
        ],
        { type: "checkbox", required: false },
      ),
    ]);
    let s = initialDialogState(m);
    const grp = m.optionGroups[0];
    s = touchChoice(m, s, grp, grp.choices[1]);
    s = touchChoice(m, s, grp, grp.choices[0]);
    s = touchChoice(m, s, grp, grp.choices[2]);
    expect(s.selections.x).toEqual(["b", "a"]);
  });
});

describe("adding to the cart", () => {
  it("blocks a required group that is sold out, and one with nothing chosen even in the extra list", () => {
    const soldOut = item([g("x", "토핑", [["a", "A", 100, true]])], {
      temperatureSetting: "hot_only",
    });
    expect(buildCartLine(soldOut, initialDialogState(soldOut), 1, false, "ko")).toEqual({
      ok: false,
      warning: WARN_REQUIRED_SOLD_OUT,
    });
    const m = item([temp(), hotSize, iceSize(), syrup]);
    const s = initialDialogState(m);
    expect(shownGroups(activeGroups(m, s.temperature)).extra.map((x) => x.id)).toEqual(["syrup"]);
    expect(buildCartLine(m, s, 1, false, "ko")).toEqual({
      ok: false,
      warning: WARN_REQUIRED_MISSING,
    });
  });

  it("builds the line with localised and Korean names, the personal cup last and the right price", () => {
    const m = item([temp(), hotSize, iceSize(), shots, cup]);
    let s = initialDialogState(m);
    s = touchChoice(m, s, m.optionGroups[0], m.optionGroups[0].choices[1]);
    s = touchChoice(m, s, m.optionGroups[1], m.optionGroups[1].choices[1]);
    const r = buildCartLine(m, s, 2, true, "en");
    expect(r.ok).toBe(true);
    if (!r.ok) return;
    expect(r.item).toMatchObject({
      menuId: "latte",
      name: "Caffe Latte",
      nameKo: "카페라떼",
      basePrice: 5000,
      qty: 2,
    });
    expect(
      r.item.options.map((o) => [o.groupId, o.choiceId, o.choiceName, o.choiceNameKo]),
    ).toEqual([
      ["temp", "hot", "Hot", "HOT"],
      ["hs", "hl", "Large", "Large"],
      ["shot", "s0", "기본", "기본"],
      ["cup", "personal_cup_yes", "사용", "사용"],
    ]);
    expect(r.item.optionPrice).toBe(200);
    expect(optionPrice(m, s, true)).toBe(200);
  });

  it("never counts both sizes of a coffee", () => {
    const m = item([temp(), hotSize, iceSize()]);
    const s = { ...initialDialogState(m), selections: { temp: ["hot"], hs: ["hl"], is: ["il"] } };
    expect(optionPrice(m, { ...s, temperature: "hot" }, false)).toBe(500);
    const r = buildCartLine(m, { ...s, temperature: "hot" }, 1, false, "ko");
    expect(r.ok && r.item.options.map((o) => o.groupId)).toEqual(["temp", "hs"]);
  });

  it("uses the generic size group for a non-coffee drink", () => {
    const tea = item(
      [
        g("temp", "온도", [
          ["hot", "HOT", 0],
          ["ice", "ICE", 0],
        ]),
        g("sz", "사이즈-논커피", [
          ["r", "R", 0],
          ["l", "L", 500],
        ]),
        hotSize,
      ],
      { sizeCategory: "non_coffee" },
    );
    const s = initialDialogState(tea);
    expect(s.selections.sz).toEqual(["r"]);
    expect(activeGroups(tea, "hot").map((x) => x.id)).toEqual(["temp", "sz"]);
  });
});

describe("choicePriceLabel", () => {
  it.each([
    [0, "기본"],
    [1500, "+1,500원"],
    [-500, "-500원"],
  ])("%d → %s", (price, label) => {
    expect(choicePriceLabel(price)).toBe(label);
  });
});

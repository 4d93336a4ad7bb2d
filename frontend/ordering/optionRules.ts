// The option dialog's rules, apart from its rendering: which temperature a drink
// opens with, what is preselected, which groups count, what a touch does, what the
// line costs and the finished cart line.

import type { LanguageCode } from "../shell/i18n";
import { formatAmount } from "../shell/i18n/format";
import type { CartItemOption, NewCartItem } from "./cartStore";
import {
  choiceTemperature,
  getLocalizedText,
  isTemperatureGroupName,
  sizeGroupKind,
  type KioskMenuItem,
  type KioskMenuOptionChoice,
  type KioskMenuOptionGroup,
  type Temperature,
} from "./menuRecords";

export const MILK_GROUP_NAMES = ["우유선택", "우유 선택", "우유추가", "우유 추가"] as const;
export const BEAN_GROUP_NAMES = ["원두선택", "원두 선택", "원두추가", "원두 추가"] as const;
export const PERSONAL_CUP_GROUP_NAME = "개인컵";
export const PERSONAL_CUP_CHOICE_ID = "personal_cup_yes";

export const WARN_TEMPERATURE_SOLD_OUT = "선택한 온도의 필수 옵션이 모두 품절되었습니다.";
export const WARN_REQUIRED_SOLD_OUT = "필수 옵션이 모두 품절되어 주문할 수 없습니다.";
export const WARN_REQUIRED_MISSING = "필수 옵션을 선택해주세요.";
export const WARN_LINE_REFUSED = "이 메뉴는 지금 담을 수 없습니다. 직원을 호출해 주세요.";

export type Selections = Record<string, string[]>;

const available = (c: KioskMenuOptionChoice) => c.isSoldOut !== true;
const isMilk = (name: string) => (MILK_GROUP_NAMES as readonly string[]).includes(name);
const isBean = (name: string) => (BEAN_GROUP_NAMES as readonly string[]).includes(name);
const isPersonalCup = (name: string) => name === PERSONAL_CUP_GROUP_NAME;
const isMainKind = (name: string) =>
  isTemperatureGroupName(name) || sizeGroupKind(name) !== null || isMilk(name) || isBean(name);

type Item = Pick<KioskMenuItem, "optionGroups" | "temperatureSetting" | "sizeCategory">;

export function isTemperatureSelectable(item: Item, t: Temperature): boolean {
  return item.optionGroups.every((g) => {
    if (!g.required) return true;
    const choices = g.choices.filter(available);
    if (isTemperatureGroupName(g.name)) return choices.some((c) => choiceTemperature(c.name) === t);
    if (item.sizeCategory === "coffee") {
      const kind = sizeGroupKind(g.name);
      if (kind === "hot") return t === "iced" || choices.length > 0;
      if (kind === "iced") return t === "hot" || choices.length > 0;
    }
    return choices.length > 0;
  });
}

export function pickInitialTemperature(item: Item): Temperature {
  if (item.temperatureSetting === "iced_only") return "iced";
  if (item.temperatureSetting === "hot_only") return "hot";
  const tempGroup = item.optionGroups.find((g) => isTemperatureGroupName(g.name));
  if (tempGroup) {
    for (const c of tempGroup.choices) {
      if (!available(c)) continue;
      const t = choiceTemperature(c.name);
      if (isTemperatureSelectable(item, t)) return t;
    }
  }
  return isTemperatureSelectable(item, "hot") ? "hot" : "iced";
}

const firstAvailable = (
  g: KioskMenuOptionGroup,
  pred: (c: KioskMenuOptionChoice) => boolean = () => true,
) => g.choices.find((c) => available(c) && pred(c));

export function defaultSelections(item: Item, t0: Temperature): Selections {
  const out: Selections = {};
  for (const g of item.optionGroups) {
    const kind = sizeGroupKind(g.name);
    let pick: KioskMenuOptionChoice | undefined;
    if (isTemperatureGroupName(g.name) && item.temperatureSetting === "both") {
      pick = firstAvailable(g, (c) => choiceTemperature(c.name) === t0);
    } else if (item.sizeCategory === "coffee" && kind === "hot") {
      pick = t0 === "hot" ? firstAvailable(g) : undefined;
    } else if (item.sizeCategory === "coffee" && kind === "iced") {
      pick = t0 === "iced" ? firstAvailable(g) : undefined;
    } else if (item.sizeCategory === "non_coffee" && kind === "generic") {
      pick = firstAvailable(g);
    } else if (g.required && g.type === "radio" && g.choices.length > 0) {
      pick = firstAvailable(g);
    } else {
      pick = firstAvailable(g, (c) => c.name.includes("기본"));
    }
    out[g.id] = pick ? [pick.id] : [];
  }
  return out;
}

export function activeGroups(item: Item, t: Temperature): KioskMenuOptionGroup[] {
  return item.optionGroups.filter((g) => {
    if (isPersonalCup(g.name)) return false;
    const kind = sizeGroupKind(g.name);
    if (item.sizeCategory === "non_coffee") return kind !== "hot" && kind !== "iced";
    if (kind === "hot") return t === "hot";
    if (kind === "iced") return t === "iced";
    if (kind === "generic") return false;
    return true;
  });
}

export function shownGroups(active: KioskMenuOptionGroup[]): {
  main: KioskMenuOptionGroup[];
  extra: KioskMenuOptionGroup[];
} {
  const main = [
    active.find((g) => isTemperatureGroupName(g.name)),
    active.find((g) => sizeGroupKind(g.name) !== null),
    active.find((g) => isMilk(g.name)),
    active.find((g) => isBean(g.name)),
  ].filter((g): g is KioskMenuOptionGroup => !!g);
  const extra = active.filter((g) => !isMainKind(g.name));
  return { main, extra };
}

export function personalCupChoice(item: Item): KioskMenuOptionChoice | null {
  const g = item.optionGroups.find((x) => isPersonalCup(x.name));
  if (!g || g.choices.length === 0) return null;
  return g.choices.find((c) => c.id === PERSONAL_CUP_CHOICE_ID) ?? g.choices[0];
}

export interface DialogState {
  selections: Selections;
  temperature: Temperature;
  warning: string | null;
}

export function initialDialogState(item: Item): DialogState {
  const temperature = pickInitialTemperature(item);
  return { selections: defaultSelections(item, temperature), temperature, warning: null };
}

/** What one touch of a choice does to the dialog. */
export function touchChoice(
  item: Item,
  state: DialogState,
  group: KioskMenuOptionGroup,
  choice: KioskMenuOptionChoice,
): DialogState {
  if (!available(choice)) return state;
  const current = state.selections[group.id] ?? [];
  let next: string[];
  if (group.type === "radio") next = current.includes(choice.id) ? [] : [choice.id];
  else
    next = current.includes(choice.id)
      ? current.filter((id) => id !== choice.id)
      : [...current, choice.id];
  const selections = { ...state.selections, [group.id]: next };

  if (!isTemperatureGroupName(group.name)) return { ...state, selections };

  const t = choiceTemperature(choice.name);
  if (!isTemperatureSelectable(item, t)) return { ...state, warning: WARN_TEMPERATURE_SOLD_OUT };
  for (const g of item.optionGroups) if (sizeGroupKind(g.name) !== null) selections[g.id] = [];
  const target = item.optionGroups.find((g) => {
    const kind = sizeGroupKind(g.name);
    if (item.sizeCategory === "non_coffee") return kind === "generic";
    return kind === (t === "iced" ? "iced" : "hot");
  });
  const first = target ? firstAvailable(target) : undefined;
  if (target && first) selections[target.id] = [first.id];
  return { selections, temperature: t, warning: null };
}

export function optionPrice(item: Item, state: DialogState, personalCup: boolean): number {
  let sum = 0;
  for (const g of activeGroups(item, state.temperature))
    for (const id of state.selections[g.id] ?? [])
      sum += g.choices.find((c) => c.id === id)?.price ?? 0;
  if (personalCup) sum += personalCupChoice(item)?.price ?? 0;
  return sum;
}

export type AddResult = { ok: true; item: NewCartItem } | { ok: false; warning: string };

export function buildCartLine(
  menu: KioskMenuItem,
  state: DialogState,
  qty: number,
  personalCup: boolean,
  lang: LanguageCode,
): AddResult {
  const active = activeGroups(menu, state.temperature);
  if (active.some((g) => g.required && !g.choices.some(available)))
    return { ok: false, warning: WARN_REQUIRED_SOLD_OUT };
  if (active.some((g) => g.required && (state.selections[g.id] ?? []).length === 0))
    return { ok: false, warning: WARN_REQUIRED_MISSING };

  const option = (g: KioskMenuOptionGroup, c: KioskMenuOptionChoice): CartItemOption => ({
    groupId: g.id,
    groupName: getLocalizedText(g, lang) || g.name,
    groupNameKo: g.name,
    choiceId: c.id,
    choiceName: getLocalizedText(c, lang) || c.name,
    choiceNameKo: c.name,
    price: c.price,
  });
  const options: CartItemOption[] = [];
  for (const g of active)
    for (const id of state.selections[g.id] ?? []) {
      const c = g.choices.find((x) => x.id === id);
      if (c) options.push(option(g, c));
    }
  const cup = personalCup ? personalCupChoice(menu) : null;
  if (cup) {
    const g = menu.optionGroups.find((x) => isPersonalCup(x.name)) as KioskMenuOptionGroup;
    options.push(option(g, cup));
  }
  return {
    ok: true,
    item: {
      menuId: menu.id,
      name: getLocalizedText(menu, lang) || menu.name,
      nameKo: menu.name,
      image: menu.image,
      basePrice: menu.price,
      options,
      optionPrice: options.reduce((s, o) => s + o.price, 0),
      qty,
      allowDineIn: menu.allowDineIn,
      allowTakeout: menu.allowTakeout,
    },
  };
}

/** "기본" for 0, "+1,000원" for a surcharge, "-500원" for a reduction. */
export function choicePriceLabel(
  price: number,
  plus: (amount: number) => string = (a) => `+${formatAmount(a)}원`,
): string {
  if (price === 0) return "기본";
  return price > 0 ? plus(price) : `-${formatAmount(Math.abs(price))}원`;
}

/** The picture for the current temperature, else the item's main picture. */
export function pictureFor(
  menu: Pick<KioskMenuItem, "image" | "imageHot" | "imageIced">,
  t: Temperature,
): string {
  const byTemp = t === "iced" ? menu.imageIced : menu.imageHot;
  return byTemp && byTemp.trim() !== "" ? byTemp : menu.image;
}

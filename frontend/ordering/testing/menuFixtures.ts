// Builders of the kiosk's menu records for tests: a caffè latte with the groups
// a test gives, and option groups from [id, name, price, sold out?, English name?].

import type { KioskMenuItem, KioskMenuOptionGroup } from "../menuRecords";

export type ChoiceSpec = [
  id: string,
  name: string,
  price: number,
  soldOut?: boolean,
  nameEn?: string,
];

export function kioskGroup(
  id: string,
  name: string,
  choices: ChoiceSpec[],
  extra: Partial<KioskMenuOptionGroup> = {},
): KioskMenuOptionGroup {
  return {
    id,
    name,
    name_en: null,
    name_zh: null,
    name_ja: null,
    type: "radio",
    required: true,
    choices: choices.map(([cid, cname, price, sold, en]) => ({
      id: cid,
      name: cname,
      name_en: en ?? null,
      name_zh: null,
      name_ja: null,
      price,
      isSoldOut: sold === true,
      profiles: null,
    })),
    ...extra,
  };
}

export function kioskItem(
  groups: KioskMenuOptionGroup[],
  extra: Partial<KioskMenuItem> = {},
): KioskMenuItem {
  return {
    id: "latte",
    categoryId: "coffee",
    categoryIds: ["coffee"],
    name: "카페라떼",
    name_en: "Caffe Latte",
    name_zh: null,
    name_ja: null,
    description: "",
    description_en: null,
    description_zh: null,
    description_ja: null,
    price: 5000,
    image: "",
    imageHot: "",
    imageIced: "",
    isSlow: false,
    prepMinutes: null,
    allowDineIn: true,
    allowTakeout: true,
    optionGroups: groups,
    temperatureSetting: "both",
    sizeCategory: "coffee",
    ...extra,
  };
}

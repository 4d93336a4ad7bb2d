// The kiosk's own menu records and the pure conversion from the back end's rows,
// one module per subject under menu/. Nothing here does input or output: the
// menu loader reads the back end and calls these functions.

export { detectTemperature } from "../shared/temperatureWord";
export { normalizeUuid } from "../shell/uuid";
export * from "./menu/records";
export { buildOptionChoiceOverrideKey, buildOptionPriceKey } from "./menu/prices";
export {
  normalizeSnapshotPrice,
  resolveBoardOptionPrice,
  resolveChoicePrice,
  toWholeWon,
} from "./menu/prices";
export {
  GENERIC_SIZE_GROUP_NAMES,
  availableTemperatures,
  choiceTemperature,
  filterChoicesByProfile,
  isMenuOrderable,
  isSizeGroupName,
  isTemperatureGroupName,
  requiredGroupsSatisfiable,
  resolveStoreSizeProfile,
  sizeGroupKind,
  sizeGroupTemperature,
  temperatureSettingOfGroup,
  type SizeGroupKind,
} from "./menu/optionGroups";
export {
  dropMalformedChoices,
  isOptionGroupExplicitlyDisabled,
  isWellFormedChoice,
  mergeMenuOptionChoices,
} from "./menu/optionChoices";
export * from "./menu/temperatureColours";
export { getLocalizedText } from "./menu/localizedText";
export {
  collectCategoryIds,
  normalizeOptionGroupRow,
  resolveEffectiveMenuStatus,
  toKioskMenuCategory,
  toMenuWithStatus,
} from "./menu/rows";
export { toKioskMenuItem } from "./menu/menuItem";

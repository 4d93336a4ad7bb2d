// The connected store's settings that the kiosk follows (order mode, idle slides,
// pager, order wait, payment methods): the rule applied to each column as it is
// read or as a realtime change carries it, and the order wait kept per store.

import { normalizePaymentMethodConfig, type PaymentMethodConfig } from "./paymentMethodConfig";
import { pageLocalStorage, safeGet, safeSet, type KeyValueStorage } from "./pageStorage";

const WAIT_MINUTES_KEY_PREFIX = "kiosk.orderWaitMinutes:";

export const DEFAULT_KIOSK_ORDER_WAIT_MINUTES = 10;
export const MIN_KIOSK_ORDER_WAIT_MINUTES = 0;
export const MAX_KIOSK_ORDER_WAIT_MINUTES = 120;
export const DEFAULT_IDLE_SLIDE_SECONDS = 10;

export type OrderMode = "ask_first" | "takeout_only" | "default";

export function normalizeKioskOrderWaitMinutes(value: unknown): number {
  if (value === undefined || value === null || value === "")
    return DEFAULT_KIOSK_ORDER_WAIT_MINUTES;
  const n = typeof value === "number" ? value : Number(value);
  return Number.isInteger(n) &&
    n >= MIN_KIOSK_ORDER_WAIT_MINUTES &&
    n <= MAX_KIOSK_ORDER_WAIT_MINUTES
    ? n
    : DEFAULT_KIOSK_ORDER_WAIT_MINUTES;
}

export function readKioskOrderWaitMinutes(
  storeId: string | null | undefined,
  storage: KeyValueStorage | null = pageLocalStorage(),
): number {
  if (!storeId || !storage) return DEFAULT_KIOSK_ORDER_WAIT_MINUTES;
  return normalizeKioskOrderWaitMinutes(safeGet(storage, WAIT_MINUTES_KEY_PREFIX + storeId));
}

export function saveKioskOrderWaitMinutes(
  storeId: string | null | undefined,
  value: unknown,
  storage: KeyValueStorage | null = pageLocalStorage(),
): number {
  const minutes = normalizeKioskOrderWaitMinutes(value);
  if (storeId && storage) safeSet(storage, WAIT_MINUTES_KEY_PREFIX + storeId, String(minutes));
  return minutes;
}

export function normalizeIdleSlideSeconds(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value >= 2 && value <= 60
    ? value
    : DEFAULT_IDLE_SLIDE_SECONDS;
}

export function normalizeOrderMode(value: unknown): OrderMode {
  return value === "ask_first" || value === "takeout_only" ? value : "default";
}

export interface StoreSettings {
  requireEmployeeNumber: boolean;
  kioskIdleSlidesOnly: boolean;
  kioskIdleSlideSeconds: number;
  orderMode: OrderMode;
  kioskPagerEnabled: boolean;
  kioskOrderWaitMinutes: number;
  wechatPayEnabled: boolean;
  paymentMethodConfig: PaymentMethodConfig;
}

export type StoreSettingField = keyof StoreSettings;

/** The eight columns, in the order they are read, with the rule applied to each. */
export const STORE_SETTING_COLUMNS: ReadonlyArray<{
  column: string;
  field: StoreSettingField;
  apply: (value: unknown) => StoreSettings[StoreSettingField];
  /** The value after a failed read; undefined keeps the previous one. */
  onFailure?: StoreSettings[StoreSettingField];
}> = [
  { column: "require_employee_number", field: "requireEmployeeNumber", apply: (v) => v === true },
  { column: "kiosk_idle_slides_only", field: "kioskIdleSlidesOnly", apply: (v) => v === true },
  {
    column: "kiosk_idle_slide_seconds",
    field: "kioskIdleSlideSeconds",
    apply: normalizeIdleSlideSeconds,
  },
  { column: "order_mode", field: "orderMode", apply: normalizeOrderMode },
  {
    column: "kiosk_pager_enabled",
    field: "kioskPagerEnabled",
    apply: (v) => v === true,
    onFailure: false,
  },
  {
    column: "kiosk_order_wait_minutes",
    field: "kioskOrderWaitMinutes",
    apply: normalizeKioskOrderWaitMinutes,
  },
  {
    column: "wechat_pay_enabled",
    field: "wechatPayEnabled",
    apply: (v) => v === true,
    onFailure: false,
  },
  {
    column: "payment_method_config",
    field: "paymentMethodConfig",
    apply: normalizePaymentMethodConfig,
  },
];

export function settingsWithoutStore(): StoreSettings {
  return {
    requireEmployeeNumber: false,
    kioskIdleSlidesOnly: false,
    kioskIdleSlideSeconds: DEFAULT_IDLE_SLIDE_SECONDS,
    orderMode: "default",
    kioskPagerEnabled: false,
    kioskOrderWaitMinutes: DEFAULT_KIOSK_ORDER_WAIT_MINUTES,
    wechatPayEnabled: false,
    paymentMethodConfig: normalizePaymentMethodConfig(null),
  };
}

/** The settings a realtime row carries; columns absent from the row are left out. */
export function settingsFromRow(row: Record<string, unknown>): Partial<StoreSettings> {
  const out: Partial<Record<StoreSettingField, unknown>> = {};
  for (const { column, field, apply } of STORE_SETTING_COLUMNS) {
    if (Object.prototype.hasOwnProperty.call(row, column)) out[field] = apply(row[column]);
  }
  return out as Partial<StoreSettings>;
}

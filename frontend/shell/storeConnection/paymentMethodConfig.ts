// Per sales channel: which payment methods a store's terminals hide, and which
// method gets a shortcut button. Shared by the chain's terminals.

export const PAYMENT_METHOD_CHANNELS = ["kiosk", "pos", "app", "table_order"] as const;
export const PAYMENT_METHOD_KEYS = ["card", "easy", "store_prepaid", "cash"] as const;
export const SIMPLE_PAY_BRAND_KEYS = [
  "kakaopay",
  "naverpay",
  "appcard",
  "applepay",
  "samsungpay",
  "payco",
] as const;
export const PAYMENT_HOTKEY_LABEL_MAX = 30;

export type PaymentMethodChannel = (typeof PAYMENT_METHOD_CHANNELS)[number];
export type PaymentMethodKey = (typeof PAYMENT_METHOD_KEYS)[number];
export type SimplePayBrandKey = (typeof SIMPLE_PAY_BRAND_KEYS)[number];

export interface PaymentHotkey {
  method: PaymentMethodKey;
  label: string;
  brand?: SimplePayBrandKey;
}

export interface ChannelPaymentConfig {
  hidden: PaymentMethodKey[];
  hotkey: PaymentHotkey | null;
}

export type PaymentMethodConfig = Record<PaymentMethodChannel, ChannelPaymentConfig>;

function asRecord(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};
}

function isMethodKey(value: unknown): value is PaymentMethodKey {
  return typeof value === "string" && (PAYMENT_METHOD_KEYS as readonly string[]).includes(value);
}

function isBrandKey(value: unknown): value is SimplePayBrandKey {
  return typeof value === "string" && (SIMPLE_PAY_BRAND_KEYS as readonly string[]).includes(value);
}

function normalizeChannel(raw: unknown): ChannelPaymentConfig {
  const entry = asRecord(raw);
  const hidden: PaymentMethodKey[] = [];
  if (Array.isArray(entry.hidden)) {
    for (const key of entry.hidden) if (isMethodKey(key) && !hidden.includes(key)) hidden.push(key);
  }
  let hotkey: PaymentHotkey | null = null;
  const rawHotkey = entry.hotkey;
  if (rawHotkey !== null && typeof rawHotkey === "object" && !Array.isArray(rawHotkey)) {
    const h = rawHotkey as Record<string, unknown>;
    const label =
      typeof h.label === "string"
        ? Array.from(h.label.trim()).slice(0, PAYMENT_HOTKEY_LABEL_MAX).join("")
        : "";
    if (isMethodKey(h.method) && label !== "") {
      hotkey = { method: h.method, label };
      if (h.method === "easy" && isBrandKey(h.brand)) hotkey.brand = h.brand;
    }
  }
  if (hotkey && hidden.includes(hotkey.method)) hotkey = null;
  return { hidden, hotkey };
}

export function normalizePaymentMethodConfig(value: unknown): PaymentMethodConfig {
  const root = asRecord(value);
  const config = {} as PaymentMethodConfig;
  for (const channel of PAYMENT_METHOD_CHANNELS) config[channel] = normalizeChannel(root[channel]);
  return config;
}

export function filterVisiblePaymentMethods<T extends { key: string }>(
  methods: readonly T[],
  config: PaymentMethodConfig | null | undefined,
  channel: string,
): T[] {
  const hidden: readonly string[] =
    (config as Record<string, ChannelPaymentConfig> | null | undefined)?.[channel]?.hidden ?? [];
  if (hidden.length === 0) return [...methods];
  const rest = methods.filter((m) => !hidden.includes(m.key));
  return rest.length > 0 ? rest : [...methods];
}

export function resolvePaymentHotkey(
  config: PaymentMethodConfig | null | undefined,
  channel: string,
  availableKeys: readonly string[],
): PaymentHotkey | null {
  const hotkey =
    (config as Record<string, ChannelPaymentConfig> | null | undefined)?.[channel]?.hotkey ?? null;
  return hotkey && availableKeys.includes(hotkey.method) ? hotkey : null;
}

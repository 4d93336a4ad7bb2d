// Sold-out and display changes made on this kiosk when it runs without a hosted
// back end (the demo): kept in local storage per store and announced to the
// open screens. With a back end the store's menu status lives there instead.

export const ADMIN_MENU_OVERRIDES_KEY = "kiosk_admin_menu_overrides";
export const ADMIN_MENU_UPDATED_EVENT = "kiosk-admin-menu-updated";

export interface AdminMenuOverride {
  kioskHidden: boolean;
  isSoldOut: boolean;
  /** ISO 8601 time of the last change. */
  updatedAt: string;
}

export type AdminMenuOverridePatch = Partial<Pick<AdminMenuOverride, "kioskHidden" | "isSoldOut">>;

const keyOf = (storeKey: string) => `${ADMIN_MENU_OVERRIDES_KEY}:${storeKey}`;

function readEntry(value: unknown): AdminMenuOverride | null {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  return {
    kioskHidden: v.kioskHidden === true,
    isSoldOut: v.isSoldOut === true,
    updatedAt: typeof v.updatedAt === "string" ? v.updatedAt : "",
  };
}

/** The store's overrides by menu id; empty when none are stored or they cannot be read. */
export function readAdminMenuOverrides(storeKey: string): Record<string, AdminMenuOverride> {
  let parsed: unknown;
  try {
    const raw = window.localStorage.getItem(keyOf(storeKey));
    if (raw === null) return {};
    parsed = JSON.parse(raw);
  } catch {
    return {};
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return {};
  const out: Record<string, AdminMenuOverride> = {};
  for (const [id, value] of Object.entries(parsed as Record<string, unknown>)) {
    const entry = readEntry(value);
    if (entry) out[id] = entry;
  }
  return out;
}

/**
 * Merges the patch and the current time into the menu's entry, stores the map
 * and announces the change. A storage failure is thrown to the caller, which
 * must not report the change as saved.
 */
export function saveAdminMenuOverride(
  storeKey: string,
  menuId: string,
  patch: AdminMenuOverridePatch,
  now: Date = new Date(),
): AdminMenuOverride {
  const all = readAdminMenuOverrides(storeKey);
  const before: AdminMenuOverride | undefined = all[menuId];
  const entry: AdminMenuOverride = {
    kioskHidden: patch.kioskHidden ?? before?.kioskHidden ?? false,
    isSoldOut: patch.isSoldOut ?? before?.isSoldOut ?? false,
    updatedAt: now.toISOString(),
  };
  all[menuId] = entry;
  window.localStorage.setItem(keyOf(storeKey), JSON.stringify(all));
  window.dispatchEvent(new CustomEvent(ADMIN_MENU_UPDATED_EVENT));
  return entry;
}

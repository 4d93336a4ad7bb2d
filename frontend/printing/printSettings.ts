// The device's print settings: whether the completion screen prints an order
// ticket at all, and whether the ticket carries one of the printer's message
// pictures. Readers load them each time they need a value, so a change made in
// the administration popup applies to the next order without any listener.

export interface PrintSettings {
  orderTicketEnabled: boolean;
  orderTicketMessageImageEnabled: boolean;
}

export const PRINT_SETTINGS_KEY = "kiosk_print_settings";
export const PRINT_SETTINGS_UPDATED_EVENT = "kiosk-print-settings-updated";

const DEFAULTS: PrintSettings = {
  orderTicketEnabled: true,
  orderTicketMessageImageEnabled: false,
};

/** The stored settings; anything missing, damaged or unreadable counts as the default. */
export function loadPrintSettings(): PrintSettings {
  if (typeof window === "undefined") return { ...DEFAULTS };
  let stored: unknown;
  try {
    const text = window.localStorage.getItem(PRINT_SETTINGS_KEY);
    if (text === null) return { ...DEFAULTS };
    stored = JSON.parse(text);
  } catch {
    return { ...DEFAULTS };
  }
  const o =
    stored !== null && typeof stored === "object" ? (stored as Record<string, unknown>) : {};
  return {
    orderTicketEnabled:
      typeof o.orderTicketEnabled === "boolean"
        ? o.orderTicketEnabled
        : DEFAULTS.orderTicketEnabled,
    orderTicketMessageImageEnabled: o.orderTicketMessageImageEnabled === true,
  };
}

/** Lays the patch over the stored settings, stores them and tells the page. */
export function savePrintSettings(patch: Partial<PrintSettings>): PrintSettings {
  const merged: PrintSettings = { ...loadPrintSettings() };
  if (patch.orderTicketEnabled !== undefined) merged.orderTicketEnabled = patch.orderTicketEnabled;
  if (patch.orderTicketMessageImageEnabled !== undefined)
    merged.orderTicketMessageImageEnabled = patch.orderTicketMessageImageEnabled;
  window.localStorage.setItem(PRINT_SETTINGS_KEY, JSON.stringify(merged));
  window.dispatchEvent(new Event(PRINT_SETTINGS_UPDATED_EVENT));
  return merged;
}

export const isOrderTicketEnabled = (): boolean => loadPrintSettings().orderTicketEnabled;

export const isOrderTicketMessageImageEnabled = (): boolean =>
  loadPrintSettings().orderTicketMessageImageEnabled;

// Settings the native host hands to the page at document start, only when it
// runs under test automation (see src/host/automation_settings.h): the back
// end's address of the test that drives it, and a factor that shortens the
// idle countdown together with the card agent's read limit. A kiosk started
// plainly hands nothing, and the page keeps its build's values.

export interface HostSettings {
  backendUrl?: string;
  timerScale: number;
}

export function readHostSettings(value: unknown): HostSettings {
  const settings: HostSettings = { timerScale: 1 };
  if (typeof value !== "object" || value === null) return settings;
  const { backendUrl, timerScale } = value as Record<string, unknown>;
  if (typeof backendUrl === "string" && /^https?:\/\/[^/?#@]+$/.test(backendUrl)) {
    settings.backendUrl = backendUrl;
  }
  if (typeof timerScale === "number" && timerScale > 0 && timerScale <= 1) {
    settings.timerScale = timerScale;
  }
  return settings;
}

export const HOST_SETTINGS: HostSettings = readHostSettings(
  (globalThis as { __KIOSK_HOST_SETTINGS__?: unknown }).__KIOSK_HOST_SETTINGS__,
);

// Build settings of the front end. Both come from the Vite environment at build
// time; without them the page talks to the local stand-in of the hosted back end
// that `./kiosk run` starts. A host under test automation may point the page at
// another back end (hostSettings.ts).
import { HOST_SETTINGS } from "./hostSettings";

const DEFAULT_BACKEND_URL = "http://127.0.0.1:54321";
const DEFAULT_PUBLISHABLE_KEY = "sb_publishable_kioskLocalStandInPublishableK01";

function setting(value: unknown, fallback: string): string {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : fallback;
}

export const BACKEND_URL: string =
  HOST_SETTINGS.backendUrl ?? setting(import.meta.env.VITE_KIOSK_BACKEND_URL, DEFAULT_BACKEND_URL);
export const PUBLISHABLE_KEY: string = setting(
  import.meta.env.VITE_KIOSK_PUBLISHABLE_KEY,
  DEFAULT_PUBLISHABLE_KEY,
);

/** The application's version, as the native package states it (src/app_config.cpp). */
export const APP_VERSION = "0.2.187";

/**
 * The maker's page for installing the kiosk by hand, opened from the
 * administration screen when an automatic update cannot be used.
 */
export const MANUAL_INSTALL_PAGE_URL: string = setting(
  import.meta.env.VITE_KIOSK_MANUAL_INSTALL_URL,
  "https://updates.pernavik.invalid/kiosk/install",
);

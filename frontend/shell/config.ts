// Build settings of the front end. Both come from the Vite environment at build
// time; without them the page talks to the local stand-in of the hosted back end
// that `./kiosk run` starts.
const DEFAULT_BACKEND_URL = "http://127.0.0.1:54321";
const DEFAULT_PUBLISHABLE_KEY = "sb_publishable_kioskLocalStandInPublishableK01";

function setting(value: unknown, fallback: string): string {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : fallback;
}

export const BACKEND_URL: string = setting(
  import.meta.env.VITE_KIOSK_BACKEND_URL,
  DEFAULT_BACKEND_URL,
);
export const PUBLISHABLE_KEY: string = setting(
  import.meta.env.VITE_KIOSK_PUBLISHABLE_KEY,
  DEFAULT_PUBLISHABLE_KEY,
);

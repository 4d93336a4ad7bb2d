// What the page tests and the page benchmarks share: their settings from the
// environment, the Chromium they drive, the stand-ins injected before the page
// loads, and the local back end's own commands.
import { execFileSync } from "node:child_process";
import { after, before } from "node:test";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { serveDist } from "./serve.mjs";

export const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};

export const STAND_INS = readFileSync(
  fileURLToPath(new URL("./stand-ins.js", import.meta.url)),
  "utf8",
);

// Without the networking switches Chromium keeps trying hosts this machine cannot reach.
export const CHROMIUM_FLAGS = [
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export function chromiumPath() {
  if (process.env.KIOSK_CHROMIUM) return process.env.KIOSK_CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"], {
    encoding: "utf8",
  }).trim();
}

/** The family that fontconfig gives for "sans-serif": what the kiosk host's web view falls back to. */
export function hostSansSerif() {
  try {
    return (
      execFileSync("fc-match", ["-f", "%{family[0]}", "sans-serif"], { encoding: "utf8" }).trim() ||
      "DejaVu Sans"
    );
  } catch {
    return "DejaVu Sans";
  }
}

/**
 * Draws the page with the host's fallback fonts. Chromium would take a Korean
 * font for Latin text of a Korean page where the host's web view takes the
 * system's sans-serif, whose wider glyphs are what labels must fit.
 */
export async function useHostFonts(page) {
  const family = hostSansSerif();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Page.enable");
  const fontFamilies = { standard: family, sansSerif: family };
  // Chromium picks the generic family by the script of the page's language, Korean.
  await cdp.send("Page.setFontFamilies", {
    fontFamilies,
    forScripts: [{ script: "Hang", fontFamilies }],
  });
}

export const launchChromium = () =>
  chromium.launch({ executablePath: chromiumPath(), headless: true, args: CHROMIUM_FLAGS });

const cluster = () => `${env("KIOSK_ROOT")}/backend/cluster.sh`;

/** A fresh connection code of the demo store. */
export const issueCode = () =>
  execFileSync(cluster(), ["code", env("KIOSK_BACKEND_DIR")], { encoding: "utf8" })
    .trim()
    .split(/\s+/)[0];

/** Runs one statement as the cluster's administrator. */
export const sql = (statement) =>
  execFileSync(cluster(), ["psql", env("KIOSK_BACKEND_DIR"), "-c", statement], {
    encoding: "utf8",
  });

/** A device credential for the demo store, as local-storage entries, obtained as the code screen does. */
export async function credentialStorage() {
  const key = env("KIOSK_PUBLISHABLE_KEY");
  const res = await fetch(`${env("KIOSK_BACKEND_URL")}/rest/v1/rpc/verify_device_token`, {
    method: "POST",
    headers: { apikey: key, Authorization: `Bearer ${key}`, "Content-Type": "application/json" },
    body: JSON.stringify({ p_token: issueCode() }),
  });
  const answer = await res.json();
  if (answer.success !== true) throw new Error(`no credential: ${JSON.stringify(answer)}`);
  return {
    kiosk_store_id: answer.store_id,
    kiosk_store_name: answer.store_name,
    kiosk_device_order_token: answer.device_order_token,
    kiosk_device_order_token_expires_at: answer.device_order_token_expires_at,
  };
}

/**
 * For the tests of one file: the built page served, Chromium, and a device
 * credential of the demo store, made before the first test and closed after the last.
 */
export function kioskSite() {
  const kiosk = { site: null, browser: null, storage: null };
  before(async () => {
    kiosk.site = await serveDist(env("KIOSK_E2E_DIST"));
    kiosk.browser = await launchChromium();
    kiosk.storage = await credentialStorage();
  });
  after(async () => {
    await kiosk.browser?.close();
    await kiosk.site?.close();
  });
  return kiosk;
}

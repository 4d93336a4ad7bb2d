import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig, loadEnv, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The same default as shell/config.ts: the local stand-in that `./kiosk run` starts.
const DEFAULT_BACKEND_URL = "http://127.0.0.1:54321";
const ROOT = fileURLToPath(new URL(".", import.meta.url));

// Packs the pay icons under /pay-icons/ and records, for the native host's
// content security policy, the plain-HTTP origin of the back end this build
// talks to (HTTPS origins are already allowed by the policy).
function kioskBuildFiles(backendUrl: string): Plugin {
  const iconDir = join(ROOT, "pay-icons");
  return {
    name: "kiosk-build-files",
    apply: "build",
    generateBundle() {
      for (const name of readdirSync(iconDir).sort()) {
        this.emitFile({
          type: "asset",
          fileName: `pay-icons/${name}`,
          source: readFileSync(join(iconDir, name)),
        });
      }
      const origin = new URL(backendUrl);
      const connectOrigins = origin.protocol === "http:" ? [origin.origin] : [];
      this.emitFile({
        type: "asset",
        fileName: ".kiosk-build.json",
        source: JSON.stringify({ connectOrigins }, null, 2) + "\n",
      });
    },
  };
}

// The build is embedded into the native binary and served from kiosk://app/,
// so every asset path is absolute from the root and no inline script is emitted.
export default defineConfig(({ mode }) => {
  const env = loadEnv(mode, ROOT, "VITE_");
  const backendUrl = env.VITE_KIOSK_BACKEND_URL?.trim() || DEFAULT_BACKEND_URL;
  return {
    plugins: [react(), kioskBuildFiles(backendUrl)],
    base: "/",
    build: {
      outDir: "dist",
      emptyOutDir: true,
      // WebKitGTK fetches preloaded modules twice; from memory that is cheap but pointless.
      modulePreload: false,
      assetsInlineLimit: 0,
    },
    test: {
      environment: "jsdom",
      include: ["**/*.test.ts", "**/*.test.tsx"],
      exclude: ["node_modules/**", "dist/**", "e2e/**"],
      // Component tests render whole screens; a loaded CI machine needs more than the default 5 s.
      testTimeout: 20_000,
    },
  };
});

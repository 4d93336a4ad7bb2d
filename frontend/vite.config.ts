import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The build is embedded into the native binary and served from kiosk://app/,
// so every asset path is absolute from the root and no inline script is emitted.
export default defineConfig({
  plugins: [react()],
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
  },
});

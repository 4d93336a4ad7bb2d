import { writeFileSync } from "node:fs";
import { loadConfig } from "./config.ts";
import { Gateway } from "./server.ts";

const config = loadConfig();
const gateway = new Gateway(config);

try {
  const port = await gateway.start();
  if (config.portFile) writeFileSync(config.portFile, `${port}\n`);
  console.log(`[gateway] listening on ${gateway.address}${config.testHooks ? " (test hooks on)" : ""}`);
} catch (err) {
  console.error("[gateway] could not start:", (err as Error).message);
  process.exit(1);
}

let stopping = false;
for (const signal of ["SIGTERM", "SIGINT"] as const) {
  process.on(signal, () => {
    if (stopping) return;
    stopping = true;
    gateway
      .stop()
      .catch((err) => console.error("[gateway] stop failed:", err))
      .finally(() => process.exit(0));
  });
}

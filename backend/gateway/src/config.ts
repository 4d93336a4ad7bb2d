import { randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";

// Settings of the gateway. Every value comes from the environment, with the
// local defaults of the stand-in.
export interface GatewayConfig {
  host: string;
  port: number;
  portFile: string | null;
  publishableKey: string;
  jwtSecret: string;
  jwtExpirySeconds: number;
  pg: { host: string; port: number; database: string; user: string; password: string };
  corsOrigins: string[];
  corsAllowLoopback: boolean;
  mediaDir: string | null;
  testHooks: boolean;
  // The change feed a chain shares: channels one socket may join, and
  // sockets one source address may hold open (the kiosks of a store share
  // one address).
  realtimeMaxChannelsPerSocket: number;
  realtimeMaxSocketsPerSource: number;
}

export const DEFAULT_PUBLISHABLE_KEY = "sb_publishable_kioskLocalStandInPublishableK01";

function readSecret(env: NodeJS.ProcessEnv, name: string): string {
  const file = env[`${name}_FILE`];
  if (file) return readFileSync(file, "utf8").trim();
  return env[name] ?? "";
}

function intSetting(value: string | undefined, fallback: number, name: string): number {
  if (value === undefined || value === "") return fallback;
  const n = Number(value);
  if (!Number.isInteger(n) || n < 0)
    throw new Error(`${name} must be a non-negative integer, got "${value}"`);
  return n;
}

export function loadConfig(env: NodeJS.ProcessEnv = process.env): GatewayConfig {
  const origins = (env.KIOSK_CORS_ORIGINS ?? "kiosk://app")
    .split(",")
    .map((o) => o.trim())
    .filter(Boolean);
  return {
    host: env.KIOSK_GATEWAY_HOST || "127.0.0.1",
    port: intSetting(env.KIOSK_GATEWAY_PORT, 54321, "KIOSK_GATEWAY_PORT"),
    portFile: env.KIOSK_GATEWAY_PORT_FILE || null,
    publishableKey: env.KIOSK_PUBLISHABLE_KEY || DEFAULT_PUBLISHABLE_KEY,
    // Sessions live in memory, so a secret made fresh at each start is enough
    // unless one is configured.
    jwtSecret: readSecret(env, "KIOSK_JWT_SECRET") || randomBytes(32).toString("hex"),
    jwtExpirySeconds: intSetting(env.KIOSK_JWT_EXPIRY_SECONDS, 3600, "KIOSK_JWT_EXPIRY_SECONDS"),
    pg: {
      host: env.KIOSK_PG_HOST || "127.0.0.1",
      port: intSetting(env.KIOSK_PG_PORT, 54329, "KIOSK_PG_PORT"),
      database: env.KIOSK_PG_DATABASE || "kiosk",
      user: env.KIOSK_PG_USER || "kiosk_gateway",
      password: readSecret(env, "KIOSK_PG_PASSWORD"),
    },
    corsOrigins: origins,
    corsAllowLoopback: env.KIOSK_CORS_ALLOW_LOOPBACK !== "0",
    mediaDir: env.KIOSK_MEDIA_DIR || null,
    testHooks: env.KIOSK_GATEWAY_TEST_HOOKS === "1",
    realtimeMaxChannelsPerSocket: intSetting(
      env.KIOSK_REALTIME_MAX_CHANNELS_PER_SOCKET,
      100,
      "KIOSK_REALTIME_MAX_CHANNELS_PER_SOCKET",
    ),
    realtimeMaxSocketsPerSource: intSetting(
      env.KIOSK_REALTIME_MAX_SOCKETS_PER_SOURCE,
      100,
      "KIOSK_REALTIME_MAX_SOCKETS_PER_SOURCE",
    ),
  };
}

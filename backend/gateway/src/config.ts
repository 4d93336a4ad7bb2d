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
  limits: GatewayLimits;
  // The change feed a chain shares: channels one socket may join, and
  // sockets one source address may hold open (the kiosks of a store share
  // one address).
  realtimeMaxChannelsPerSocket: number;
  realtimeMaxSocketsPerSource: number;
}

// Limits that keep one source from holding the database or filling memory.
// A value of 0 switches a limit off.
export interface GatewayLimits {
  // Statement time-out per role, as the hosted service sets it (3 s for the
  // anonymous role, 8 s for signed-in users).
  statementTimeoutMs: Record<"anon" | "authenticated" | "service_role", number>;
  // Database requests of one source address running at once, and waiting
  // behind them; a request beyond both is refused.
  sourceMaxActive: number;
  sourceMaxQueued: number;
  // Longest value a match/imatch filter may test; 0 refuses those filters.
  matchMaxLength: number;
  // Anonymous sign-ups: JSON size of the user metadata, sign-ups per source
  // address within the window, and how long a session lives without a refresh
  // and at most.
  userMetadataMaxBytes: number;
  signupsPerSource: number;
  signupWindowSeconds: number;
  sessionIdleSeconds: number;
  sessionMaxSeconds: number;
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
    limits: loadLimits(env),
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

function loadLimits(env: NodeJS.ProcessEnv): GatewayLimits {
  const n = (name: string, fallback: number) => intSetting(env[name], fallback, name);
  return {
    statementTimeoutMs: {
      anon: n("KIOSK_STATEMENT_TIMEOUT_ANON_MS", 3000),
      authenticated: n("KIOSK_STATEMENT_TIMEOUT_AUTHENTICATED_MS", 8000),
      service_role: n("KIOSK_STATEMENT_TIMEOUT_SERVICE_MS", 8000),
    },
    sourceMaxActive: n("KIOSK_SOURCE_MAX_ACTIVE_REQUESTS", 8),
    sourceMaxQueued: n("KIOSK_SOURCE_MAX_QUEUED_REQUESTS", 64),
    matchMaxLength: n("KIOSK_REST_MATCH_MAX_LENGTH", 0),
    userMetadataMaxBytes: n("KIOSK_AUTH_USER_METADATA_MAX_BYTES", 4096),
    signupsPerSource: n("KIOSK_AUTH_SIGNUPS_PER_SOURCE", 120),
    signupWindowSeconds: n("KIOSK_AUTH_SIGNUP_WINDOW_SECONDS", 600),
    sessionIdleSeconds: n("KIOSK_AUTH_SESSION_IDLE_SECONDS", 7200),
    sessionMaxSeconds: n("KIOSK_AUTH_SESSION_MAX_SECONDS", 86400),
  };
}

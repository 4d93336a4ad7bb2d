import { createHmac, randomBytes, randomUUID, timingSafeEqual } from "node:crypto";
import type { GatewayConfig } from "./config.ts";
import type { RequestContext } from "./db.ts";
import { HttpError } from "./http.ts";
import { sourceKey } from "./sourceLimit.ts";

// Anonymous sign-in with HS256 tokens and refresh-token rotation. Users and
// sessions live in memory: the kiosk signs in only for the refund screen and
// signs out again, and a restart of the stand-in ends every session. So that
// strangers cannot fill that memory, the metadata of a user is small, sign-ups
// per source address are counted, and a session ends when it is not refreshed
// for a while (and after a longest life); a user without a session is dropped,
// as nothing can sign in as an anonymous user again.

interface User {
  id: string;
  createdAt: string;
  userMetadata: Record<string, unknown>;
}

interface Session {
  id: string;
  userId: string;
  refreshToken: string;
  createdMs: number;
  refreshedMs: number;
}

export interface Claims {
  sub: string;
  aud: string;
  role: string;
  exp: number;
  iat: number;
  iss: string;
  session_id: string;
  is_anonymous: boolean;
  aal: string;
  amr: { method: string; timestamp: number }[];
}

const API_VERSION_HEADER = { "X-Supabase-Api-Version": "2024-01-01" };

export function authError(status: number, code: string, message: string): HttpError {
  return new HttpError(status, { code, error_code: code, msg: message, message }, API_VERSION_HEADER);
}

function b64url(data: Buffer | string): string {
  return Buffer.from(data).toString("base64url");
}

const SWEEP_INTERVAL_MS = 60_000;

export class AuthService {
  private users = new Map<string, User>();
  private sessions = new Map<string, Session>();
  private byRefresh = new Map<string, string>();
  // Times of the recent sign-ups of each source address.
  private signups = new Map<string, number[]>();
  private readonly sweeper: NodeJS.Timeout;

  constructor(
    private readonly config: GatewayConfig,
    private readonly issuer: string,
  ) {
    this.sweeper = setInterval(() => this.sweep(), SWEEP_INTERVAL_MS);
    this.sweeper.unref();
  }

  close(): void {
    clearInterval(this.sweeper);
  }

  private live(session: Session | undefined, now = Date.now()): session is Session {
    if (!session) return false;
    const { sessionIdleSeconds: idle, sessionMaxSeconds: max } = this.config.limits;
    if (idle > 0 && now - session.refreshedMs > idle * 1000) return false;
    if (max > 0 && now - session.createdMs > max * 1000) return false;
    return true;
  }

  private endSession(session: Session): void {
    this.sessions.delete(session.id);
    this.byRefresh.delete(session.refreshToken);
    for (const other of this.sessions.values()) if (other.userId === session.userId) return;
    this.users.delete(session.userId);
  }

  // Ends the sessions past their life and forgets sign-ups out of the window.
  sweep(now = Date.now()): void {
    for (const session of [...this.sessions.values()]) if (!this.live(session, now)) this.endSession(session);
    const since = now - this.config.limits.signupWindowSeconds * 1000;
    for (const [source, times] of this.signups) {
      const recent = times.filter((t) => t > since);
      if (recent.length === 0) this.signups.delete(source);
      else this.signups.set(source, recent);
    }
  }

  // Sizes of what is held, for the test hooks.
  counts(): { users: number; sessions: number; signupSources: number } {
    return { users: this.users.size, sessions: this.sessions.size, signupSources: this.signups.size };
  }

  // Refuses a sign-up from a source address that has made its share within
  // the window. The kiosks of one store share an address and each signs in at
  // every visit of the refund screen, which the default leaves room for.
  checkSignupAllowance(source: string | null): void {
    const { signupsPerSource: cap, signupWindowSeconds: window } = this.config.limits;
    if (cap === 0) return;
    const since = Date.now() - window * 1000;
    const recent = (this.signups.get(sourceKey(source ?? "unknown")) ?? []).filter((t) => t > since);
    if (recent.length >= cap) {
      throw new HttpError(
        429,
        {
          code: "over_request_rate_limit",
          error_code: "over_request_rate_limit",
          msg: "Request rate limit reached",
          message: "Request rate limit reached",
        },
        { ...API_VERSION_HEADER, "Retry-After": String(Math.ceil((recent[0] - since) / 1000)) },
      );
    }
  }

  private countSignup(source: string | null): void {
    const key = sourceKey(source ?? "unknown");
    const since = Date.now() - this.config.limits.signupWindowSeconds * 1000;
    const recent = (this.signups.get(key) ?? []).filter((t) => t > since);
    recent.push(Date.now());
    this.signups.set(key, recent);
  }

  sign(claims: Claims): string {
    const head = b64url(JSON.stringify({ alg: "HS256", typ: "JWT" }));
    const body = b64url(JSON.stringify(claims));
    const sig = createHmac("sha256", this.config.jwtSecret).update(`${head}.${body}`).digest("base64url");
    return `${head}.${body}.${sig}`;
  }

  // The claims of a valid, unexpired token of a live session, else the reason.
  verify(token: string): { claims: Claims } | { error: string } {
    const parts = token.split(".");
    if (parts.length !== 3) return { error: "JWT could not be decoded" };
    const expected = createHmac("sha256", this.config.jwtSecret).update(`${parts[0]}.${parts[1]}`).digest();
    const given = Buffer.from(parts[2], "base64url");
    if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
      return { error: "JWT signature is invalid" };
    }
    let claims: Claims;
    try {
      claims = JSON.parse(Buffer.from(parts[1], "base64url").toString("utf8"));
    } catch {
      return { error: "JWT could not be decoded" };
    }
    if (typeof claims.exp !== "number" || claims.exp * 1000 <= Date.now()) return { error: "JWT expired" };
    if (!this.live(this.sessions.get(claims.session_id))) return { error: "JWT session has ended" };
    return { claims };
  }

  // The role of a REST or functions request. A bearer equal to the key is the
  // anonymous role; anything else must be one of our tokens.
  contextFor(
    authorization: string | undefined,
    headers: Record<string, string>,
    source: string | null,
  ): RequestContext {
    const bearer = authorization?.match(/^Bearer\s+(.+)$/i)?.[1]?.trim();
    if (!bearer || bearer === this.config.publishableKey) {
      return { role: "anon", claims: { role: "anon" }, headers, source };
    }
    const v = this.verify(bearer);
    if ("error" in v) {
      throw new HttpError(401, { code: "PGRST301", details: null, hint: null, message: v.error });
    }
    return { role: "authenticated", claims: { ...v.claims }, headers, source };
  }

  private userJson(user: User) {
    return {
      id: user.id,
      aud: "authenticated",
      role: "authenticated",
      email: "",
      phone: "",
      app_metadata: {},
      user_metadata: user.userMetadata,
      identities: [],
      created_at: user.createdAt,
      updated_at: user.createdAt,
      is_anonymous: true,
    };
  }

  private issue(user: User, session: Session) {
    const now = Math.floor(Date.now() / 1000);
    const expiresIn = this.config.jwtExpirySeconds;
    const claims: Claims = {
      sub: user.id,
      aud: "authenticated",
      role: "authenticated",
      exp: now + expiresIn,
      iat: now,
      iss: this.issuer,
      session_id: session.id,
      is_anonymous: true,
      aal: "aal1",
      amr: [{ method: "anonymous", timestamp: now }],
    };
    return {
      access_token: this.sign(claims),
      token_type: "bearer",
      expires_in: expiresIn,
      expires_at: now + expiresIn,
      refresh_token: session.refreshToken,
      user: this.userJson(user),
    };
  }

  signUp(body: unknown, source: string | null) {
    const b = (body ?? {}) as Record<string, unknown>;
    if (b.email || b.phone) {
      throw authError(422, "email_provider_disabled", "Email and phone signups are disabled");
    }
    const data =
      b.data && typeof b.data === "object" && !Array.isArray(b.data)
        ? (b.data as Record<string, unknown>)
        : {};
    const max = this.config.limits.userMetadataMaxBytes;
    if (max > 0 && Buffer.byteLength(JSON.stringify(data)) > max) {
      throw authError(400, "validation_failed", `User metadata must not be larger than ${max} bytes`);
    }
    this.checkSignupAllowance(source);
    this.countSignup(source);
    const user: User = { id: randomUUID(), createdAt: new Date().toISOString(), userMetadata: data };
    this.users.set(user.id, user);
    return this.issue(user, this.newSession(user));
  }

  private newSession(user: User): Session {
    const now = Date.now();
    const session: Session = {
      id: randomUUID(),
      userId: user.id,
      refreshToken: randomBytes(24).toString("base64url"),
      createdMs: now,
      refreshedMs: now,
    };
    this.sessions.set(session.id, session);
    this.byRefresh.set(session.refreshToken, session.id);
    return session;
  }

  refresh(body: unknown) {
    const token = (body as Record<string, unknown> | null)?.refresh_token;
    const sessionId = typeof token === "string" ? this.byRefresh.get(token) : undefined;
    const session = sessionId ? this.sessions.get(sessionId) : undefined;
    const user = session ? this.users.get(session.userId) : undefined;
    if (!session || !user) {
      throw authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    }
    if (!this.live(session)) {
      this.endSession(session);
      throw authError(400, "session_expired", "Invalid Refresh Token: Session Expired");
    }
    session.refreshedMs = Date.now();
    // Rotation: the used refresh token stops working.
    this.byRefresh.delete(session.refreshToken);
    session.refreshToken = randomBytes(24).toString("base64url");
    this.byRefresh.set(session.refreshToken, session.id);
    return this.issue(user, session);
  }

  private bearerClaims(authorization: string | undefined): Claims {
    const bearer = authorization?.match(/^Bearer\s+(.+)$/i)?.[1]?.trim();
    if (!bearer || bearer === this.config.publishableKey) {
      throw authError(401, "no_authorization", "This endpoint requires a valid Bearer token");
    }
    const v = this.verify(bearer);
    if ("error" in v) {
      if (v.error === "JWT session has ended") throw authError(403, "session_not_found", "Session not found");
      throw authError(403, "bad_jwt", `invalid JWT: unable to parse or verify signature, ${v.error}`);
    }
    return v.claims;
  }

  logout(authorization: string | undefined, scope: string) {
    const claims = this.bearerClaims(authorization);
    for (const session of [...this.sessions.values()]) {
      const same = session.id === claims.session_id;
      const match = scope === "local" ? same : scope === "others" ? !same : true;
      if (session.userId === claims.sub && match) this.endSession(session);
    }
  }

  user(authorization: string | undefined) {
    const claims = this.bearerClaims(authorization);
    const user = this.users.get(claims.sub);
    if (!user) throw authError(403, "user_not_found", "User from sub claim in JWT does not exist");
    return this.userJson(user);
  }

  static readonly apiVersionHeader = API_VERSION_HEADER;
}

import { createHmac, randomBytes, randomUUID, timingSafeEqual } from "node:crypto";
import type { GatewayConfig } from "./config.ts";
import type { RequestContext } from "./db.ts";
import { HttpError } from "./http.ts";

// Anonymous sign-in with HS256 tokens and refresh-token rotation. Users and
// sessions live in memory: the kiosk signs in only for the refund screen and
// signs out again, and a restart of the stand-in ends every session.

interface User {
  id: string;
  createdAt: string;
  userMetadata: Record<string, unknown>;
}

interface Session {
  id: string;
  userId: string;
  refreshToken: string;
  revoked: boolean;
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

export class AuthService {
  private users = new Map<string, User>();
  private sessions = new Map<string, Session>();
  private byRefresh = new Map<string, string>();

  constructor(
    private readonly config: GatewayConfig,
    private readonly issuer: string,
  ) {}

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
    const session = this.sessions.get(claims.session_id);
    if (!session || session.revoked) return { error: "JWT session has ended" };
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

  signUp(body: unknown) {
    const b = (body ?? {}) as Record<string, unknown>;
    if (b.email || b.phone) {
      throw authError(422, "email_provider_disabled", "Email and phone signups are disabled");
    }
    const data =
      b.data && typeof b.data === "object" && !Array.isArray(b.data)
        ? (b.data as Record<string, unknown>)
        : {};
    const user: User = { id: randomUUID(), createdAt: new Date().toISOString(), userMetadata: data };
    this.users.set(user.id, user);
    return this.issue(user, this.newSession(user));
  }

  private newSession(user: User): Session {
    const session: Session = {
      id: randomUUID(),
      userId: user.id,
      refreshToken: randomBytes(24).toString("base64url"),
      revoked: false,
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
    if (!session || session.revoked || !user) {
      throw authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    }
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
    for (const session of this.sessions.values()) {
      const same = session.id === claims.session_id;
      const match = scope === "local" ? same : scope === "others" ? !same : true;
      if (session.userId === claims.sub && match && !session.revoked) {
        session.revoked = true;
        this.byRefresh.delete(session.refreshToken);
      }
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

import pg from "pg";
import type { GatewayConfig } from "./config.ts";
import { HttpError } from "./http.ts";
import { ClientGoneError, SourceLimiter } from "./sourceLimit.ts";

export type DbRole = "anon" | "authenticated" | "service_role";
const ROLES: readonly DbRole[] = ["anon", "authenticated", "service_role"];
const SETTINGS = Symbol("request settings");

// Who a request acts as, handed to PostgreSQL the way the hosted REST layer
// does: the role for grants, the claims and the headers for procedures and
// row policies, and the address the request came from (attempt limits).
export interface RequestContext {
  role: DbRole;
  claims: Record<string, unknown>;
  headers: Record<string, string>;
  source: string | null;
  // Aborted when the client has gone away: its query is cancelled.
  signal?: AbortSignal;
}

function pool(config: GatewayConfig, role: DbRole | null, max: number): pg.Pool {
  // The time-out goes into the connection's start-up options: a role is
  // switched in at connection start here, and settings of that role
  // (alter role ... set) apply only to a role that logs in.
  const timeout = role ? config.limits.statementTimeoutMs[role] : 0;
  const p = new pg.Pool({
    host: config.pg.host,
    port: config.pg.port,
    database: config.pg.database,
    user: config.pg.user,
    password: config.pg.password,
    max,
    idleTimeoutMillis: 30_000,
    // The role is fixed for the life of a connection, so a request needs no
    // role switch and no transaction of its own.
    options: role ? `-c TimeZone=UTC -c role=${role} -c statement_timeout=${timeout}` : "-c TimeZone=UTC",
  });
  p.on("error", (err) => console.error("[gateway] idle database connection failed:", err.message));
  return p;
}

// One pool per role for requests, and one for the gateway's own catalogue and
// change-feed queries.
export class Database {
  readonly meta: pg.Pool;
  private readonly byRole: Record<DbRole, pg.Pool>;
  private readonly limiter: SourceLimiter;

  constructor(config: GatewayConfig) {
    this.meta = pool(config, null, 4);
    this.limiter = new SourceLimiter(config.limits.sourceMaxActive, config.limits.sourceMaxQueued);
    this.byRole = {
      anon: pool(config, "anon", 20),
      authenticated: pool(config, "authenticated", 10),
      service_role: pool(config, "service_role", 4),
    };
  }

  // Runs fn as the request's role. REST and RPC calls are single statements,
  // atomic on their own; transactional work (server functions) asks for a
  // transaction. Reads run read only, so a GET can never change data.
  // Requests of one source address take their turn (the gateway's own work,
  // without a source, does not).
  async withRequest<T>(
    ctx: RequestContext,
    options: { readOnly: boolean; transaction?: boolean },
    fn: (client: pg.PoolClient) => Promise<T>,
  ): Promise<T> {
    const release = ctx.source === null ? null : await this.limiter.acquire(ctx.source, ctx.signal);
    try {
      return await this.onConnection(ctx, options, fn);
    } finally {
      release?.();
    }
  }

  private async onConnection<T>(
    ctx: RequestContext,
    options: { readOnly: boolean; transaction?: boolean },
    fn: (client: pg.PoolClient) => Promise<T>,
  ): Promise<T> {
    const client = (await this.byRole[ctx.role].connect()) as pg.PoolClient & {
      [SETTINGS]?: string;
      processID?: number;
    };
    let broken = false;
    // A request whose client has gone has its statement cancelled; the
    // connection is then closed rather than reused, so that a cancel arriving
    // late can never hit the next request's statement.
    let cancelled = false;
    const cancel = () => {
      cancelled = true;
      if (client.processID)
        this.meta.query("select pg_cancel_backend($1)", [client.processID]).catch((err: Error) => {
          console.error("[gateway] could not cancel a statement:", err.message);
        });
    };
    if (ctx.signal?.aborted) {
      client.release(true);
      throw new ClientGoneError();
    }
    ctx.signal?.addEventListener("abort", cancel, { once: true });
    try {
      const claims = JSON.stringify(ctx.claims);
      const headers = JSON.stringify(ctx.headers);
      const readOnly = options.readOnly ? "on" : "off";
      const source = ctx.source ?? "";
      // The settings stay on the connection; a connection that already holds
      // these exact values (the usual case for one kiosk) skips the round trip.
      const key = `${readOnly}\n${claims}\n${headers}\n${source}`;
      if (client[SETTINGS] !== key) {
        client[SETTINGS] = undefined;
        await client.query(
          "select set_config('request.jwt.claims', $1, false), set_config('request.headers', $2, false), " +
            "set_config('default_transaction_read_only', $3, false), set_config('request.source_address', $4, false)",
          [claims, headers, readOnly, source],
        );
        client[SETTINGS] = key;
      }
      if (!options.transaction) return await fn(client);
      await client.query("begin");
      try {
        const result = await fn(client);
        await client.query("commit");
        return result;
      } catch (err) {
        await client.query("rollback").catch(() => {
          broken = true;
        });
        throw err;
      }
    } catch (err) {
      // A refusal of ours, or a statement cut by its time-out, leaves the
      // connection as it was; a lost or terminated connection must not go
      // back to the pool.
      const code = (err as { code?: string }).code;
      if (
        !(err instanceof HttpError) &&
        (!code || code.startsWith("08") || (code.startsWith("57") && code !== "57014"))
      )
        broken = true;
      throw err;
    } finally {
      ctx.signal?.removeEventListener("abort", cancel);
      client.release(broken || cancelled);
    }
  }

  async end(): Promise<void> {
    await Promise.all([this.meta.end(), ...ROLES.map((r) => this.byRole[r].end())]);
  }
}

export function quoteIdent(name: string): string {
  return `"${name.replace(/"/g, '""')}"`;
}

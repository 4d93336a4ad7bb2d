import pg from "pg";
import type { GatewayConfig } from "./config.ts";

export type DbRole = "anon" | "authenticated" | "service_role";

// Who a request acts as, handed to PostgreSQL the way the hosted REST layer
// does: the role for grants, the claims and the headers for procedures.
export interface RequestContext {
  role: DbRole;
  claims: Record<string, unknown>;
  headers: Record<string, string>;
}

export function createPool(config: GatewayConfig): pg.Pool {
  const pool = new pg.Pool({
    host: config.pg.host,
    port: config.pg.port,
    database: config.pg.database,
    user: config.pg.user,
    password: config.pg.password,
    max: 20,
    idleTimeoutMillis: 30_000,
    options: "-c TimeZone=UTC",
  });
  pool.on("error", (err) => console.error("[gateway] idle database connection failed:", err.message));
  return pool;
}

// Runs fn in one transaction as the request's role. The transaction is read
// only for reads, so a GET can never change data.
export async function withRequest<T>(
  pool: pg.Pool,
  ctx: RequestContext,
  readOnly: boolean,
  fn: (client: pg.PoolClient) => Promise<T>,
): Promise<T> {
  const client = await pool.connect();
  let broken = false;
  try {
    await client.query(readOnly ? "begin read only" : "begin");
    await client.query(
      "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), set_config('request.headers', $3, true)",
      [ctx.role, JSON.stringify(ctx.claims), JSON.stringify(ctx.headers)],
    );
    const result = await fn(client);
    await client.query("commit");
    return result;
  } catch (err) {
    try {
      await client.query("rollback");
    } catch {
      broken = true;
    }
    throw err;
  } finally {
    client.release(broken);
  }
}

export function quoteIdent(name: string): string {
  return `"${name.replace(/"/g, '""')}"`;
}

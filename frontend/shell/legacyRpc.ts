// The fallback from a procedure's newer form to its older one, kept apart from
// the client so that code whose tests stand in for the client keeps the real rule.

/** The back end has no procedure of that name and arguments (PostgREST, PostgreSQL). */
export function isUndefinedRpcError(error: unknown): boolean {
  if (!error || typeof error !== "object") return false;
  const code = (error as { code?: unknown }).code;
  return code === "PGRST202" || code === "42883";
}

/** Calls a newer procedure and, when the back end does not know it, its older form. */
export async function withLegacyRpcFallback<R extends { error?: unknown }>(
  primary: () => PromiseLike<R>,
  legacy: () => PromiseLike<R>,
): Promise<R> {
  const first = await primary();
  if (isUndefinedRpcError(first?.error)) return await legacy();
  return first;
}

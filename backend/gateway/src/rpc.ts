import { createHash } from "node:crypto";
import type pg from "pg";
import { quoteIdent } from "./db.ts";
import { restError } from "./http.ts";
import type { FunctionInfo, SchemaCache } from "./schema.ts";

// The procedure whose parameters fit the given argument names: every name is
// a parameter and every parameter without a default is given.
function pick(candidates: FunctionInfo[] | undefined, names: string[]): FunctionInfo | null {
  if (!candidates) return null;
  const given = new Set(names);
  for (const fn of candidates) {
    const argNames = new Set(fn.args.map((a) => a.name));
    if (![...given].every((n) => argNames.has(n))) continue;
    if (!fn.args.slice(0, fn.requiredCount).every((a) => given.has(a.name))) continue;
    return fn;
  }
  return null;
}

function notFound(name: string, names: string[]) {
  const sorted = [...names].sort();
  if (sorted.length === 0) {
    return restError(
      404,
      "PGRST202",
      `Could not find the function public.${name} without parameters in the schema cache`,
      `Searched for the function public.${name} without parameters or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache.`,
    );
  }
  return restError(
    404,
    "PGRST202",
    `Could not find the function public.${name}(${sorted.join(", ")}) in the schema cache`,
    `Searched for the function public.${name} with parameters ${sorted.join(", ")} or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache.`,
  );
}

// Looked up in the catalogue before the call, so an undefined-function error
// raised inside a procedure body keeps its own code.
export async function resolveFunction(
  schema: SchemaCache,
  name: string,
  names: string[],
): Promise<FunctionInfo> {
  let fn = pick(schema.functions.get(name), names);
  if (!fn && (await schema.reloadAfterMiss())) fn = pick(schema.functions.get(name), names);
  if (!fn) throw notFound(name, names);
  return fn;
}

export interface RpcResult {
  // JSON text of the answer, or null for a procedure without one.
  body: string | null;
}

// Calls a procedure with named arguments. The arguments travel as one JSON
// parameter and are typed by json_to_record with the procedure's own
// parameter types, so uuid, boolean and array arguments arrive as such.
export async function callFunction(
  client: pg.PoolClient,
  fn: FunctionInfo,
  args: Record<string, unknown>,
): Promise<RpcResult> {
  const names = Object.keys(args);
  const argDefs = names.map((n) => {
    const def = fn.args.find((a) => a.name === n);
    if (!def) throw new Error(`argument ${n} vanished from ${fn.name}`);
    return def;
  });
  const from =
    names.length === 0
      ? ""
      : ` from json_to_record($1::json) as _a(${argDefs.map((a) => `${quoteIdent(a.name)} ${a.sqlType}`).join(", ")})`;
  const call = `public.${quoteIdent(fn.name)}(${argDefs.map((a) => `${quoteIdent(a.name)} => _a.${quoteIdent(a.name)}`).join(", ")})`;
  const params = names.length === 0 ? [] : [JSON.stringify(args)];
  let sql: string;
  if (fn.returnsVoid) {
    sql = `select ${call}${from}`;
    await client.query(prepared(sql, params));
    return { body: null };
  }
  const lateral = names.length === 0 ? ` from ${call} _r` : `${from}, lateral ${call} _r`;
  if (fn.returnsSet) {
    sql = `select coalesce(json_agg(_r), '[]'::json)::text as body${lateral}`;
  } else {
    sql = `select to_json(_r)::text as body${lateral}`;
  }
  const result = await client.query<{ body: string | null }>(prepared(sql, params));
  return { body: result.rows[0]?.body ?? "null" };
}

// Procedure calls are prepared once per connection: their text depends only on
// the procedure and the argument names, so the number of them stays small.
function prepared(text: string, values: unknown[]): pg.QueryConfig {
  return { name: `rpc_${createHash("sha1").update(text).digest("hex").slice(0, 20)}`, text, values };
}

// Arguments of a GET call come from the query string; arrays are sent as
// "{a,b}" and reach the procedure through the same typing.
export function argsFromQuery(params: URLSearchParams): Record<string, unknown> {
  const args: Record<string, unknown> = {};
  for (const [k, v] of params) args[k] = v;
  return args;
}

import type pg from "pg";
import { quoteIdent } from "./db.ts";
import { restError } from "./http.ts";
import type { SchemaCache, TableInfo } from "./schema.ts";

// The REST layer's query grammar: select lists with embedding, filters
// (column filters and and/or trees), order, limit and offset. Every identifier
// is checked against the catalogue and every value is a bound parameter.

export type Condition = {
  kind: "cond";
  column: string;
  negate: boolean;
  op: string;
  value: string;
};
export type Logic = { kind: "logic"; op: "and" | "or"; negate: boolean; children: FilterNode[] };
export type FilterNode = Condition | Logic;

export type SelectItem =
  | { kind: "star" }
  | { kind: "column"; name: string; alias: string | null; cast: string | null }
  | {
      kind: "embed";
      name: string;
      alias: string | null;
      hint: string | null;
      inner: boolean;
      items: SelectItem[];
    };

export interface OrderTerm {
  column: string;
  desc: boolean;
  nulls: "first" | "last" | null;
}

// Filters, order and paging for one level of the embedding tree, keyed by the
// path of relation names ("" for the top level).
export interface LevelOptions {
  filters: FilterNode[];
  order: OrderTerm[];
  limit: number | null;
  offset: number | null;
}

export interface ReadQuery {
  table: string;
  select: SelectItem[];
  levels: Map<string, LevelOptions>;
}

const RESERVED = new Set(["select", "order", "limit", "offset", "on_conflict", "columns"]);
const OPERATORS = new Set([
  "eq",
  "neq",
  "gt",
  "gte",
  "lt",
  "lte",
  "like",
  "ilike",
  "match",
  "imatch",
  "is",
  "isdistinct",
  "in",
  "cs",
  "cd",
  "ov",
]);

function parseError(message: string, details: string | null = null) {
  return restError(400, "PGRST100", message, details);
}

// Splits on commas at depth zero, outside double quotes.
export function splitTopLevel(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quoted = false;
  let current = "";
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (quoted) {
      current += ch;
      if (ch === "\\" && i + 1 < text.length) {
        current += text[++i];
      } else if (ch === '"') {
        quoted = false;
      }
      continue;
    }
    if (ch === '"') quoted = true;
    else if (ch === "(") depth++;
    else if (ch === ")") depth--;
    if (depth < 0) throw parseError(`"failed to parse" (${text})`, 'unexpected ")"');
    if (ch === "," && depth === 0) {
      parts.push(current);
      current = "";
    } else {
      current += ch;
    }
  }
  if (quoted || depth !== 0)
    throw parseError(`"failed to parse" (${text})`, "unbalanced quotes or parentheses");
  parts.push(current);
  return parts;
}

export function unquote(value: string): string {
  if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) {
    return value.slice(1, -1).replace(/\\(.)/g, "$1");
  }
  return value;
}

function stripParens(value: string, what: string): string {
  if (!value.startsWith("(") || !value.endsWith(")")) {
    throw parseError(`"failed to parse ${what}" (${value})`, "expected a list in parentheses");
  }
  return value.slice(1, -1);
}

// "[not.]op.value" of a column filter.
export function parseOperation(column: string, text: string): Condition {
  let rest = text;
  let negate = false;
  if (rest.startsWith("not.")) {
    negate = true;
    rest = rest.slice(4);
  }
  const dot = rest.indexOf(".");
  const op = dot < 0 ? rest : rest.slice(0, dot);
  if (!OPERATORS.has(op) || dot < 0) {
    throw parseError(
      `"failed to parse filter (${text})" (line 1, column 1)`,
      `unknown operator in ${column}`,
    );
  }
  return { kind: "cond", column, negate, op, value: rest.slice(dot + 1) };
}

// "(a.eq.1,or(b.is.null,c.gt.2))" of an and/or parameter.
export function parseLogic(op: "and" | "or", negate: boolean, text: string): Logic {
  const inner = stripParens(text, "logic tree");
  const children: FilterNode[] = [];
  for (const raw of splitTopLevel(inner)) {
    const part = raw.trim();
    const m = /^(not\.)?(and|or)(\(.*\))$/s.exec(part);
    if (m) {
      children.push(parseLogic(m[2] as "and" | "or", !!m[1], m[3]));
      continue;
    }
    const dot = part.indexOf(".");
    if (dot <= 0) throw parseError(`"failed to parse logic tree (${text})"`, `bad condition "${part}"`);
    const cond = parseOperation(part.slice(0, dot), part.slice(dot + 1));
    if (cond.op !== "in") cond.value = unquote(cond.value);
    children.push(cond);
  }
  return { kind: "logic", op, negate, children };
}

export function parseSelect(text: string): SelectItem[] {
  if (text.trim() === "") return [{ kind: "star" }];
  return splitTopLevel(text).map((raw) => {
    const part = raw.trim();
    if (part === "*") return { kind: "star" } as const;
    const paren = part.indexOf("(");
    if (paren >= 0) {
      if (!part.endsWith(")")) throw parseError(`"failed to parse select parameter (${text})"`);
      let head = part.slice(0, paren);
      const body = part.slice(paren + 1, -1);
      let alias: string | null = null;
      const colon = head.indexOf(":");
      if (colon >= 0) {
        alias = head.slice(0, colon);
        head = head.slice(colon + 1);
      }
      const [name, ...hints] = head.split("!");
      let inner = false;
      let hint: string | null = null;
      for (const h of hints) {
        if (h === "inner") inner = true;
        else if (h !== "left") hint = h;
      }
      if (!name) throw parseError(`"failed to parse select parameter (${text})"`);
      return { kind: "embed", name, alias, hint, inner, items: parseSelect(body) } as const;
    }
    let head = part;
    let alias: string | null = null;
    let cast: string | null = null;
    const castAt = head.indexOf("::");
    if (castAt >= 0) {
      cast = head.slice(castAt + 2);
      head = head.slice(0, castAt);
      // A cast names one type, written as a plain identifier; it is quoted
      // when used, so it can never carry SQL of its own.
      if (!/^[a-z_][a-z0-9_]*(\[\])?$/i.test(cast))
        throw parseError(`"failed to parse select parameter (${text})"`);
    }
    const colon = head.indexOf(":");
    if (colon >= 0) {
      alias = head.slice(0, colon);
      head = head.slice(colon + 1);
    }
    if (!head) throw parseError(`"failed to parse select parameter (${text})"`);
    return { kind: "column", name: head, alias, cast } as const;
  });
}

export function parseOrder(text: string): OrderTerm[] {
  return splitTopLevel(text).map((term) => {
    const parts = term.trim().split(".");
    const column = parts.shift() ?? "";
    let desc = false;
    let nulls: OrderTerm["nulls"] = null;
    for (const p of parts) {
      if (p === "asc") desc = false;
      else if (p === "desc") desc = true;
      else if (p === "nullsfirst") nulls = "first";
      else if (p === "nullslast") nulls = "last";
      else throw parseError(`"failed to parse order (${text})"`, `unexpected "${p}"`);
    }
    if (!column) throw parseError(`"failed to parse order (${text})"`);
    return { column, desc, nulls };
  });
}

function nonNegativeInt(value: string, name: string): number {
  if (!/^\d+$/.test(value)) throw parseError(`"failed to parse ${name} (${value})"`);
  return Number(value);
}

function level(levels: Map<string, LevelOptions>, path: string): LevelOptions {
  let l = levels.get(path);
  if (!l) {
    l = { filters: [], order: [], limit: null, offset: null };
    levels.set(path, l);
  }
  return l;
}

// Reads the query string of a table request into filters per embedding level.
// Keys are "col", "rel.col", "or", "rel.or", "not.or", "rel.order", …
export function parseQuery(params: URLSearchParams): {
  select: SelectItem[];
  levels: Map<string, LevelOptions>;
} {
  const levels = new Map<string, LevelOptions>();
  level(levels, "");
  let select: SelectItem[] = [{ kind: "star" }];
  for (const [key, value] of params) {
    if (key === "select") {
      select = parseSelect(value);
      continue;
    }
    if (key === "on_conflict" || key === "columns") continue;
    const segments = key.split(".");
    const last = segments[segments.length - 1];
    if (RESERVED.has(last)) {
      const path = segments.slice(0, -1).join(".");
      const l = level(levels, path);
      if (last === "order") l.order = parseOrder(value);
      else if (last === "limit") l.limit = nonNegativeInt(value, "limit");
      else if (last === "offset") l.offset = nonNegativeInt(value, "offset");
      continue;
    }
    if (last === "or" || last === "and") {
      let negate = false;
      let pathSegs = segments.slice(0, -1);
      if (pathSegs[pathSegs.length - 1] === "not") {
        negate = true;
        pathSegs = pathSegs.slice(0, -1);
      }
      level(levels, pathSegs.join(".")).filters.push(parseLogic(last, negate, value));
      continue;
    }
    const path = segments.slice(0, -1).join(".");
    level(levels, path).filters.push(parseOperation(last, value));
  }
  return { select, levels };
}

const TEXT_TYPES = new Set(["text", "character varying", "character", "citext"]);

export class SqlBuilder {
  params: unknown[] = [];
  private aliasCounter = 0;

  constructor(
    readonly schema: SchemaCache,
    readonly matchMaxLength = 0,
  ) {}

  param(value: unknown): string {
    this.params.push(value);
    return `$${this.params.length}`;
  }

  alias(): string {
    return `_a${this.aliasCounter++}`;
  }

  table(name: string): TableInfo {
    const t = this.schema.tables.get(name);
    if (!t) {
      throw restError(404, "PGRST205", `Could not find the table 'public.${name}' in the schema cache`);
    }
    return t;
  }

  column(table: TableInfo, name: string) {
    const c = table.columns.get(name);
    if (!c) throw restError(400, "42703", `column ${table.name}.${name} does not exist`);
    return c;
  }

  condition(node: FilterNode, alias: string, table: TableInfo): string {
    if (node.kind === "logic") {
      const parts = node.children.map((c) => this.condition(c, alias, table));
      const sql = parts.length === 0 ? "true" : `(${parts.join(node.op === "and" ? " and " : " or ")})`;
      return node.negate ? `not ${sql}` : sql;
    }
    const col = this.column(table, node.column);
    const ref = `${alias}.${quoteIdent(col.name)}`;
    let sql: string;
    switch (node.op) {
      case "eq":
      case "neq":
      case "gt":
      case "gte":
      case "lt":
      case "lte": {
        const sym = { eq: "=", neq: "<>", gt: ">", gte: ">=", lt: "<", lte: "<=" }[node.op];
        sql = `${ref} ${sym} ${this.param(node.value)}`;
        break;
      }
      case "like":
      case "ilike":
        sql = `${ref}::text ${node.op} ${this.param(node.value.replace(/\*/g, "%"))}`;
        break;
      case "match":
      case "imatch": {
        // A regular expression can back-track for longer than any time-out
        // is meant to cover, so it is tested on short text values only (and
        // refused when no length is set: the kiosk sends none).
        if (this.matchMaxLength === 0) {
          throw parseError(
            `"failed to parse filter (${node.op}.${node.value})"`,
            `${node.op} is not offered`,
          );
        }
        if (!TEXT_TYPES.has(col.sqlType.replace(/\(\d+\)$/, ""))) {
          throw parseError(
            `"failed to parse filter (${node.op}.${node.value})"`,
            `${node.op} applies to text columns only, not ${table.name}.${col.name}`,
          );
        }
        // case keeps the length test ahead of the expression.
        sql =
          `case when length(${ref}) <= ${this.param(this.matchMaxLength)} ` +
          `then ${ref} ${node.op === "match" ? "~" : "~*"} ${this.param(node.value)} else false end`;
        break;
      }
      case "isdistinct":
        sql = `${ref} is distinct from ${this.param(node.value)}`;
        break;
      case "is": {
        const v = node.value.toLowerCase();
        const kw = { null: "null", not_null: "not null", true: "true", false: "false", unknown: "unknown" }[
          v
        ];
        if (!kw)
          throw parseError(
            `"failed to parse filter (is.${node.value})"`,
            "is takes null, true, false or unknown",
          );
        sql = `${ref} is ${kw}`;
        break;
      }
      case "in": {
        const list =
          node.value === "()" ? [] : splitTopLevel(stripParens(node.value, "in list")).map(unquote);
        sql = `${ref} = any(${this.param([...new Set(list)])}::${col.sqlType}[])`;
        break;
      }
      case "cs":
      case "cd":
      case "ov": {
        const sym = { cs: "@>", cd: "<@", ov: "&&" }[node.op];
        let value = node.value;
        if (node.op === "ov" && col.sqlType.endsWith("[]") && value.startsWith("(")) {
          value = `{${stripParens(value, "overlap list")}}`;
        }
        sql = `${ref} ${sym} ${this.param(value)}::${col.sqlType}`;
        break;
      }
      default:
        throw parseError(`"failed to parse filter (${node.op})"`);
    }
    return node.negate ? `not (${sql})` : sql;
  }

  orderBy(terms: OrderTerm[], alias: string, table: TableInfo): string {
    if (terms.length === 0) return "";
    const parts = terms.map((t) => {
      const col = this.column(table, t.column);
      let s = `${alias}.${quoteIdent(col.name)} ${t.desc ? "desc" : "asc"}`;
      if (t.nulls) s += ` nulls ${t.nulls}`;
      return s;
    });
    return ` order by ${parts.join(", ")}`;
  }

  paging(l: LevelOptions | undefined): string {
    let s = "";
    if (l?.limit != null) s += ` limit ${this.param(l.limit)}`;
    if (l?.offset != null) s += ` offset ${this.param(l.offset)}`;
    return s;
  }

  private relationship(parent: TableInfo, item: Extract<SelectItem, { kind: "embed" }>) {
    const target = this.schema.tables.get(item.name);
    if (!target) {
      throw restError(
        400,
        "PGRST200",
        `Could not find a relationship between '${parent.name}' and '${item.name}' in the schema cache`,
        `Searched for a foreign key relationship between '${parent.name}' and '${item.name}' in the schema 'public', but no matches were found.`,
      );
    }
    const candidates = [
      ...this.schema.foreignKeys
        .filter((fk) => fk.table === target.name && fk.refTable === parent.name)
        .map((fk) => ({ fk, toMany: true })),
      ...this.schema.foreignKeys
        .filter((fk) => fk.table === parent.name && fk.refTable === target.name)
        .map((fk) => ({ fk, toMany: false })),
    ].filter(
      (c) =>
        !item.hint || c.fk.name === item.hint || (c.fk.columns.length === 1 && c.fk.columns[0] === item.hint),
    );
    if (candidates.length === 0) {
      throw restError(
        400,
        "PGRST200",
        `Could not find a relationship between '${parent.name}' and '${item.name}' in the schema cache`,
        `Searched for a foreign key relationship between '${parent.name}' and '${item.name}' in the schema 'public', but no matches were found.`,
      );
    }
    if (candidates.length > 1) {
      throw restError(
        300,
        "PGRST201",
        `Could not embed because more than one relationship was found for '${parent.name}' and '${item.name}'`,
        candidates.map((c) => c.fk.name).join(", "),
        `Try changing '${item.name}' to one of the relationship names, e.g. '${item.name}!${candidates[0].fk.name}'.`,
      );
    }
    return { target, ...candidates[0] };
  }

  // The select list of one level, with embedded relations as sub-selects.
  // innerJoins collects the exists() tests that !inner adds to the parent.
  selectList(
    items: SelectItem[],
    table: TableInfo,
    alias: string,
    path: string,
    levels: Map<string, LevelOptions>,
    innerJoins: string[],
  ): string {
    const out: string[] = [];
    for (const item of items) {
      if (item.kind === "star") {
        out.push(`${alias}.*`);
      } else if (item.kind === "column") {
        const col = this.column(table, item.name);
        let expr = `${alias}.${quoteIdent(col.name)}`;
        if (item.cast) {
          const array = item.cast.endsWith("[]");
          expr += `::${quoteIdent(item.cast.replace(/\[\]$/, "").toLowerCase())}${array ? "[]" : ""}`;
        }
        out.push(`${expr} as ${quoteIdent(item.alias ?? col.name)}`);
      } else {
        const rel = this.relationship(table, item);
        const childPath = path ? `${path}.${item.alias ?? item.name}` : (item.alias ?? item.name);
        const childLevel = levels.get(childPath) ?? levels.get(path ? `${path}.${item.name}` : item.name);
        const ca = this.alias();
        const join = rel.fk.columns
          .map((c, i) =>
            rel.toMany
              ? `${ca}.${quoteIdent(c)} = ${alias}.${quoteIdent(rel.fk.refColumns[i])}`
              : `${ca}.${quoteIdent(rel.fk.refColumns[i])} = ${alias}.${quoteIdent(c)}`,
          )
          .join(" and ");
        const conds = [join, ...(childLevel?.filters ?? []).map((f) => this.condition(f, ca, rel.target))];
        const nestedInner: string[] = [];
        const inner = this.selectList(item.items, rel.target, ca, childPath, levels, nestedInner);
        conds.push(...nestedInner);
        const where = conds.join(" and ");
        const sub = this.alias();
        if (rel.toMany) {
          out.push(
            `coalesce((select json_agg(${sub}) from (select ${inner} from public.${quoteIdent(rel.target.name)} ${ca} where ${where}` +
              `${this.orderBy(childLevel?.order ?? [], ca, rel.target)}${this.paging(childLevel)}) ${sub}), '[]'::json) as ${quoteIdent(item.alias ?? item.name)}`,
          );
        } else {
          out.push(
            `(select row_to_json(${sub}) from (select ${inner} from public.${quoteIdent(rel.target.name)} ${ca} where ${where} limit 1) ${sub}) as ${quoteIdent(item.alias ?? item.name)}`,
          );
        }
        if (item.inner) {
          innerJoins.push(
            `exists (select 1 from public.${quoteIdent(rel.target.name)} ${ca} where ${where})`,
          );
        }
      }
    }
    return out.length ? out.join(", ") : `${alias}.*`;
  }

  // Top-level filters, with the !inner tests.
  where(table: TableInfo, alias: string, levels: Map<string, LevelOptions>, innerJoins: string[]): string {
    const conds = [
      ...(levels.get("")?.filters ?? []).map((f) => this.condition(f, alias, table)),
      ...innerJoins,
    ];
    return conds.length ? ` where ${conds.join(" and ")}` : "";
  }
}

export interface ReadResult {
  body: string;
  rowCount: number;
  total: number | null;
}

// One table read: the rows as JSON text, and the total when a count is asked.
export async function readTable(
  client: pg.PoolClient,
  schema: SchemaCache,
  tableName: string,
  params: URLSearchParams,
  withCount: boolean,
  matchMaxLength = 0,
): Promise<ReadResult> {
  const { select, levels } = parseQuery(params);
  const b = new SqlBuilder(schema, matchMaxLength);
  const table = b.table(tableName);
  const alias = b.alias();
  const innerJoins: string[] = [];
  const list = b.selectList(select, table, alias, "", levels, innerJoins);
  const top = levels.get("");
  const where = b.where(table, alias, levels, innerJoins);
  const source = `select ${list} from public.${quoteIdent(table.name)} ${alias}${where}${b.orderBy(top?.order ?? [], alias, table)}`;
  if (withCount) {
    // The total counts the filtered rows before limit and offset.
    const sql =
      `with _f as (${source}) select (select count(*) from _f)::int as total, count(*)::int as n, ` +
      `coalesce(json_agg(_t), '[]'::json)::text as body from (select * from _f${b.paging(top)}) _t`;
    const result = await client.query<{ total: number; n: number; body: string }>(sql, b.params);
    const row = result.rows[0];
    return { body: row.body, rowCount: row.n, total: row.total };
  }
  const sql = `select count(*)::int as n, coalesce(json_agg(_t), '[]'::json)::text as body from (${source}${b.paging(top)}) _t`;
  const result = await client.query<{ n: number; body: string }>(sql, b.params);
  const total: number | null = null;
  return { body: result.rows[0].body, rowCount: result.rows[0].n, total };
}

export type WriteKind = "insert" | "upsert" | "ignore" | "update" | "delete";

// Writes on a table. The grants decide who may write: the public key may not.
export async function writeTable(
  client: pg.PoolClient,
  schema: SchemaCache,
  tableName: string,
  kind: WriteKind,
  params: URLSearchParams,
  body: unknown,
): Promise<{ body: string; rowCount: number }> {
  const b = new SqlBuilder(schema);
  const table = b.table(tableName);
  const alias = b.alias();
  const { levels } = parseQuery(params);
  const target = `public.${quoteIdent(table.name)}`;
  let statement: string;
  if (kind === "delete") {
    statement = `delete from ${target} ${alias}${b.where(table, alias, levels, [])} returning ${alias}.*`;
  } else {
    const rows = Array.isArray(body) ? body : [body];
    if (rows.length === 0 || rows.some((r) => typeof r !== "object" || r === null || Array.isArray(r))) {
      throw restError(400, "PGRST102", "All object keys must match");
    }
    const keys = [...new Set(rows.flatMap((r) => Object.keys(r as object)))];
    const cols = keys.map((k) => quoteIdent(b.column(table, k).name));
    if (cols.length === 0) throw restError(400, "PGRST102", "Empty or invalid json");
    if (kind === "update") {
      if (Array.isArray(body)) throw restError(400, "PGRST102", "Empty or invalid json");
      const json = b.param(JSON.stringify(body));
      const set =
        cols.length === 1
          ? `${cols[0]} = (select ${cols[0]} from json_populate_record(null::${target}, ${json}::json))`
          : `(${cols.join(", ")}) = (select ${cols.join(", ")} from json_populate_record(null::${target}, ${json}::json))`;
      statement = `update ${target} ${alias} set ${set}${b.where(table, alias, levels, [])} returning ${alias}.*`;
    } else {
      const json = b.param(JSON.stringify(rows));
      let conflict = "";
      if (kind === "upsert" || kind === "ignore") {
        const onConflict = params.get("on_conflict");
        const conflictCols = onConflict
          ? onConflict.split(",").map((c) => quoteIdent(b.column(table, c.trim()).name))
          : table.primaryKey.map(quoteIdent);
        if (conflictCols.length === 0)
          throw restError(400, "PGRST102", "on_conflict is required for this table");
        const updates = cols.filter((c) => !conflictCols.includes(c)).map((c) => `${c} = excluded.${c}`);
        conflict =
          kind === "ignore" || updates.length === 0
            ? ` on conflict (${conflictCols.join(", ")}) do nothing`
            : ` on conflict (${conflictCols.join(", ")}) do update set ${updates.join(", ")}`;
      }
      statement =
        `insert into ${target} as ${alias} (${cols.join(", ")}) select ${cols.join(", ")} ` +
        `from json_populate_recordset(null::${target}, ${json}::json)${conflict} returning ${alias}.*`;
    }
  }
  const sql = `with _w as (${statement}) select count(*)::int as n, coalesce(json_agg(_w), '[]'::json)::text as body from _w`;
  const result = await client.query<{ n: number; body: string }>(sql, b.params);
  return { body: result.rows[0].body, rowCount: result.rows[0].n };
}

import type pg from "pg";

export interface ColumnInfo {
  name: string;
  // format_type(): usable in a cast ("uuid", "text[]", "timestamp with time zone").
  sqlType: string;
  // pg_type.typname, as the realtime feed reports it ("uuid", "_text", "timestamptz").
  typname: string;
}

export interface TableInfo {
  name: string;
  columns: Map<string, ColumnInfo>;
  columnList: ColumnInfo[];
  primaryKey: string[];
  // Row policies decide which rows a request reads; the change feed asks the
  // database for these tables only.
  rowSecurity: boolean;
  // The feed sends the whole old row only for these; of the others the key.
  replicaFull: boolean;
}

export interface ForeignKey {
  name: string;
  table: string;
  columns: string[];
  refTable: string;
  refColumns: string[];
}

export interface FunctionArg {
  name: string;
  sqlType: string;
}

export interface FunctionInfo {
  name: string;
  args: FunctionArg[];
  requiredCount: number;
  returnsSet: boolean;
  returnsVoid: boolean;
  returnsComposite: boolean;
  volatile: boolean;
}

// The catalogue of the exposed schema as the REST layer sees it: tables with
// their columns and keys, foreign keys for embedding, and procedures by name.
export class SchemaCache {
  tables = new Map<string, TableInfo>();
  foreignKeys: ForeignKey[] = [];
  functions = new Map<string, FunctionInfo[]>();
  private version: string | null = null;
  private loading: Promise<void> | null = null;

  constructor(private readonly pool: pg.Pool) {}

  async load(): Promise<void> {
    if (!this.loading) {
      this.loading = this.doLoad().finally(() => {
        this.loading = null;
      });
    }
    return this.loading;
  }

  // A lookup that missed may be a procedure or table created after the last
  // load. The schema counter tells without reloading, so a stream of bogus
  // names costs one small query each, not a catalogue load.
  async reloadAfterMiss(): Promise<boolean> {
    if (this.loading) {
      await this.loading;
      return true;
    }
    const r = await this.pool.query<{ version: string }>("select version::text from private.schema_version");
    if (r.rows[0]?.version === this.version) return false;
    await this.load();
    return true;
  }

  private async doLoad(): Promise<void> {
    const client = await this.pool.connect();
    try {
      const version = await client.query<{ version: string }>(
        "select version::text from private.schema_version",
      );
      const cols = await client.query<{
        table_name: string;
        name: string;
        sql_type: string;
        typname: string;
        row_security: boolean;
        replica_full: boolean;
      }>(
        `select c.relname as table_name, a.attname as name, format_type(a.atttypid, a.atttypmod) as sql_type,
                t.typname, c.relrowsecurity as row_security, c.relreplident = 'f' as replica_full
           from pg_class c
           join pg_namespace n on n.oid = c.relnamespace
           join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
           join pg_type t on t.oid = a.atttypid
          where n.nspname = 'public' and c.relkind in ('r', 'v', 'm', 'p', 'f')
          order by c.relname, a.attnum`,
      );
      const pks = await client.query<{ table_name: string; cols: string[] }>(
        `select c.relname as table_name,
                array(select a.attname from unnest(i.indkey) with ordinality k(attnum, ord)
                        join pg_attribute a on a.attrelid = c.oid and a.attnum = k.attnum order by k.ord)::text[] as cols
           from pg_index i
           join pg_class c on c.oid = i.indrelid
           join pg_namespace n on n.oid = c.relnamespace
          where n.nspname = 'public' and i.indisprimary`,
      );
      const fks = await client.query<{
        name: string;
        table_name: string;
        cols: string[];
        ref_table: string;
        ref_cols: string[];
      }>(
        `select con.conname as name, c.relname as table_name, r.relname as ref_table,
                array(select a.attname from unnest(con.conkey) with ordinality k(attnum, ord)
                        join pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.attnum order by k.ord)::text[] as cols,
                array(select a.attname from unnest(con.confkey) with ordinality k(attnum, ord)
                        join pg_attribute a on a.attrelid = con.confrelid and a.attnum = k.attnum order by k.ord)::text[] as ref_cols
           from pg_constraint con
           join pg_class c on c.oid = con.conrelid
           join pg_namespace n on n.oid = c.relnamespace
           join pg_class r on r.oid = con.confrelid
           join pg_namespace rn on rn.oid = r.relnamespace
          where con.contype = 'f' and n.nspname = 'public' and rn.nspname = 'public'`,
      );
      const fns = await client.query<{
        name: string;
        arg_names: string[] | null;
        arg_types: string[];
        arg_modes: string[] | null;
        defaults: number;
        retset: boolean;
        rettype: string;
        composite: boolean;
        volatile: string;
      }>(
        `select p.proname as name, p.proargnames as arg_names, p.proargmodes::text[] as arg_modes,
                array(select format_type(t, null) from unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) t) as arg_types,
                p.pronargdefaults as defaults, p.proretset as retset, format_type(p.prorettype, null) as rettype,
                (rt.typtype = 'c' or p.prorettype = 'record'::regtype) as composite, p.provolatile as volatile
           from pg_proc p
           join pg_namespace n on n.oid = p.pronamespace
           join pg_type rt on rt.oid = p.prorettype
          where n.nspname = 'public' and p.prokind = 'f'`,
      );

      const tables = new Map<string, TableInfo>();
      for (const row of cols.rows) {
        let table = tables.get(row.table_name);
        if (!table) {
          table = {
            name: row.table_name,
            columns: new Map(),
            columnList: [],
            primaryKey: [],
            rowSecurity: row.row_security,
            replicaFull: row.replica_full,
          };
          tables.set(row.table_name, table);
        }
        const col = { name: row.name, sqlType: row.sql_type, typname: row.typname };
        table.columns.set(row.name, col);
        table.columnList.push(col);
      }
      for (const row of pks.rows) {
        const table = tables.get(row.table_name);
        if (table) table.primaryKey = row.cols;
      }
      const functions = new Map<string, FunctionInfo[]>();
      for (const row of fns.rows) {
        const modes = row.arg_modes ?? row.arg_types.map(() => "i");
        const args: FunctionArg[] = [];
        let unnamed = false;
        row.arg_types.forEach((sqlType, i) => {
          if (modes[i] !== "i" && modes[i] !== "b" && modes[i] !== "v") return;
          const name = row.arg_names?.[i] ?? "";
          if (!name) unnamed = true;
          args.push({ name, sqlType });
        });
        // Procedures with unnamed parameters cannot be called with named
        // arguments; the REST layer does not offer them.
        if (unnamed) continue;
        const info: FunctionInfo = {
          name: row.name,
          args,
          requiredCount: args.length - row.defaults,
          returnsSet: row.retset,
          returnsVoid: row.rettype === "void",
          returnsComposite: row.composite,
          volatile: row.volatile === "v",
        };
        const list = functions.get(row.name) ?? [];
        list.push(info);
        functions.set(row.name, list);
      }
      this.tables = tables;
      this.foreignKeys = fks.rows.map((r) => ({
        name: r.name,
        table: r.table_name,
        columns: r.cols,
        refTable: r.ref_table,
        refColumns: r.ref_cols,
      }));
      this.functions = functions;
      this.version = version.rows[0]?.version ?? null;
    } finally {
      client.release();
    }
  }
}

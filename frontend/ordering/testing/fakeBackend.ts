// A stand-in for the back-end client's table reads and procedure calls in unit
// tests: every read answers from `tables` (rows filtered by the eq() calls made)
// or with the error set for that table, and records what was asked.

type Row = Record<string, unknown>;

export interface FakeRead {
  table: string;
  select: string;
  eq: [string, unknown][];
}

export class FakeBackend {
  tables: Record<string, Row[]> = {};
  errors: Record<string, { code?: string; message: string } | undefined> = {};
  rpcAnswers: Record<string, () => { data: unknown; error: unknown }> = {};
  reads: FakeRead[] = [];
  /** When set, every read waits for this promise first. */
  gate: Promise<void> | null = null;

  from = (table: string) => {
    const read: FakeRead = { table, select: "", eq: [] };
    let single = false;
    let maybe = false;
    const answer = async () => {
      if (this.gate) await this.gate;
      this.reads.push(read);
      const error = this.errors[table];
      if (error) return { data: null, error };
      const rows = (this.tables[table] ?? []).filter((r) =>
        read.eq.every(([k, v]) => k.includes(".") || r[k] === v),
      );
      if (single)
        return rows.length === 1
          ? { data: rows[0], error: null }
          : { data: null, error: { code: "PGRST116", message: "not one row" } };
      if (maybe) return { data: rows[0] ?? null, error: null };
      return { data: rows, error: null };
    };
    const builder = {
      select: (cols: string) => ((read.select = cols), builder),
      eq: (k: string, v: unknown) => (read.eq.push([k, v]), builder),
      or: () => builder,
      order: () => builder,
      limit: () => builder,
      single: () => ((single = true), builder),
      maybeSingle: () => ((maybe = true), builder),
      then: (ok: (v: unknown) => unknown, fail?: (e: unknown) => unknown) =>
        answer().then(ok, fail),
    };
    return builder;
  };

  rpc = async (name: string) => {
    const a = this.rpcAnswers[name];
    return a ? a() : { data: null, error: { code: "PGRST202", message: `no ${name}` } };
  };
}

// A stand-in for the back-end client in the dialogs' tests: procedures answer
// from a handler (which may hold its answer back), content pages from a map,
// and every call is recorded.

export interface Answer {
  data: unknown;
  error: { message?: string; code?: string } | null;
}

export type RpcHandler = (
  name: string,
  params: Record<string, unknown>,
) => Answer | Promise<Answer>;

export interface RecordedCall {
  name: string;
  params: Record<string, unknown>;
}

export const ok = (data: unknown): Answer => ({ data, error: null });
export const failed = (message: string, code = "P0001"): Answer => ({
  data: null,
  error: { message, code },
});

/** A promise whose answer the test gives later. */
export function held<T>() {
  let release!: (v: T) => void;
  const promise = new Promise<T>((r) => (release = r));
  return { promise, release };
}

export class DialogBackend {
  calls: RecordedCall[] = [];
  pages: Record<string, { id: string; title: string; body: string } | Promise<unknown> | null> = {};
  pageReads: string[] = [];
  handler: RpcHandler = () => ok(null);

  rpc = (name: string, params: Record<string, unknown> = {}) => {
    this.calls.push({ name, params });
    return Promise.resolve(this.handler(name, params));
  };

  from = (table: string) => {
    const filters: Record<string, unknown> = {};
    const answer = async () => {
      const slug = String(filters.slug);
      this.pageReads.push(slug);
      const page = await this.pages[slug];
      if (table !== "content_pages" || filters.is_active !== true) return ok(null);
      return ok(page ?? null);
    };
    const chain = {
      select: () => chain,
      eq: (key: string, value: unknown) => ((filters[key] = value), chain),
      limit: () => chain,
      maybeSingle: () => answer(),
    };
    return chain;
  };

  /** The names of the procedures called, in order. */
  get names(): string[] {
    return this.calls.map((c) => c.name);
  }
}

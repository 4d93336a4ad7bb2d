// The dialogs' view of the one back-end fake (shell/testing/fakeBackend.ts):
// procedures answer from `handler` (which may hold its answer back), content
// pages from `pages`, and every call is recorded.

import { FakeBackend, type FakeRead } from "../../shell/testing/fakeBackend";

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
  pages: Record<string, { id: string; title: string; body: string } | Promise<unknown> | null> = {};
  pageReads: string[] = [];
  handler: RpcHandler = () => ok(null);

  private readonly fake = new FakeBackend({
    rpc: async (name, params) => this.handler(name, params),
    column: (table, _column, _id, eq) => this.page(table, eq),
  });

  /** The procedure call as the dialogs' code takes it (see dialog/backend.ts). */
  rpc = (name: string, params: Record<string, unknown> = {}): PromiseLike<Answer> =>
    this.fake.rpc(name, params) as unknown as PromiseLike<Answer>;

  from = (table: string) => this.fake.from(table);

  /** The procedure calls, in order. */
  get calls(): RecordedCall[] {
    return this.fake.rpcCalls.map(({ name, args }) => ({ name, params: args }));
  }

  /** The names of the procedures called, in order. */
  get names(): string[] {
    return this.fake.rpcCalls.map((c) => c.name);
  }

  // Only an active page is shown: a read that does not ask for one gets none.
  private async page(table: string, eq: FakeRead["eq"]): Promise<Answer> {
    const filters = Object.fromEntries(eq);
    const slug = String(filters.slug);
    this.pageReads.push(slug);
    const page = await this.pages[slug];
    if (table !== "content_pages" || filters.is_active !== true) return ok(null);
    return ok(page ?? null);
  }
}

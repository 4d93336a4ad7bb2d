import { HttpError } from "./http.ts";

interface Waiter {
  start: () => void;
}

interface SourceState {
  active: number;
  waiting: Waiter[];
}

// The request was given up by its client before it reached the database.
export class ClientGoneError extends Error {
  constructor() {
    super("the client went away");
  }
}

export function tooManyRequests(message: string): HttpError {
  return new HttpError(
    429,
    { code: "too_many_requests", details: null, hint: "Try again in a moment.", message },
    { "Retry-After": "1" },
  );
}

// The key a source address is counted under. One IPv6 host may use every
// address of its /64 network, so those count as one source; an IPv4 address
// counts alone.
export function sourceKey(address: string): string {
  if (!address.includes(":")) return address;
  const bare = address.replace(/%.*$/, "").toLowerCase();
  const [head, tail] = bare.split("::");
  const left = head ? head.split(":") : [];
  const right = tail ? tail.split(":") : [];
  // A dotted IPv4 tail ("::ffff:1.2.3.4") stands for two groups.
  const width = [...left, ...right].reduce((n, g) => n + (g.includes(".") ? 2 : 1), 0);
  const groups =
    tail === undefined ? left : [...left, ...Array<string>(Math.max(0, 8 - width)).fill("0"), ...right];
  const prefix = groups
    .slice(0, 4)
    .map((g) => (/^[0-9a-f]{1,4}$/.test(g) ? parseInt(g, 16).toString(16) : "0"));
  return `${prefix.join(":")}::/64`;
}

// Database requests per source address: at most maxActive run at once, the
// next maxQueued wait in order, and anything beyond is refused, so that one
// address can hold only a share of the pool however many requests it sends.
export class SourceLimiter {
  private readonly sources = new Map<string, SourceState>();

  constructor(
    private readonly maxActive: number,
    private readonly maxQueued: number,
  ) {}

  // Resolves to the release of the slot once the request may run.
  async acquire(address: string, signal?: AbortSignal): Promise<() => void> {
    if (this.maxActive === 0) return () => {};
    if (signal?.aborted) throw new ClientGoneError();
    const source = sourceKey(address);
    let state = this.sources.get(source);
    if (!state) {
      state = { active: 0, waiting: [] };
      this.sources.set(source, state);
    }
    const s = state;
    const release = this.releaser(source, s);
    if (s.active < this.maxActive) {
      s.active++;
      return release;
    }
    if (s.waiting.length >= this.maxQueued) {
      throw tooManyRequests("Too many database requests from this address at once");
    }
    await new Promise<void>((resolve, reject) => {
      const onAbort = () => {
        const i = s.waiting.indexOf(waiter);
        if (i >= 0) s.waiting.splice(i, 1);
        this.forget(source, s);
        reject(new ClientGoneError());
      };
      const waiter: Waiter = {
        start: () => {
          signal?.removeEventListener("abort", onAbort);
          resolve();
        },
      };
      s.waiting.push(waiter);
      signal?.addEventListener("abort", onAbort, { once: true });
    });
    return release;
  }

  // The slot passes straight to the next waiter, so the count never drops
  // below what runs.
  private releaser(source: string, s: SourceState): () => void {
    let done = false;
    return () => {
      if (done) return;
      done = true;
      const next = s.waiting.shift();
      if (next) next.start();
      else {
        s.active--;
        this.forget(source, s);
      }
    };
  }

  private forget(source: string, s: SourceState): void {
    if (s.active === 0 && s.waiting.length === 0 && this.sources.get(source) === s)
      this.sources.delete(source);
  }
}

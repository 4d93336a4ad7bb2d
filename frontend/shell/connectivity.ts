export type ConnectivityState = "online" | "offline";

export type ProbeResult = { ok: true; rttMs: number } | { ok: false; reason: string };

export type Prober = () => Promise<ProbeResult>;

export interface ConnectivityManagerOptions {
  intervalMs?: number;
  failureThreshold?: number;
  successThreshold?: number;
  probeTimeoutMs?: number;
  initialState?: ConnectivityState;
  prober: Prober;
}

export interface ConnectivityManager {
  start(): void;
  stop(): void;
  getState(): ConnectivityState;
  subscribe(listener: (state: ConnectivityState) => void): () => void;
  setForceOffline(flag: boolean): void;
  isForceOffline(): boolean;
}

export const FORCE_OFFLINE_KEY = "kiosk_force_offline";

export function createConnectivityManager(
  options: ConnectivityManagerOptions,
): ConnectivityManager {
  const intervalMs = options.intervalMs ?? 5000;
  const failureThreshold = options.failureThreshold ?? 3;
  const successThreshold = options.successThreshold ?? 2;
  const probeTimeoutMs = options.probeTimeoutMs ?? 4000;
  const prober = options.prober;

  let probeState: ConnectivityState = options.initialState ?? "online";
  let failures = 0;
  let successes = 0;
  let forced = false;
  let stopped = true;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let inFlight = false;
  // Bumped by every start and stop so that a probe of an earlier run never counts.
  let runId = 0;
  const subscribers = new Set<(state: ConnectivityState) => void>();

  const getState = (): ConnectivityState => (forced ? "offline" : probeState);

  const notify = (before: ConnectivityState) => {
    const now = getState();
    if (now === before) return;
    for (const fn of Array.from(subscribers)) {
      try {
        fn(now);
      } catch (error) {
        console.error("[connectivity] subscriber threw", error);
      }
    }
  };

  const raceProbe = (): Promise<boolean> =>
    new Promise<boolean>((resolve) => {
      let settled = false;
      const finish = (ok: boolean) => {
        if (settled) return;
        settled = true;
        clearTimeout(limit);
        resolve(ok);
      };
      const limit = setTimeout(() => finish(false), probeTimeoutMs);
      let pending: Promise<ProbeResult>;
      try {
        pending = prober();
      } catch {
        finish(false);
        return;
      }
      Promise.resolve(pending).then(
        (result) => finish(Boolean(result && result.ok)),
        () => finish(false),
      );
    });

  const tick = async (): Promise<void> => {
    if (inFlight) return;
    inFlight = true;
    const myRun = runId;
    const before = getState();
    try {
      const ok = await raceProbe();
      if (stopped || myRun !== runId) return;
      if (ok) {
        failures = 0;
        successes += 1;
        if (probeState === "offline" && successes >= successThreshold) {
          probeState = "online";
          failures = 0;
          successes = 0;
        }
      } else {
        successes = 0;
        failures += 1;
        if (probeState === "online" && failures >= failureThreshold) {
          probeState = "offline";
          failures = 0;
          successes = 0;
        }
      }
      notify(before);
    } finally {
      inFlight = false;
    }
  };

  const loop = async (myRun: number): Promise<void> => {
    await tick();
    if (stopped || myRun !== runId) return;
    timer = setTimeout(() => {
      timer = null;
      void loop(myRun);
    }, intervalMs);
  };

  return {
    start() {
      if (!stopped) return;
      stopped = false;
      failures = 0;
      successes = 0;
      runId += 1;
      // A probe of the previous run may still be out; it is discarded by its run id.
      inFlight = false;
      void loop(runId);
    },
    stop() {
      stopped = true;
      runId += 1;
      if (timer) clearTimeout(timer);
      timer = null;
    },
    getState,
    subscribe(listener) {
      subscribers.add(listener);
      return () => {
        subscribers.delete(listener);
      };
    },
    setForceOffline(flag: boolean) {
      const before = getState();
      forced = flag;
      notify(before);
    },
    isForceOffline: () => forced,
  };
}

export interface SupabaseProberOptions {
  url: string;
  anonKey: string;
  timeoutMs?: number;
  fetchImpl?: typeof fetch;
}

export function createSupabaseProber(options: SupabaseProberOptions): Prober {
  const timeoutMs = options.timeoutMs ?? 4000;
  const endpoint = `${options.url.replace(/\/+$/, "")}/rest/v1/`;
  return async () => {
    const doFetch = options.fetchImpl ?? globalThis.fetch.bind(globalThis);
    const started = Date.now();
    const controller = new AbortController();
    let timedOut = false;
    const abort = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, timeoutMs);
    try {
      const response = await doFetch(endpoint, {
        method: "GET",
        headers: { apikey: options.anonKey, Authorization: `Bearer ${options.anonKey}` },
        signal: controller.signal,
        cache: "no-store",
      });
      if (response.status >= 500) return { ok: false, reason: `http_${response.status}` };
      return { ok: true, rttMs: Date.now() - started };
    } catch (error) {
      if (timedOut) return { ok: false, reason: "timeout" };
      if (error instanceof Error) return { ok: false, reason: error.message };
      return { ok: false, reason: "fetch_error" };
    } finally {
      clearTimeout(abort);
    }
  };
}

export function readForceOfflineFlag(): boolean {
  try {
    return window.localStorage.getItem(FORCE_OFFLINE_KEY) === "1";
  } catch {
    return false;
  }
}

export function writeForceOfflineFlag(flag: boolean): void {
  try {
    if (flag) window.localStorage.setItem(FORCE_OFFLINE_KEY, "1");
    else window.localStorage.removeItem(FORCE_OFFLINE_KEY);
  } catch {
    // The flag still applies to this page; only its persistence is lost.
  }
}

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createConnectivityManager, createSupabaseProber, type ProbeResult } from "./connectivity";

const ok: ProbeResult = { ok: true, rttMs: 1 };
const fail: ProbeResult = { ok: false, reason: "x" };

/** A prober answering from a script, each answer after `delayMs`; `never` hangs. */
function scripted(answers: Array<ProbeResult | "never" | "throw">, delayMs = 0) {
  let i = 0;
  const calls: number[] = [];
  const prober = vi.fn(() => {
    calls.push(Date.now());
    const a = answers[Math.min(i, answers.length - 1)];
    i += 1;
    if (a === "never") return new Promise<ProbeResult>(() => {});
    if (a === "throw") return Promise.reject(new Error("boom"));
    if (delayMs === 0) return Promise.resolve(a);
    return new Promise<ProbeResult>((resolve) => setTimeout(() => resolve(a), delayMs));
  });
  return { prober, calls };
}

describe("connectivity manager", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(0);
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ["hanging probes", "never" as const, 22_000],
    ["probes failing at once", fail, 10_000],
    ["rejecting probes", "throw" as const, 10_000],
  ])("goes offline after the third failure with %s", async (_name, answer, when) => {
    const { prober } = scripted([answer]);
    const m = createConnectivityManager({ prober });
    const seen: Array<[string, number]> = [];
    m.subscribe((s) => seen.push([s, Date.now()]));
    m.start();
    await vi.advanceTimersByTimeAsync(when - 1);
    expect(m.getState()).toBe("online");
    await vi.advanceTimersByTimeAsync(1);
    expect(m.getState()).toBe("offline");
    expect(seen).toEqual([["offline", when]]);
  });

  it.each([
    // [script, state after all probes]
    [[fail, fail, fail, ok, fail, ok], "offline"],
    [[fail, fail, fail, ok, ok], "online"],
    [[fail, fail, ok, fail, fail], "online"],
    [[fail, fail, ok, fail, fail, fail], "offline"],
  ] as const)("only unbroken runs count: %j ends %s", async (script, expected) => {
    const { prober } = scripted([...script, "never"]);
    const m = createConnectivityManager({ prober });
    m.start();
    await vi.advanceTimersByTimeAsync(5000 * (script.length - 1) + 10);
    expect(prober).toHaveBeenCalledTimes(script.length);
    expect(m.getState()).toBe(expected);
  });

  it("measures the interval from the end of one probe and never overlaps probes", async () => {
    const { prober, calls } = scripted([ok], 1500);
    const m = createConnectivityManager({ prober });
    m.start();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(calls.slice(0, 4)).toEqual([0, 6500, 13_000, 19_500]);
  });

  it("counts a late answer as a failure and ignores it when it comes", async () => {
    const { prober } = scripted([ok], 4500);
    const m = createConnectivityManager({ prober, failureThreshold: 1 });
    m.start();
    await vi.advanceTimersByTimeAsync(4000);
    expect(m.getState()).toBe("offline");
    await vi.advanceTimersByTimeAsync(600);
    expect(m.getState()).toBe("offline");
  });

  it("forced offline overrides the probes and clears back to the probe state", async () => {
    const { prober } = scripted([ok]);
    const m = createConnectivityManager({ prober });
    const seen: string[] = [];
    m.subscribe((s) => seen.push(s));
    m.start();
    await vi.advanceTimersByTimeAsync(0);
    m.setForceOffline(true);
    expect(m.getState()).toBe("offline");
    await vi.advanceTimersByTimeAsync(10_000);
    m.setForceOffline(false);
    expect(seen).toEqual(["offline", "online"]);
  });

  it("keeps notifying after a subscriber throws, and discards results after stop", async () => {
    const { prober } = scripted([fail], 100);
    const m = createConnectivityManager({ prober, failureThreshold: 1 });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const second = vi.fn();
    m.subscribe(() => {
      throw new Error("bad");
    });
    m.subscribe(second);
    m.setForceOffline(true);
    expect(second).toHaveBeenCalledWith("offline");
    expect(error).toHaveBeenCalledWith("[connectivity] subscriber threw", expect.any(Error));
    m.setForceOffline(false);
    m.start();
    m.stop();
    await vi.advanceTimersByTimeAsync(1000);
    expect(m.getState()).toBe("online");
    error.mockRestore();
  });
});

describe("back-end prober", () => {
  it.each([
    [200, true, undefined],
    [401, true, undefined],
    [404, true, undefined],
    [500, false, "http_500"],
    [502, false, "http_502"],
    [503, false, "http_503"],
  ])("status %i is reachable=%s", async (status, reachable, reason) => {
    const fetchImpl = vi.fn(async () => new Response("", { status }));
    const probe = createSupabaseProber({ url: "http://h:1/", anonKey: "k", fetchImpl });
    const result = await probe();
    expect(result.ok).toBe(reachable);
    if (!result.ok) expect(result.reason).toBe(reason);
    expect(fetchImpl).toHaveBeenCalledWith(
      "http://h:1/rest/v1/",
      expect.objectContaining({ headers: { apikey: "k", Authorization: "Bearer k" } }),
    );
  });

  it.each([
    ["an error", () => Promise.reject(new Error("net down")), "net down"],
    ["a plain value", () => Promise.reject("nope"), "fetch_error"],
  ])("reports %s as its reason", async (_n, impl, reason) => {
    const probe = createSupabaseProber({
      url: "http://h",
      anonKey: "k",
      fetchImpl: impl as typeof fetch,
    });
    expect(await probe()).toEqual({ ok: false, reason });
  });

  it("aborts after its time-out", async () => {
    vi.useFakeTimers();
    const fetchImpl = ((_u: string, init: RequestInit) =>
      new Promise((_r, reject) =>
        init.signal!.addEventListener("abort", () => reject(new Error("aborted"))),
      )) as typeof fetch;
    const pending = createSupabaseProber({ url: "http://h", anonKey: "k", fetchImpl })();
    await vi.advanceTimersByTimeAsync(4000);
    expect(await pending).toEqual({ ok: false, reason: "timeout" });
    vi.useRealTimers();
  });
});

import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installNativeBridge, removeNativeBridge } from "../shell/testing/nativeBridge";
import type { UpdateDownloadEvent, UpdateOffer } from "../shell/framework";
import { AppUpdater } from "./AppUpdater";
import {
  UPDATE_ATTEMPTS_KEY,
  UPDATE_LAST_FAIL_KEY,
  readUpdateAttempts,
  readUpdateFailure,
  requestManualUpdateCheck,
  runUpdateCheck,
  type UpdatePhase,
  type UpdaterDeps,
} from "./appUpdater";

const HOUR = 3_600_000;
const T0 = Date.parse("2026-03-01T00:00:00Z");

function memoryStorage() {
  const map = new Map<string, string>();
  return {
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
    map,
  };
}

let nextRid = 1;
const offer = (version: string): UpdateOffer => ({
  rid: nextRid++,
  version,
  currentVersion: "1.1.0",
  date: null,
  body: null,
});

interface Rig {
  deps: UpdaterDeps;
  storage: ReturnType<typeof memoryStorage>;
  phases: UpdatePhase[];
  install: ReturnType<typeof vi.fn>;
  relaunch: ReturnType<typeof vi.fn>;
  /** The offers handed out, and those released, by rid. */
  offered: number[];
  released: number[];
}

function rig(
  offered: string | null,
  {
    events = [] as UpdateDownloadEvent[],
    installError = null as unknown,
    idle = Promise.resolve(),
    recheck = undefined as undefined | (() => Promise<UpdateOffer | null>),
    releaseError = null as unknown,
  } = {},
): Rig {
  const storage = memoryStorage();
  const phases: UpdatePhase[] = [];
  let checks = 0;
  const install = vi.fn(async (_o: UpdateOffer, onEvent: (e: UpdateDownloadEvent) => void) => {
    for (const e of events) onEvent(e);
    if (installError !== null) throw installError;
  });
  const relaunch = vi.fn(async () => {});
  const handedOut: number[] = [];
  const released: number[] = [];
  const deps: UpdaterDeps = {
    check: async () => {
      checks += 1;
      const next =
        checks > 1 && recheck ? await recheck() : offered === null ? null : offer(offered);
      if (next) handedOut.push(next.rid);
      return next;
    },
    install,
    release: async (o) => {
      released.push(o.rid);
      if (releaseError !== null) throw releaseError;
    },
    relaunch,
    waitForIdle: () => idle,
    setPhase: (p) => phases.push(p),
    storage,
    now: () => Date.now(),
    schedule: (run, ms) => void setTimeout(run, ms),
  };
  return { deps, storage, phases, install, relaunch, offered: handedOut, released };
}

const failedAgo = (r: Rig, version: string, hours: number) =>
  r.storage.setItem(
    UPDATE_LAST_FAIL_KEY,
    JSON.stringify({ version, timestamp: Date.now() - hours * HOUR, message: "서명 불일치" }),
  );
const attempted = (r: Rig, version: string, count: number) =>
  r.storage.setItem(UPDATE_ATTEMPTS_KEY, JSON.stringify({ version, count }));

describe("runUpdateCheck", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(T0);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("nothing offered: both records are removed", async () => {
    const r = rig(null);
    failedAgo(r, "1.2.0", 1);
    attempted(r, "1.2.0", 2);
    await runUpdateCheck(r.deps);
    expect(r.storage.map.size).toBe(0);
    expect(r.phases.map((p) => p.kind)).toEqual(["checking", "idle"]);
  });

  it.each([
    ["failed 23 hours ago", (r: Rig) => failedAgo(r, "1.2.0", 23), "1.2.0", false, null],
    ["failed 25 hours ago", (r: Rig) => failedAgo(r, "1.2.0", 25), "1.2.0", true, 1],
    ["another version failed an hour ago", (r: Rig) => failedAgo(r, "1.1.9", 1), "1.2.0", true, 1],
    ["installed three times", (r: Rig) => attempted(r, "1.2.0", 3), "1.2.0", false, 3],
    ["installed twice", (r: Rig) => attempted(r, "1.2.0", 2), "1.2.0", true, 3],
    ["1.2.0 at its limit, 1.2.1 offered", (r: Rig) => attempted(r, "1.2.0", 3), "1.2.1", true, 1],
    [
      "an unreadable attempts record",
      (r: Rig) => r.storage.setItem(UPDATE_ATTEMPTS_KEY, "{"),
      "1.2.0",
      true,
      1,
    ],
  ])("%s: tried %s", async (_name, seed, version, tried, count) => {
    const r = rig(version);
    seed(r);
    await runUpdateCheck(r.deps);
    expect(r.install).toHaveBeenCalledTimes(tried ? 1 : 0);
    expect(readUpdateAttempts(r.storage)?.count ?? null).toBe(count);
  });

  it("a manual check ignores the limits and counts nothing", async () => {
    const r = rig("1.2.0");
    attempted(r, "1.2.0", 3);
    failedAgo(r, "1.2.0", 1);
    const target = new EventTarget();
    const heard = vi.fn();
    target.addEventListener("kiosk:manual-update-check", heard);
    requestManualUpdateCheck(r.storage, target as unknown as Window);
    expect(r.storage.map.size).toBe(0);
    expect(heard).toHaveBeenCalledTimes(1);
    await runUpdateCheck(r.deps, { ignoreBackoff: true });
    expect(r.install).toHaveBeenCalledTimes(1);
    expect(readUpdateAttempts(r.storage)).toBeNull();
  });

  it("shows progress by the announced length, 0 % without one, then restarts 3 s after the installation", async () => {
    const r = rig("1.2.0", {
      events: [
        { event: "Started", data: { contentLength: 300 } },
        { event: "Progress", data: { chunkLength: 100 } },
        { event: "Progress", data: { chunkLength: 100 } },
        { event: "Finished" },
      ],
    });
    failedAgo(r, "1.2.0", 30);
    await runUpdateCheck(r.deps);
    expect(r.phases).toEqual([
      { kind: "checking" },
      { kind: "downloading", version: "1.2.0", progress: 0 },
      { kind: "downloading", version: "1.2.0", progress: 33 },
      { kind: "downloading", version: "1.2.0", progress: 67 },
      { kind: "ready", version: "1.2.0" },
      { kind: "ready", version: "1.2.0" },
    ]);
    expect(readUpdateFailure(r.storage)).toBeNull();
    expect(readUpdateAttempts(r.storage)).toEqual({ version: "1.2.0", count: 1 });
    await vi.advanceTimersByTimeAsync(2999);
    expect(r.relaunch).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(r.relaunch).toHaveBeenCalledTimes(1);

    const unknownLength = rig("1.2.0", {
      events: [
        { event: "Started", data: { contentLength: null } },
        { event: "Progress", data: { chunkLength: 500 } },
      ],
    });
    await runUpdateCheck(unknownLength.deps);
    expect(unknownLength.phases[2]).toEqual({ kind: "downloading", version: "1.2.0", progress: 0 });
  });

  it.each([
    ["the second check names the version", async () => offer("1.2.0"), "1.2.0"],
    ["the second check fails too", async () => Promise.reject("offline"), "unknown"],
    ["the second check offers nothing", async () => null, "unknown"],
  ])("a failed installation is stored and backs off (%s)", async (_name, recheck, version) => {
    const r = rig("1.2.0", { installError: "signature verification failed", recheck });
    await runUpdateCheck(r.deps);
    expect(console.error).toHaveBeenCalledWith(
      "키오스크 업데이트 실패:",
      "signature verification failed",
    );
    expect(readUpdateFailure(r.storage)).toEqual({
      version,
      timestamp: T0,
      message: "signature verification failed",
    });
    expect(r.phases.at(-1)).toEqual({ kind: "idle" });
    expect(r.relaunch).not.toHaveBeenCalled();
  });

  it("a failed check stores an unknown version, which does not hold back the next offer", async () => {
    const r = rig(null);
    r.deps.check = async () => Promise.reject("manifest unreachable");
    await runUpdateCheck(r.deps);
    expect(readUpdateFailure(r.storage)?.version).toBe("unknown");
    r.deps.check = async () => offer("1.2.0");
    await runUpdateCheck(r.deps);
    expect(r.install).toHaveBeenCalledTimes(1);
  });

  it.each<[string, Parameters<typeof rig>[1], (r: Rig) => void]>([
    ["skipped by the back-off", {}, (r) => failedAgo(r, "1.2.0", 1)],
    ["installed", {}, () => {}],
    ["installed, its release refused", { releaseError: "unknown resource" }, () => {}],
    [
      "its installation failed",
      { installError: "disk full", recheck: async () => offer("1.2.0") },
      () => {},
    ],
  ])("every offer is released once, after its use: %s", async (_name, options, seed) => {
    const r = rig("1.2.0", options);
    seed(r);
    r.install.mockImplementation(async () => {
      expect(r.released).toEqual([]);
      if (options?.installError) throw options.installError;
    });
    await runUpdateCheck(r.deps);
    expect(r.offered.length).toBeGreaterThan(0);
    expect([...r.released].sort()).toEqual([...r.offered].sort());
  });

  it("waits for the kiosk to be idle before it counts and installs", async () => {
    let idle: () => void = () => {};
    const r = rig("1.2.0", { idle: new Promise<void>((resolve) => (idle = resolve)) });
    const run = runUpdateCheck(r.deps);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(r.install).not.toHaveBeenCalled();
    expect(readUpdateAttempts(r.storage)).toBeNull();
    expect(r.phases.map((p) => p.kind)).toEqual(["checking"]);
    idle();
    await run;
    expect(r.install).toHaveBeenCalledTimes(1);
    expect(readUpdateAttempts(r.storage)?.count).toBe(1);
  });
});

describe("AppUpdater", () => {
  afterEach(() => {
    cleanup();
    removeNativeBridge();
    localStorage.clear();
  });

  it("outside the native shell asks nothing and stores nothing", async () => {
    localStorage.clear();
    render(<AppUpdater />);
    window.dispatchEvent(new Event("kiosk:manual-update-check"));
    await act(async () => {});
    expect(localStorage.length).toBe(0);
    expect(document.body.textContent).toBe("");
  });

  it("inside the shell installs only once idle, behind the overlay", async () => {
    const calls: string[] = [];
    const closed: unknown[] = [];
    let finish: () => void = () => {};
    installNativeBridge({
      invoke: (cmd: string, args?: { rid?: unknown }) => {
        calls.push(cmd);
        if (cmd === "plugin:resources|close") closed.push(args?.rid);
        if (cmd === "plugin:updater|check")
          return Promise.resolve({ rid: 4, version: "9.9.9", currentVersion: "1.0.0" });
        if (cmd === "plugin:event|listen") return Promise.resolve(1);
        if (cmd === "plugin:updater|download_and_install")
          return new Promise<void>((r) => (finish = r));
        return Promise.resolve(null);
      },
    });
    const view = render(<AppUpdater isIdle={false} />);
    await act(async () => {});
    expect(calls).toEqual(["plugin:updater|check"]);
    view.rerender(<AppUpdater isIdle />);
    await act(async () => {});
    expect(calls).toContain("plugin:updater|download_and_install");
    expect(view.getByRole("alertdialog").textContent).toContain("업데이트 설치 중");
    expect(view.getByRole("alertdialog").textContent).toContain("v9.9.9");
    expect(calls).not.toContain("plugin:resources|close");
    await act(async () => finish());
    expect(view.getByRole("alertdialog").textContent).toContain("잠시 후 자동으로 재시작됩니다...");
    expect(closed).toEqual([4]);
  });
});

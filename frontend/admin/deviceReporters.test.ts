import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installNativeBridge, removeNativeBridge } from "../shell/testing/nativeBridge";
import { fakeBackend, type Reply } from "../shell/testing/fakeBackend";
import {
  DEVICE_SYSTEM_REPORT_INTERVAL_MS,
  isDeviceVersionReported,
  pageSystemReporterOps,
  reportDeviceVersion,
  resetDeviceVersionReportForTests,
  startDeviceSystemReporter,
  type DeviceReportContext,
} from "./deviceReporters";

const CONTEXT: DeviceReportContext = {
  deviceId: "dev-1",
  storeId: "store-1",
  deviceType: "kiosk",
  deviceOrderToken: "tok",
  appVersion: "0.2.187",
};
const REPORT = { schema: 1 };
const SIX_HOURS = DEVICE_SYSTEM_REPORT_INTERVAL_MS;

function installShell(version: () => Promise<string>) {
  installNativeBridge({
    invoke: (cmd: string) => (cmd === "plugin:app|version" ? version() : Promise.resolve(null)),
  });
}

describe("startDeviceSystemReporter", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("reports at once and every 6 hours; a failed collection is skipped until the next turn", async () => {
    const send = vi.fn(async () => {});
    const collect = vi
      .fn<() => Promise<unknown>>()
      .mockResolvedValueOnce(REPORT)
      .mockRejectedValueOnce("collect_system_info failed")
      .mockResolvedValue(REPORT);
    const stop = startDeviceSystemReporter({ context: () => CONTEXT, collect, send });
    await vi.advanceTimersByTimeAsync(0);
    expect(send).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(SIX_HOURS - 1);
    expect(collect).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(collect).toHaveBeenCalledTimes(2);
    expect(send).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(SIX_HOURS);
    expect(send).toHaveBeenCalledTimes(2);
    expect(send).toHaveBeenLastCalledWith(CONTEXT, REPORT);
    stop();
    await vi.advanceTimersByTimeAsync(SIX_HOURS * 3);
    expect(send).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["no context", () => null, async () => REPORT],
    ["a null report", () => CONTEXT, async () => null],
    ["a list for a report", () => CONTEXT, async () => [REPORT]],
    ["a text for a report", () => CONTEXT, async () => "report"],
  ])("sends nothing for %s", async (_name, context, collect) => {
    const send = vi.fn(async () => {});
    const stop = startDeviceSystemReporter({ context, collect, send });
    await vi.advanceTimersByTimeAsync(0);
    expect(send).not.toHaveBeenCalled();
    stop();
  });

  it("skips a turn while the previous run still goes, and a stopped run sends nothing", async () => {
    let finishCollect: (r: unknown) => void = () => {};
    const collect = vi.fn(() => new Promise<unknown>((r) => (finishCollect = r)));
    const send = vi.fn(async () => {});
    const stop = startDeviceSystemReporter({ context: () => CONTEXT, collect, send }, 1000);
    await vi.advanceTimersByTimeAsync(3500);
    expect(collect).toHaveBeenCalledTimes(1);
    stop();
    finishCollect(REPORT);
    await vi.advanceTimersByTimeAsync(0);
    expect(send).not.toHaveBeenCalled();
  });
});

describe("reportDeviceVersion", () => {
  beforeEach(() => {
    localStorage.clear();
    resetDeviceVersionReportForTests();
    localStorage.setItem("kiosk_store_id", " store-1 ");
    localStorage.setItem("kiosk_store_name", "  ");
    localStorage.setItem("kiosk_report_device_id", "dev-1");
    installShell(async () => "0.2.187");
  });
  afterEach(() => {
    removeNativeBridge();
    vi.restoreAllMocks();
  });

  it("sends the version with the device token and sets the page's flag", async () => {
    const { client, rpcCalls } = fakeBackend({
      rpc: async () => ({ data: { success: true }, error: null }),
    });
    await reportDeviceVersion("tok", client);
    expect(rpcCalls).toEqual([
      {
        name: "terminal_report_device_version",
        args: {
          p_device_id: "dev-1",
          p_store_id: "store-1",
          p_device_type: "kiosk",
          p_app_version: "0.2.187",
          p_device_order_token: "tok",
          p_store_name: null,
        },
      },
    ]);
    expect(isDeviceVersionReported()).toBe(true);
    await reportDeviceVersion("tok", client);
    expect(rpcCalls).toHaveLength(1);
  });

  it("falls back to the older procedure without the token on a back end that lacks the new one", async () => {
    const { client, rpcCalls } = fakeBackend({
      rpc: async (name) =>
        name === "terminal_report_device_version"
          ? { data: null, error: { code: "PGRST202", message: "none" } }
          : { data: { success: true }, error: null },
    });
    await reportDeviceVersion("tok", client);
    expect(rpcCalls[1]).toEqual({
      name: "report_device_version",
      args: {
        p_device_id: "dev-1",
        p_store_id: "store-1",
        p_device_type: "kiosk",
        p_app_version: "0.2.187",
        p_store_name: null,
      },
    });
    expect(isDeviceVersionReported()).toBe(true);
  });

  it.each([
    [
      "a call error",
      async () => ({ data: null, error: { message: "down" } }),
      "[Kiosk] 버전 신고 실패:",
      "down",
    ],
    [
      "a refusal",
      async () => ({ data: { success: false, error: "no" }, error: null }),
      "[Kiosk] 버전 신고 거부:",
      "no",
    ],
    ["an exception", async () => Promise.reject("thrown"), "[Kiosk] 버전 신고 예외:", "thrown"],
  ])("logs %s and leaves the flag unset", async (_name, rpc, line, detail) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await reportDeviceVersion("tok", fakeBackend({ rpc: rpc as () => Promise<Reply> }).client);
    expect(error).toHaveBeenCalledWith(line, detail);
    expect(isDeviceVersionReported()).toBe(false);
  });

  it("sends nothing without a store id, outside the shell, or when the version cannot be read", async () => {
    const { client, rpcCalls } = fakeBackend({
      rpc: async () => ({ data: { success: true }, error: null }),
    });
    localStorage.removeItem("kiosk_store_id");
    await reportDeviceVersion("tok", client);
    localStorage.setItem("kiosk_store_id", "store-1");
    installShell(() => Promise.reject("no version"));
    await reportDeviceVersion("tok", client);
    removeNativeBridge();
    await reportDeviceVersion("tok", client);
    expect(rpcCalls).toHaveLength(0);
    // A kiosk without a store id sends no PC report either.
    installShell(async () => "0.2.187");
    localStorage.removeItem("kiosk_store_id");
    expect(await pageSystemReporterOps("tok", async () => REPORT, client).context()).toBeNull();
  });

  it("the PC report carries the report unchanged and logs a failure", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { client, rpcCalls } = fakeBackend({
      rpc: async () => ({ data: null, error: { message: "full" } }),
    });
    const ops = pageSystemReporterOps("tok", async () => REPORT, client);
    const context = await ops.context();
    await ops.send(context!, REPORT as never);
    expect(rpcCalls[0].args).toEqual({
      p_device_id: "dev-1",
      p_store_id: "store-1",
      p_device_type: "kiosk",
      p_device_order_token: "tok",
      p_app_version: "0.2.187",
      p_system: REPORT,
    });
    expect(error).toHaveBeenCalledWith("[Kiosk] PC 상태 보고 실패:", "full");
  });
});

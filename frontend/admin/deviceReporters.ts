// Head office's inventory of its kiosks: the application version once per
// start, and the PC's state at start and every 6 hours. Reports never disturb
// the customer; their failures are only logged.

import {
  getReportDeviceId,
  isSupabaseConfigured,
  supabase,
  withLegacyRpcFallback,
  type BackendClient,
} from "../shell/backendClient";
import { errorText } from "../shell/errorText";
import type { SystemInfoReport } from "../shell/commands";
import { appVersion } from "../shell/framework";
import { isNativeShell } from "../shell/native";

export const DEVICE_SYSTEM_REPORT_INTERVAL_MS = 21_600_000;
const DEVICE_TYPE = "kiosk";

export interface DeviceReportContext {
  deviceId: string;
  storeId: string;
  deviceType: "kiosk";
  deviceOrderToken: string;
  appVersion: string;
}

export interface DeviceSystemReporterOps {
  context: () => Promise<DeviceReportContext | null> | DeviceReportContext | null;
  collect: () => Promise<unknown>;
  send: (context: DeviceReportContext, report: SystemInfoReport) => Promise<void>;
}

/**
 * Reports at once and then every interval. A run is skipped while the previous
 * one still goes; a failed run waits for the next interval. Stop ends the
 * timer, and a run under way sends nothing after its current step.
 */
export function startDeviceSystemReporter(
  ops: DeviceSystemReporterOps,
  intervalMs: number = DEVICE_SYSTEM_REPORT_INTERVAL_MS,
): () => void {
  let stopped = false;
  let running = false;
  const run = async () => {
    if (stopped || running) return;
    running = true;
    try {
      const context = await ops.context();
      if (!context || stopped) return;
      const report = await ops.collect();
      if (report === null || typeof report !== "object" || Array.isArray(report) || stopped) return;
      await ops.send(context, report as SystemInfoReport);
    } catch {
      // The next interval tries again.
    } finally {
      running = false;
    }
  };
  void run();
  const timer = setInterval(() => void run(), intervalMs);
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}

function storedText(key: string): string {
  try {
    return (window.localStorage.getItem(key) ?? "").trim();
  } catch {
    return "";
  }
}

let versionReported = false;

export function isDeviceVersionReported(): boolean {
  return versionReported;
}

export function resetDeviceVersionReportForTests(): void {
  versionReported = false;
}

type ReportClient = Pick<BackendClient, "rpc">;

/** Tells the back end which version runs here, once per page load after it has accepted it. */
export async function reportDeviceVersion(
  deviceOrderToken: string,
  client: ReportClient = supabase,
): Promise<void> {
  if (versionReported || !isNativeShell() || !isSupabaseConfigured()) return;
  const storeId = storedText("kiosk_store_id");
  if (!storeId) return;
  const storeName = storedText("kiosk_store_name") || null;
  let version: string;
  try {
    version = await appVersion();
  } catch {
    return;
  }
  const deviceId = getReportDeviceId();
  const common = {
    p_device_id: deviceId,
    p_store_id: storeId,
    p_device_type: DEVICE_TYPE,
    p_app_version: version,
  };
  try {
    const { data, error } = await withLegacyRpcFallback(
      () =>
        client.rpc("terminal_report_device_version", {
          ...common,
          p_device_order_token: deviceOrderToken,
          p_store_name: storeName,
        }),
      () => client.rpc("report_device_version", { ...common, p_store_name: storeName }),
    );
    if (error) {
      console.error("[Kiosk] 버전 신고 실패:", errorText(error));
      return;
    }
    const reply = data as { success?: unknown; error?: unknown } | null;
    if (reply && reply.success === false) {
      console.error("[Kiosk] 버전 신고 거부:", reply.error);
      return;
    }
    versionReported = true;
  } catch (error) {
    console.error("[Kiosk] 버전 신고 예외:", error);
  }
}

/** The system reporter's operations for this page and device order token. */
export function pageSystemReporterOps(
  deviceOrderToken: string,
  collect: () => Promise<unknown>,
  client: ReportClient = supabase,
): DeviceSystemReporterOps {
  return {
    context: async () => {
      const storeId = storedText("kiosk_store_id");
      if (!storeId) return null;
      return {
        deviceId: getReportDeviceId(),
        storeId,
        deviceType: DEVICE_TYPE,
        deviceOrderToken,
        appVersion: await appVersion(),
      };
    },
    collect,
    send: async (context, report) => {
      const { data, error } = await client.rpc("terminal_report_device_system", {
        p_device_id: context.deviceId,
        p_store_id: context.storeId,
        p_device_type: context.deviceType,
        p_device_order_token: context.deviceOrderToken,
        p_app_version: context.appVersion,
        p_system: report,
      });
      const refused = data as { success?: unknown; error?: unknown } | null;
      if (error) console.error("[Kiosk] PC 상태 보고 실패:", errorText(error));
      else if (refused && refused.success === false)
        console.error("[Kiosk] PC 상태 보고 실패:", refused.error);
    },
  };
}

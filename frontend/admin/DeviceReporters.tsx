import { useEffect, useRef } from "react";
import { isSupabaseConfigured } from "../shell/backendClient";
import { nativeCommands } from "../shell/commands";
import { isNativeShell } from "../shell/native";
import { useStoreConnection } from "../shell/storeConnection/StoreConnectionProvider";
import {
  isDeviceVersionReported,
  pageSystemReporterOps,
  reportDeviceVersion,
  startDeviceSystemReporter,
} from "./deviceReporters";

/** Sends the version once and the PC's state every 6 hours while a store is connected. */
export function DeviceReporters() {
  const { deviceOrderToken } = useStoreConnection();
  const versionTried = useRef(false);

  useEffect(() => {
    if (!deviceOrderToken || versionTried.current || isDeviceVersionReported()) return;
    versionTried.current = true;
    void reportDeviceVersion(deviceOrderToken);
  }, [deviceOrderToken]);

  // A renewed token starts a new reporter, which reports at once.
  useEffect(() => {
    if (!deviceOrderToken || !isNativeShell() || !isSupabaseConfigured()) return;
    return startDeviceSystemReporter(
      pageSystemReporterOps(deviceOrderToken, () => nativeCommands.collectSystemInfo()),
    );
  }, [deviceOrderToken]);

  return null;
}

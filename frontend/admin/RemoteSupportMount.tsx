import { useEffect, useState } from "react";
import { nativeCommands } from "../shell/commands";
import { isNativeShell } from "../shell/native";
import { clearRemoteSupportCache, remoteSupportBridge } from "./remoteSupport";
import { RemoteSupportPanel } from "./RemoteSupportPanel";

/**
 * Shows the remote-support banner only when its switch is on, the page runs in
 * the native shell and the native side says remote support is enabled. With
 * the switch off it renders nothing and asks nothing.
 */
export function RemoteSupportMount({ devEnabled }: { devEnabled: boolean }) {
  const [enabled, setEnabled] = useState(false);

  useEffect(() => {
    if (!devEnabled || !isNativeShell()) return;
    let mounted = true;
    nativeCommands.remoteSupportEnabled().then(
      (answer) => {
        if (mounted) setEnabled(answer === true);
      },
      () => {
        if (mounted) setEnabled(false);
      },
    );
    return () => {
      mounted = false;
    };
  }, [devEnabled]);

  useEffect(() => clearRemoteSupportCache, []);

  return enabled ? <RemoteSupportPanel bridge={remoteSupportBridge} /> : null;
}

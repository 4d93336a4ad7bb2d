import { exitApp } from "../shell/framework";
import { isNativeShell } from "../shell/native";

/**
 * Ends the kiosk application: inside the native shell through the framework's
 * process exit with code 0; if that fails, and in a plain browser, the window
 * is asked to close.
 */
export async function exitKiosk(logTag: string): Promise<void> {
  if (!isNativeShell()) {
    window.close();
    return;
  }
  try {
    await exitApp(0);
  } catch (error) {
    console.error(`${logTag} exit failed, falling back to window.close:`, error);
    window.close();
  }
}

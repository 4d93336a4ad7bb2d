// A stand-in for the native shell's bridge object in unit tests: commands go to
// `invoke`, native events to `listen`; remove it again after each test.

export interface NativeBridgeStandIn {
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
  listen?: (
    event: string,
    handler: (event: { payload: unknown }) => void,
  ) => Promise<() => Promise<void>>;
}

export function installNativeBridge(bridge: NativeBridgeStandIn): void {
  Object.defineProperty(window, "__KIOSK_NATIVE__", {
    configurable: true,
    value: { listen: () => Promise.resolve(async () => {}), ...bridge },
  });
}

export function removeNativeBridge(): void {
  delete (window as { __KIOSK_NATIVE__?: unknown }).__KIOSK_NATIVE__;
}

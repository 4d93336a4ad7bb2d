import { nativeCommands, type PrinterStatus } from "../shell/commands";

/** Opens the saved (or detected) printer; a refused command comes back as a status, never a rejection. */
export async function initPrinter(): Promise<PrinterStatus> {
  try {
    return await nativeCommands.initPrinter();
  } catch (reason) {
    return { connected: false, port: "COM1", baud_rate: 9600, error: String(reason) };
  }
}

// The thin functions through which the page calls the native printer and
// scanner commands. Each resolves with the command's reply and rejects with its
// failure text, except the two status reads, which never reject.

import {
  nativeCommands,
  type PrinterStatus,
  type PrintOrderTicketRequest,
  type ReceiptData,
  type ScannerStatus,
} from "../shell/commands";

function disconnected(reason: unknown): PrinterStatus {
  return { connected: false, port: "COM1", baud_rate: 9600, error: String(reason) };
}

/** Opens the saved (or detected) printer; a refused command comes back as a status, never a rejection. */
export async function initPrinter(): Promise<PrinterStatus> {
  try {
    return await nativeCommands.initPrinter();
  } catch (reason) {
    return disconnected(reason);
  }
}

/** Whether the configured port opens; a refused command comes back as a status. */
export async function checkPrinter(): Promise<PrinterStatus> {
  try {
    return await nativeCommands.checkPrinter();
  } catch (reason) {
    return disconnected(reason);
  }
}

export const setPrinterConfig = (port: string, baudRate: number): Promise<PrinterStatus> =>
  nativeCommands.setPrinterConfig(port, baudRate);

/** Prints a test slip naming the port and speed on that port at that speed. */
export const probePrinter = (port: string, baudRate: number): Promise<string> =>
  nativeCommands.probePrinter(port, baudRate);

export const printOrderTicket = (request: PrintOrderTicketRequest): Promise<string> =>
  nativeCommands.printOrderTicket(request);

export const printReceipt = (data: ReceiptData): Promise<string> =>
  nativeCommands.printReceipt(data);

/** The machine's serial ports, each name up to its first blank. */
export async function listSerialPorts(): Promise<string[]> {
  const names = await nativeCommands.listSerialPorts();
  return names.map((name) => name.split(/\s/)[0]);
}

export const getScannerConfig = (): Promise<ScannerStatus> => nativeCommands.getScannerConfig();

export const setScannerConfig = (
  enabled: boolean,
  port: string,
  baudRate: number,
): Promise<ScannerStatus> => nativeCommands.setScannerConfig(enabled, port, baudRate);

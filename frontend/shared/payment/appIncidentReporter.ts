// The application's one evidence reporter and the two ways the payment code
// reaches it: `recordTerminalIncident` for a single step, and
// `runRecordedTerminalCheckout`, which runs a charge with every step recorded.

import { supabase } from "../../shell/backendClient";
import { nativeCommands, type PaymentResponse } from "../../shell/commands";
import { isNativeShell } from "../../shell/native";
import {
  buildTerminalIncidentEvent,
  type IncidentOrderIds,
  type IncidentPaymentResult,
  type TerminalIncidentEvent,
} from "./incidentEvent";
import { TERMINAL_INCIDENT_PREFIX } from "./incidentOutbox";
import {
  createTerminalIncidentReporter,
  type DurableIncidentStore,
  type TerminalIncidentReporter,
} from "./incidentReporter";
import { runTerminalCheckout, type TerminalCheckoutResponse } from "./terminalCheckout";

export const INCIDENT_FLUSH_INTERVAL_MS = 15_000;
const STORE_ID_KEY = "kiosk_store_id";
const DEVICE_TOKEN_KEY = "kiosk_device_order_token";

export type RecordedCheckoutResponse = TerminalCheckoutResponse & { checkout_store_id: string };

function readLocal(key: string): string | null {
  try {
    const value = window.localStorage.getItem(key)?.trim();
    return value ? value : null;
  } catch {
    return null;
  }
}

const nativeJournal: DurableIncidentStore = {
  put: (event) => nativeCommands.terminalIncidentPut(event),
  list: (storeId) => nativeCommands.terminalIncidentList(storeId),
  acknowledge: (eventIds) => nativeCommands.terminalIncidentAcknowledge(eventIds),
};

async function reportEvents(
  events: TerminalIncidentEvent[],
  context: { storeId: string; token: string },
  signal: AbortSignal,
): Promise<unknown> {
  const { data, error } = await supabase
    .rpc("report_terminal_checkout_events", {
      p_store_id: context.storeId,
      p_channel: "kiosk",
      p_device_order_token: context.token,
      p_events: events,
    })
    .abortSignal(signal);
  if (error) throw error;
  return data;
}

let appReporter: TerminalIncidentReporter | null = null;

/** Made once, when first needed (the page's start-up makes it at once). */
export function appIncidentReporter(): TerminalIncidentReporter {
  appReporter ??= createTerminalIncidentReporter({
    storage: () => window.localStorage,
    prefix: TERMINAL_INCIDENT_PREFIX,
    context: () => ({ storeId: readLocal(STORE_ID_KEY), token: readLocal(DEVICE_TOKEN_KEY) }),
    durable: isNativeShell() ? nativeJournal : undefined,
    send: reportEvents,
  });
  return appReporter;
}

/** Flushes now, on every "online" event and every 15 s; answers the function that stops it. */
export function startAppIncidentReporter(): () => void {
  const reporter = appIncidentReporter();
  const flush = () => void reporter.flush();
  flush();
  window.addEventListener("online", flush);
  const timer = setInterval(flush, INCIDENT_FLUSH_INTERVAL_MS);
  return () => {
    window.removeEventListener("online", flush);
    clearInterval(timer);
  };
}

/** Records one step of a payment; resolves once it is in the native journal. Never rejects. */
export function recordTerminalIncident(
  state: string,
  amount: number,
  method: string,
  result?: IncidentPaymentResult | null,
  attemptId?: string | null,
  storeId?: string | null,
  ids?: IncidentOrderIds | null,
): Promise<void> {
  try {
    const event = buildTerminalIncidentEvent({
      state,
      amount,
      method,
      result,
      attemptId,
      storeId,
      ids,
      storedStoreId: () => readLocal(STORE_ID_KEY),
    });
    return appIncidentReporter().record(event);
  } catch {
    return Promise.resolve();
  }
}

/** One charge with a fresh attempt id, every step recorded as evidence of the connected store. */
export async function runRecordedTerminalCheckout(
  amount: number,
  method: string,
  request: () => Promise<PaymentResponse>,
): Promise<RecordedCheckoutResponse> {
  const attemptId = crypto.randomUUID();
  const storeId = readLocal(STORE_ID_KEY) ?? "";
  const result = await runTerminalCheckout({
    attemptId,
    amount,
    request,
    record: (state, response) =>
      recordTerminalIncident(state, amount, method, response, attemptId, storeId),
  });
  return { ...result, checkout_store_id: storeId };
}

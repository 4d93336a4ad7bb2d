// The providers of the kiosk around a component under test, in the order the
// application root nests them: the router, the connectivity, accessibility,
// language and speech, then the realtime broker and the store connection, then
// the feature's own providers. Each layer a test does not ask for is left out,
// so that nothing probes the network or reads the store unless the test says so.

import { render, type RenderOptions, type RenderResult } from "@testing-library/react";
import type { ReactElement, ReactNode } from "react";
import { MemoryRouter, type InitialEntry } from "react-router";
import { AccessibilityProvider } from "../accessibility/AccessibilityProvider";
import { SpeechProvider } from "../accessibility/SpeechProvider";
import type { ProbeResult } from "../connectivity";
import { ConnectivityProvider } from "../ConnectivityProvider";
import { LanguageProvider } from "../i18n/LanguageProvider";
import { RealtimeBrokerProvider } from "../RealtimeBrokerProvider";
import { StoreConnectionProvider } from "../storeConnection/StoreConnectionProvider";
import { fakeRealtime, type FakeBackend } from "./fakeBackend";

export interface KioskStack {
  /** The router's first entry; without one there is no router. */
  at?: InitialEntry;
  /** The connectivity provider with this probe; none without one. */
  prober?: () => Promise<ProbeResult>;
  /** The accessibility and language providers; on unless false. */
  a11y?: boolean;
  speech?: boolean;
  /** The realtime broker and the store connection over this back end. */
  backend?: FakeBackend;
  reload?: () => void;
  /** The feature's providers, inside the shell's. */
  wrap?: (children: ReactNode) => ReactNode;
}

/** A probe that always reaches the back end. */
export const reachable = async (): Promise<ProbeResult> => ({ ok: true, rttMs: 1 });

/** The tree of `ui` inside the providers asked for; `realtime` is the broker's client. */
export function kioskStack(
  ui: ReactNode,
  stack: KioskStack,
  realtime = fakeRealtime(),
): ReactElement {
  let tree = stack.wrap ? stack.wrap(ui) : ui;
  if (stack.backend) {
    tree = (
      <RealtimeBrokerProvider client={realtime.client}>
        <StoreConnectionProvider client={stack.backend.client} reload={stack.reload ?? (() => {})}>
          {tree}
        </StoreConnectionProvider>
      </RealtimeBrokerProvider>
    );
  }
  if (stack.speech) tree = <SpeechProvider>{tree}</SpeechProvider>;
  if (stack.a11y !== false) {
    tree = (
      <AccessibilityProvider>
        <LanguageProvider>{tree}</LanguageProvider>
      </AccessibilityProvider>
    );
  }
  if (stack.prober)
    tree = <ConnectivityProvider prober={stack.prober}>{tree}</ConnectivityProvider>;
  if (stack.at !== undefined)
    tree = <MemoryRouter initialEntries={[stack.at]}>{tree}</MemoryRouter>;
  return <>{tree}</>;
}

export interface RenderedKiosk extends RenderResult {
  realtime: ReturnType<typeof fakeRealtime>;
  /** Draws `next` in place of the first element, inside the same providers. */
  redraw: (next: ReactNode) => void;
}

export function renderKiosk(
  ui: ReactNode,
  stack: KioskStack = {},
  options?: RenderOptions,
): RenderedKiosk {
  const realtime = fakeRealtime();
  const view = render(kioskStack(ui, stack, realtime), options);
  return {
    ...view,
    realtime,
    redraw: (next) => view.rerender(kioskStack(next, stack, realtime)),
  };
}

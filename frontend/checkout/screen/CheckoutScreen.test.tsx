import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AccessibilityProvider } from "../../shell/accessibility/AccessibilityProvider";
import { LanguageProvider } from "../../shell/i18n/LanguageProvider";
import { installNativeBridge, removeNativeBridge } from "../../shell/testing/nativeBridge";
import { normalizePaymentMethodConfig } from "../../shell/storeConnection/paymentMethodConfig";
import type { CheckoutServices } from "../checkoutTypes";
import { DialogBackend } from "../testing/dialogBackend";
import { standIn } from "../testing/backendClientStandIn";
import { CheckoutScreen } from "./CheckoutScreen";

const { speech, store } = vi.hoisted(() => ({
  speech: { enabled: false, spoken: [] as string[] },
  store: { paymentMethodConfig: null as unknown },
}));

vi.mock("../../shell/backendClient", () => import("../testing/backendClientStandIn"));
vi.mock("../../shell/accessibility/SpeechProvider", () => ({
  useSpeech: () => ({
    enabled: speech.enabled,
    isSupported: true,
    toggleEnabled: () => {},
    speak: (text: string) => speech.spoken.push(text),
    replay: () => {},
    stop: () => {},
  }),
}));
vi.mock("../../shell/ConnectivityProvider", () => ({
  useConnectivityState: () => "online",
}));
vi.mock("../../shell/storeConnection/StoreConnectionProvider", () => ({
  useStoreConnection: () => ({
    requireEmployeeNumber: false,
    orderMode: "default",
    deviceOrderToken: "ab".repeat(32),
    resolvedStoreId: "6cebf258-e375-44b1-9b23-24cdb796384b",
    wechatPayEnabled: false,
    paymentMethodConfig: store.paymentMethodConfig,
  }),
  useOptionalStoreConnection: () => null,
}));

const services: CheckoutServices = {
  cart: {
    items: [
      {
        cartId: "l1",
        image: "",
        menuId: "m1",
        name: "아메리카노",
        nameKo: "아메리카노",
        basePrice: 4500,
        optionPrice: 0,
        qty: 1,
        options: [],
      },
    ],
    totalQty: 1,
    updateQty: () => {},
    clear: () => {},
  },
  order: {
    createKioskOrder: () => new Promise(() => {}),
    canQueueOffline: () => true,
    isCreating: false,
    diningOption: "dine-in",
    setDiningOption: () => {},
    pagerNumber: null,
  },
  takeoutPrices: new Map(),
  banners: [],
  TakeoutNotice: () => null,
  temperatureStyle: () => null,
};

const checkout = () => (
  <MemoryRouter initialEntries={["/payment"]}>
    <AccessibilityProvider>
      <LanguageProvider>
        <CheckoutScreen services={services} />
      </LanguageProvider>
    </AccessibilityProvider>
  </MemoryRouter>
);
const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));
const payButton = () => screen.getByTestId("pay-button") as HTMLButtonElement;
const PAGE_SUMMARY =
  "결제 화면입니다. 합계 4,500원. 매장에서 드실지 포장하실지 선택하시고, 결제 수단을 선택해 주세요.";

beforeEach(() => {
  speech.enabled = false;
  speech.spoken = [];
  store.paymentMethodConfig = null;
  standIn.backend = new DialogBackend();
});
afterEach(() => {
  cleanup();
  removeNativeBridge();
});

describe("CheckoutScreen", () => {
  it("speaks the page summary when voice guidance is switched on while it is open", async () => {
    const view = render(checkout());
    await settle();
    expect(speech.spoken).not.toContain(PAGE_SUMMARY);
    speech.enabled = true;
    view.rerender(checkout());
    await settle();
    expect(speech.spoken.filter((s) => s === PAGE_SUMMARY)).toHaveLength(1);
    // Further renders with voice still on say nothing new.
    view.rerender(checkout());
    await settle();
    expect(speech.spoken.filter((s) => s === PAGE_SUMMARY)).toHaveLength(1);
  });

  it("an easy-payment shortcut without a brand keeps the brand the customer chose", async () => {
    store.paymentMethodConfig = normalizePaymentMethodConfig({
      kiosk: { hotkey: { method: "easy", label: "간편결제 바로가기" } },
    });
    render(checkout());
    await settle();
    fireEvent.click(screen.getByRole("button", { name: /네이버페이/ }));
    expect(payButton().textContent).toBe("📱 네이버페이 4,500원");
    fireEvent.click(screen.getByRole("button", { name: "★ 간편결제 바로가기" }));
    expect(payButton().textContent).toBe("📱 네이버페이 4,500원");
    expect(payButton().disabled).toBe(false);
  });

  it("says on the greyed pay button that an earlier payment is being checked", async () => {
    // The purchase record's release at entry waits on the terminal.
    installNativeBridge({ invoke: () => new Promise(() => {}) });
    render(checkout());
    await settle();
    expect(payButton().disabled).toBe(true);
    expect(payButton().textContent).toBe("이전 결제를 확인하고 있습니다…");
  });
});

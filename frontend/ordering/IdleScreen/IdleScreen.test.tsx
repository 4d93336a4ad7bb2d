import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { Route, Routes } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { OrderProvider, useKioskOrder } from "../../reconciliation/OrderProvider";
import { renderKiosk } from "../../shell/testing/renderKiosk";
import type { BannerSlide } from "../banners";
import { IdleScreen } from "./IdleScreen";

const { store, banners } = vi.hoisted(() => ({
  store: { current: {} as Record<string, unknown> },
  banners: { current: [] as unknown[] },
}));

vi.mock("../../shell/storeConnection/StoreConnectionProvider", () => ({
  useStoreConnection: () => store.current,
  useOptionalStoreConnection: () => null,
}));
vi.mock("../useDisplayBanners", () => ({
  useDisplayBanners: () => ({
    banners: banners.current,
    isLoading: false,
    error: null,
    refetch: async () => {},
  }),
}));
vi.mock("../../shell/layout/AccessibilityToolbar", () => ({
  AccessibilityToolbar: () => <div role="toolbar" />,
}));

function Dining() {
  const { diningOption } = useKioskOrder();
  return <p>menu:{String(diningOption)}</p>;
}

function mount() {
  renderKiosk(
    <Routes>
      <Route path="/" element={<IdleScreen />} />
      <Route path="/menu" element={<Dining />} />
    </Routes>,
    { at: "/", speech: true, wrap: (screens) => <OrderProvider>{screens}</OrderProvider> },
  );
}

const banner = (id: string): BannerSlide => ({
  id,
  title: "",
  mediaType: "image",
  mediaUrl: `https://cdn.example.com/${id}.jpg`,
  linkUrl: null,
  position: 0,
  placement: null,
  imageFit: null,
});

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  store.current = {
    resolvedStoreId: "s",
    kioskIdleSlidesOnly: false,
    kioskIdleSlideSeconds: 10,
    orderMode: "default",
  };
  banners.current = [];
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("IdleScreen", () => {
  it("rotates the three fallback slides every 10 s whatever the store's seconds", async () => {
    store.current.kioskIdleSlideSeconds = 3;
    mount();
    expect(screen.getByTestId("slide-counter").textContent).toBe("1 / 3");
    await act(async () => vi.advanceTimersByTimeAsync(9_900));
    expect(screen.getByTestId("slide-counter").textContent).toBe("1 / 3");
    await act(async () => vi.advanceTimersByTimeAsync(200));
    expect(screen.getByTestId("slide-counter").textContent).toBe("2 / 3");
  });

  it("shows no slide controls for a single banner", () => {
    banners.current = [banner("only")];
    mount();
    expect(screen.queryByRole("group", { name: "화면 전환 제어" })).toBeNull();
    expect(screen.getByTestId("slide-only")).toBeTruthy();
  });

  it.each([
    ["as the back end stores it", "https://cdn.example.com/50%할인.png"],
    ["quoted", "https://cdn.example.com/50%25%ED%95%A0%EC%9D%B8.png"],
  ])("draws a banner whose address holds a stray percent sign, %s", (_label, address) => {
    banners.current = [{ ...banner("sale"), mediaUrl: address }, banner("other")];
    mount();
    expect(screen.getByTestId("slide-sale").style.backgroundImage).toContain("50%");
    expect(screen.getByRole("button", { name: /주문하기/ })).toBeTruthy();
  });

  it("starts an order from any touch in slides-only mode, but not from the language bar", async () => {
    store.current.kioskIdleSlidesOnly = true;
    mount();
    fireEvent.click(screen.getByRole("button", { name: "English" }));
    expect(screen.queryByText(/^menu:/)).toBeNull();
    fireEvent.click(screen.getByTestId("idle-screen"));
    expect(await screen.findByText("menu:null")).toBeTruthy();
  });

  it.each([
    ["takeout_only", "menu:takeout"],
    ["default", "menu:null"],
  ])("order mode %s goes straight to the menu (%s)", async (mode, shown) => {
    store.current.orderMode = mode;
    mount();
    fireEvent.click(screen.getByRole("button", { name: /주문하기/ }));
    expect(await screen.findByText(shown)).toBeTruthy();
  });

  it("asks first, and closing the dialog leaves the dining choice unset", async () => {
    store.current.orderMode = "ask_first";
    mount();
    fireEvent.click(screen.getByRole("button", { name: /주문하기/ }));
    expect(screen.getByRole("dialog", { name: "주문 방법을 선택해 주세요" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "처음으로" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByTestId("idle-screen")).toBeTruthy();
  });
});

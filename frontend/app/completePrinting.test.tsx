// The completion screen as the application root composes it, with its printing part.
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CompleteScreen } from "../ordering/CompleteScreen";
import { mountCompleteScreen } from "../ordering/testing/completeScreenRig";
import { FakeBackend } from "../shell/testing/fakeBackend";
import { CompletionPrinting, TICKET_RETRY_LABEL } from "../printing/CompletionPrinting";
import { installNativeBridge, removeNativeBridge } from "../shell/testing/nativeBridge";

const STORE = "5d0f3c1e-8a4b-4c2d-9e6f-1a2b3c4d5e6f";
const { backend } = vi.hoisted(() => ({ backend: { current: null as unknown } }));

vi.mock("../shell/backendClient", () => ({
  isSupabaseConfigured: () => true,
  get supabase() {
    return backend.current;
  },
}));
vi.mock("../shell/storeConnection/StoreConnectionProvider", () => ({
  useStoreConnection: () => ({
    resolvedStoreId: STORE,
    deviceOrderToken: "ab".repeat(32),
    connection: { storeId: STORE, storeName: "성수점" },
  }),
  useOptionalStoreConnection: () => null,
}));

let ticketAnswers: (() => Promise<unknown>)[];

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  const fake = new FakeBackend();
  fake.tables = { stores: [{ id: STORE, kiosk_pager_enabled: false, name: "성수점" }] };
  backend.current = fake;
  ticketAnswers = [];
  installNativeBridge({
    invoke: (cmd) =>
      cmd === "print_order_ticket" && ticketAnswers.length > 0
        ? ticketAnswers.shift()!()
        : Promise.resolve("ok"),
  });
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeNativeBridge();
});

const mount = () =>
  mountCompleteScreen(<CompleteScreen printing={CompletionPrinting} />, {
    orderNumber: "A-017",
    totalAmount: 4500,
  });

const countdown = () => screen.getByTestId("auto-return").textContent;
const homeButton = () =>
  screen.getAllByRole("button").find((b) => b.textContent?.includes("처음")) as HTMLButtonElement;

describe("the completion screen with its printouts", () => {
  it("holds the countdown and the home button while the ticket prints and while its error shows", async () => {
    let release = () => {};
    ticketAnswers.push(
      () => new Promise((_resolve, reject) => (release = () => reject("프린터 연결 실패"))),
      () => Promise.resolve("ok"),
    );
    mount();
    await screen.findByTestId("receipt-button");
    await act(async () => vi.advanceTimersByTimeAsync(0));
    await act(async () => vi.advanceTimersByTimeAsync(3000));
    expect(countdown()).toContain("15");
    expect(homeButton().disabled).toBe(true);

    release();
    await screen.findByRole("alert");
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(homeButton().disabled).toBe(false);
    await act(async () => vi.advanceTimersByTimeAsync(20_000));
    expect(screen.queryByText("start")).toBeNull();
    expect(countdown()).toContain("15");

    fireEvent.click(screen.getByRole("button", { name: TICKET_RETRY_LABEL }));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(15_500));
    expect(await screen.findByText("start")).toBeTruthy();
  });
});

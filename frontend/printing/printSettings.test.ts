import { afterEach, describe, expect, it, vi } from "vitest";
import {
  PRINT_SETTINGS_KEY,
  PRINT_SETTINGS_UPDATED_EVENT,
  isOrderTicketEnabled,
  isOrderTicketMessageImageEnabled,
  loadPrintSettings,
  savePrintSettings,
} from "./printSettings";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("loadPrintSettings", () => {
  it.each([
    ["nothing stored", null, true, false],
    [
      "both stored",
      '{"orderTicketEnabled":false,"orderTicketMessageImageEnabled":true}',
      false,
      true,
    ],
    ["a text where a boolean belongs", '{"orderTicketEnabled":"false"}', true, false],
    ["the number 1 for the picture", '{"orderTicketMessageImageEnabled":1}', true, false],
    ["text that does not parse", "{orderTicketEnabled:false", true, false],
    ["JSON that is no object", "null", true, false],
    ["an array", "[false, true]", true, false],
  ])("reads %s", (_what, stored, tickets, picture) => {
    if (stored !== null) localStorage.setItem(PRINT_SETTINGS_KEY, stored);
    expect(loadPrintSettings()).toEqual({
      orderTicketEnabled: tickets,
      orderTicketMessageImageEnabled: picture,
    });
    expect([isOrderTicketEnabled(), isOrderTicketMessageImageEnabled()]).toEqual([
      tickets,
      picture,
    ]);
  });

  it("gives the defaults when storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("SecurityError");
    });
    expect(loadPrintSettings()).toEqual({
      orderTicketEnabled: true,
      orderTicketMessageImageEnabled: false,
    });
  });
});

describe("savePrintSettings", () => {
  it("lays the patch over what is stored, stores the result and sends the event", () => {
    localStorage.setItem(PRINT_SETTINGS_KEY, '{"orderTicketEnabled":false}');
    const seen = vi.fn();
    window.addEventListener(PRINT_SETTINGS_UPDATED_EVENT, seen);
    const merged = savePrintSettings({ orderTicketMessageImageEnabled: true });
    window.removeEventListener(PRINT_SETTINGS_UPDATED_EVENT, seen);
    expect(merged).toEqual({ orderTicketEnabled: false, orderTicketMessageImageEnabled: true });
    expect(JSON.parse(localStorage.getItem(PRINT_SETTINGS_KEY)!)).toEqual(merged);
    expect(seen).toHaveBeenCalledTimes(1);
  });

  it("replaces damaged settings with the defaults under the patch", () => {
    localStorage.setItem(PRINT_SETTINGS_KEY, "{damaged");
    expect(savePrintSettings({ orderTicketEnabled: false })).toEqual({
      orderTicketEnabled: false,
      orderTicketMessageImageEnabled: false,
    });
  });
});

import { describe, expect, it } from "vitest";
import { BACKEND_URL } from "./config";
import { HOST_SETTINGS, readHostSettings } from "./hostSettings";
import { IDLE_TIMEOUT_SECONDS, idleTickMs } from "./layout/idleCountdown";

describe("settings a driven host hands to the page", () => {
  it("keeps the production timers and the build's back end when the host hands nothing", () => {
    expect(HOST_SETTINGS).toEqual({ timerScale: 1 });
    expect(IDLE_TIMEOUT_SECONDS).toBe(60);
    expect(idleTickMs()).toBe(1000);
    expect(BACKEND_URL).toBe("http://127.0.0.1:54321");
  });

  it.each([
    [{ backendUrl: "http://127.0.0.1:40123", timerScale: 0.25 }, "http://127.0.0.1:40123", 0.25],
    [{ backendUrl: "https://b.example" }, "https://b.example", 1],
    [{ backendUrl: "http://127.0.0.1:1/rest" }, undefined, 1],
    [{ backendUrl: "http://u@127.0.0.1:1" }, undefined, 1],
    [{ backendUrl: 42, timerScale: "0.5" }, undefined, 1],
    [{ timerScale: 0 }, undefined, 1],
    [{ timerScale: 2 }, undefined, 1],
    [null, undefined, 1],
  ])("reads %j", (given, backendUrl, timerScale) => {
    const settings = readHostSettings(given);
    expect(settings.backendUrl).toBe(backendUrl);
    expect(settings.timerScale).toBe(timerScale);
  });

  it("shortens the idle countdown's second by the host's factor only", () => {
    expect(idleTickMs(0.25)).toBe(250);
    expect(idleTickMs(1)).toBe(1000);
  });
});

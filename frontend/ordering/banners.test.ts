import { describe, expect, it } from "vitest";
import { FakeBackend } from "./testing/fakeBackend";
import {
  cssUrl,
  getActiveBanners,
  getEffectiveBannerStatus,
  normalizeBannerRow,
  safeMediaUrl,
  targetsStore,
} from "./banners";

const STORE = "5D0F3C1E-8A4B-4C2D-9E6F-1A2B3C4D5E6F";

describe("safeMediaUrl", () => {
  it.each([
    ["https://cdn.example.com/a.jpg", "https://cdn.example.com/a.jpg"],
    ["/banners/latte.svg", "/banners/latte.svg"],
    ["http://cdn.example.com/a.jpg", null],
    ["//evil.example/a.jpg", null],
    ["javascript:alert(1)", null],
    ["data:image/png;base64,AAAA", null],
    ['https://x.example/a.jpg") ; background:url("//evil', null],
    ["https://x.example/a b.jpg", null],
    ["   ", null],
  ])("%s → %s", (input, expected) => {
    expect(safeMediaUrl(input, "kiosk://app", "http://127.0.0.1:54321")).toBe(expected);
  });
  it("accepts plain http only on the back end's own origin", () => {
    const own = "http://127.0.0.1:54321/storage/v1/object/public/banners/a.svg";
    expect(safeMediaUrl(own, "kiosk://app", "http://127.0.0.1:54321")).toBe(own);
    expect(
      safeMediaUrl("http://127.0.0.1:9999/a.svg", "kiosk://app", "http://127.0.0.1:54321"),
    ).toBeNull();
  });
  it("quotes a checked address for CSS", () => {
    expect(cssUrl("https://cdn.example.com/%ED%95%9C.jpg")).toBe(
      'url("https://cdn.example.com/%ED%95%9C.jpg")',
    );
  });
});

describe("normalizeBannerRow", () => {
  it("drops a video without a video address even when a picture is set", () => {
    expect(
      normalizeBannerRow({
        id: "b",
        channel: "kiosk",
        media_type: "video",
        media_url: "",
        video_url: "",
        image_url: "https://x.example/a.jpg",
      }),
    ).toBeNull();
  });
  it("derives the media type and falls back to the older date columns", () => {
    const r = normalizeBannerRow({
      id: "b",
      channel: "kiosk",
      video_url: "https://x.example/v.mp4",
      starts_at: "2026-01-01",
      image_fit: "stretch",
    });
    expect(r).toMatchObject({
      media_type: "video",
      media_url: "https://x.example/v.mp4",
      start_date: "2026-01-01",
      image_fit: null,
      position: Number.MAX_SAFE_INTEGER,
    });
  });
});

describe("getEffectiveBannerStatus", () => {
  const b = (startDate: string | null, endDate: string | null, status = "active") => ({
    status,
    startDate,
    endDate,
  });
  it.each([
    [b(null, "2026-12-21"), new Date(2026, 11, 21, 23, 59), "active"],
    [b(null, "2026-12-21"), new Date(2026, 11, 22, 0, 0), "ended"],
    [b("2026-12-22", null), new Date(2026, 11, 21, 23, 59), "scheduled"],
    [b("not a date", null), new Date(2026, 11, 21), "active"],
    [b(null, null, "paused"), new Date(), "draft"],
    [b(null, null, "ended"), new Date(), "ended"],
  ])("%o at %s is %s", (banner, now, expected) => {
    expect(getEffectiveBannerStatus(banner, now)).toBe(expected);
  });
});

describe("targeting", () => {
  it.each([
    [{ storeId: null, targetStores: [] }, null, true],
    [{ storeId: "s", targetStores: [] }, null, false],
    [{ storeId: null, targetStores: [STORE] }, null, false],
    [{ storeId: STORE.toLowerCase(), targetStores: [] }, STORE, true],
    [{ storeId: null, targetStores: ["other"] }, STORE, false],
  ])("%o for %s → %s", (banner, store, expected) => {
    expect(targetsStore(banner, store)).toBe(expected);
  });
});

describe("getActiveBanners", () => {
  it("keeps the placement asked for, counts a missing one as primary and sorts by position then id", async () => {
    const b = new FakeBackend();
    const row = (id: string, extra: Record<string, unknown>) => ({
      id,
      channel: "kiosk",
      status: "active",
      media_url: `/banners/${id}.svg`,
      ...extra,
    });
    b.tables.display_banners = [
      row("c", { position: 2 }),
      row("b", { position: 1 }),
      row("a", { position: 1 }),
      row("z", {}),
      row("checkout", { placement: "kiosk_checkout", position: 0 }),
    ];
    expect(
      (await getActiveBanners("kiosk", b as never, { placement: "primary" })).map((r) => r.id),
    ).toEqual(["a", "b", "c", "z"]);
    expect(
      (await getActiveBanners("kiosk", b as never, { placement: "kiosk_checkout" })).map(
        (r) => r.id,
      ),
    ).toEqual(["checkout"]);
    expect(await getActiveBanners("kiosk", null)).toEqual([]);
  });
});

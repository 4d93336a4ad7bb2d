import { describe, expect, it } from "vitest";
import { FakeBackend } from "../shell/testing/fakeBackend";
import {
  cssUrl,
  getActiveBanners,
  getEffectiveBannerStatus,
  normalizeBannerRow,
  quoteUrl,
  safeMediaUrl,
  targetsStore,
} from "./banners";

const STORE = "5D0F3C1E-8A4B-4C2D-9E6F-1A2B3C4D5E6F";

describe("safeMediaUrl", () => {
  const CDN = "https://cdn.example.com";
  it.each([
    [`${CDN}/a.jpg`, `${CDN}/a.jpg`],
    ["/banners/latte.svg", "/banners/latte.svg"],
    // A "%" without two hex digits is quoted, never decoded; a valid escape stays.
    [`${CDN}/50%할인.png`, `${CDN}/50%25%ED%95%A0%EC%9D%B8.png`],
    [`${CDN}/%ED%95%9C.jpg`, `${CDN}/%ED%95%9C.jpg`],
    [`${CDN}/100%`, `${CDN}/100%25`],
    [`${CDN}/a%2g.jpg`, `${CDN}/a%252g.jpg`],
    [`${CDN}/a%2`, `${CDN}/a%252`],
    ["/banners/50% off.svg", "/banners/50%25%20off.svg"],
    // Blanks, parentheses and quotes are quoted, not refused.
    [`${CDN}/a b.jpg`, `${CDN}/a%20b.jpg`],
    [`${CDN}/latte(1).jpg`, `${CDN}/latte%281%29.jpg`],
    [`${CDN}/it's.jpg`, `${CDN}/it%27s.jpg`],
    [`${CDN}/say"hi".jpg?v=1 2`, `${CDN}/say%22hi%22.jpg?v=1%202`],
    [
      `${CDN}/a.jpg") ; background:url("//evil`,
      `${CDN}/a.jpg%22%29%20;%20background:url%28%22//evil`,
    ],
    ["http://cdn.example.com/a.jpg", null],
    ["//evil.example/a.jpg", null],
    ["/\\evil.example/a.jpg", null],
    ["javascript:alert(1)", null],
    ["data:image/png;base64,AAAA", null],
    ["https://", null],
    ["   ", null],
  ])("%s → %s", (input, expected) => {
    expect(safeMediaUrl(input, "kiosk://app", "http://127.0.0.1:54321")).toBe(expected);
  });
  it("quotes an address once: a quoted one comes back unchanged", () => {
    const once = safeMediaUrl(`${CDN}/50%할인 (봄).png`, "kiosk://app", null) as string;
    expect(safeMediaUrl(once, "kiosk://app", null)).toBe(once);
    expect(quoteUrl(once)).toBe(once);
  });
  it("accepts plain http only on the back end's own origin", () => {
    const own = "http://127.0.0.1:54321/storage/v1/object/public/banners/a.svg";
    expect(safeMediaUrl(own, "kiosk://app", "http://127.0.0.1:54321")).toBe(own);
    expect(
      safeMediaUrl("http://127.0.0.1:9999/a.svg", "kiosk://app", "http://127.0.0.1:54321"),
    ).toBeNull();
  });
  it.each([
    [`${CDN}/%ED%95%9C.jpg`, `url("${CDN}/%ED%95%9C.jpg")`],
    [`${CDN}/50%할인.png`, `url("${CDN}/50%할인.png")`],
    ['a"b\\c', 'url("a\\22 b\\5c c")'],
  ])("writes %s as a CSS value without decoding it", (address, css) => {
    expect(cssUrl(address)).toBe(css);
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

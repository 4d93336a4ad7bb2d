// Promotional pictures and videos published by head office for the kiosks,
// filtered to what is live for the connected store right now.

import type { SupabaseClient } from "@supabase/supabase-js";
import { BACKEND_URL } from "../shell/config";

function configuredBackendOrigin(): string | null {
  try {
    return new URL(BACKEND_URL).origin;
  } catch {
    return null;
  }
}

type Client = Pick<SupabaseClient, "from">;
type Row = Record<string, unknown>;

export type BannerStatus = "active" | "scheduled" | "ended" | "draft";
export type ImageFit = "fill_height" | "fill_width" | "contain_center" | "contain_top";
const IMAGE_FITS: readonly ImageFit[] = [
  "fill_height",
  "fill_width",
  "contain_center",
  "contain_top",
];
export const BANNER_REFRESH_MS = 120_000;

export interface DisplayBannerRow {
  id: string;
  channel: string;
  status: string;
  title: string | null;
  description: string | null;
  media_type: "video" | "image";
  media_url: string;
  link_url: string | null;
  link_type: string | null;
  position: number;
  start_date: string | null;
  end_date: string | null;
  store_id: string | null;
  target_stores: string[];
  placement: string | null;
  image_fit: ImageFit | null;
}

export interface BannerSlide {
  id: string;
  title: string;
  mediaType: "video" | "image";
  mediaUrl: string;
  linkUrl: string | null;
  position: number;
  placement: string | null;
  imageFit: ImageFit | null;
}

const text = (v: unknown): string | null => (typeof v === "string" ? v : null);
const notBlank = (v: unknown): string | null =>
  typeof v === "string" && v.trim() !== "" ? v.trim() : null;

// What an address may carry as it is. Blanks, quotes, parentheses, backslashes,
// angle brackets and everything outside ASCII are percent-encoded, so a quoted
// address goes into CSS url("…") and into src attributes without more escaping.
const URL_AS_IS = /[A-Za-z0-9\-._~:/?#[\]@!$&*+,;=]/;
const HEX_PAIR = /^[0-9A-Fa-f]{2}$/;
const utf8 = new TextEncoder();

/**
 * Percent-encodes what an address must not carry as it is. A "%" that starts a
 * valid escape stays, a stray "%" (as in "50%할인.png") becomes "%25": nothing is
 * ever decoded, and quoting a quoted address changes nothing.
 */
export function quoteUrl(address: string): string {
  let out = "";
  for (let i = 0; i < address.length;) {
    const ch = address[i];
    if (ch === "%") {
      const escape = HEX_PAIR.test(address.slice(i + 1, i + 3));
      out += escape ? address.slice(i, i + 3) : "%25";
      i += escape ? 3 : 1;
    } else if (URL_AS_IS.test(ch)) {
      out += ch;
      i += 1;
    } else {
      const char = String.fromCodePoint(address.codePointAt(i) as number);
      for (const byte of utf8.encode(char))
        out += `%${byte.toString(16).toUpperCase().padStart(2, "0")}`;
      i += char.length;
    }
  }
  return out;
}

const PAGE_BASE = "https://page.invalid";

/**
 * A media address the page may load, checked and quoted (`quoteUrl`) once: an
 * https address, a file of the page itself (an absolute path on this origin), or
 * an address on the configured back end's own origin (its storage; plain http only
 * for a local stand-in). Anything else (http elsewhere, data:, javascript:, other
 * schemes, protocol-relative) is refused.
 */
export function safeMediaUrl(
  raw: string,
  origin = window.location.origin,
  backendOrigin: string | null = configuredBackendOrigin(),
): string | null {
  const value = raw.trim();
  if (!value) return null;
  try {
    if (value.startsWith("/")) {
      // "//host" and "/\host" leave the page's origin; the parse tells.
      const url = new URL(value, PAGE_BASE);
      return url.origin === PAGE_BASE ? quoteUrl(url.pathname + url.search) : null;
    }
    const url = new URL(value);
    const allowed =
      url.protocol === "https:" ||
      (url.origin === origin && origin !== "null") ||
      (backendOrigin !== null && url.origin === backendOrigin);
    return allowed ? quoteUrl(url.href) : null;
  } catch {
    return null;
  }
}

/** An address as a CSS url() value; a checked address passes unchanged, never decoded. */
export function cssUrl(address: string): string {
  const escaped = address.replace(/["\\\n\r\f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `);
  return `url("${escaped}")`;
}

export function normalizeBannerRow(row: Row): DisplayBannerRow | null {
  const id = text(row.id);
  const channel = text(row.channel);
  if (!id || !channel) return null;
  const declared = row.media_type;
  const mediaType: "video" | "image" =
    declared === "video" || declared === "image"
      ? declared
      : notBlank(row.video_url)
        ? "video"
        : "image";
  const raw =
    notBlank(row.media_url) ??
    (mediaType === "video" ? notBlank(row.video_url) : notBlank(row.image_url));
  const mediaUrl = raw ? safeMediaUrl(raw) : null;
  if (!mediaUrl) return null;
  return {
    id,
    channel,
    status: text(row.status) ?? "",
    title: text(row.title),
    description: text(row.description),
    media_type: mediaType,
    media_url: mediaUrl,
    link_url: text(row.link_url),
    link_type: text(row.link_type),
    position:
      typeof row.position === "number" && Number.isFinite(row.position)
        ? row.position
        : Number.MAX_SAFE_INTEGER,
    start_date: text(row.start_date) ?? text(row.starts_at),
    end_date: text(row.end_date) ?? text(row.ends_at),
    store_id: text(row.store_id),
    target_stores: Array.isArray(row.target_stores)
      ? row.target_stores.filter((s): s is string => typeof s === "string")
      : [],
    placement: text(row.placement),
    image_fit: IMAGE_FITS.includes(row.image_fit as ImageFit) ? (row.image_fit as ImageFit) : null,
  };
}

const PLAIN_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

function bound(value: string | null, edge: "start" | "end"): number | null {
  if (!value) return null;
  const plain = PLAIN_DATE.exec(value.trim());
  if (plain) {
    const [, y, m, d] = plain.map(Number);
    return edge === "start"
      ? new Date(y, m - 1, d, 0, 0, 0, 0).getTime()
      : new Date(y, m - 1, d, 23, 59, 59, 999).getTime();
  }
  const t = Date.parse(value);
  return Number.isNaN(t) ? null : t;
}

export interface BannerLike {
  id: string;
  status: string;
  startDate: string | null;
  endDate: string | null;
  targetStores: string[];
  storeId: string | null;
  position: number;
}

export function getEffectiveBannerStatus(
  banner: Pick<BannerLike, "status" | "startDate" | "endDate">,
  now: Date | number = Date.now(),
): BannerStatus {
  if (banner.status !== "active")
    return banner.status === "scheduled" || banner.status === "ended" ? banner.status : "draft";
  const t = typeof now === "number" ? now : now.getTime();
  const start = bound(banner.startDate, "start");
  const end = bound(banner.endDate, "end");
  if (start !== null && t < start) return "scheduled";
  if (end !== null && t > end) return "ended";
  return "active";
}

const sameId = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

export function targetsStore(
  banner: Pick<BannerLike, "storeId" | "targetStores">,
  storeId: string | null,
): boolean {
  if (banner.storeId) return !!storeId && sameId(banner.storeId, storeId);
  if (banner.targetStores.length === 0) return true;
  return !!storeId && banner.targetStores.some((s) => sameId(s, storeId));
}

function byPosition(a: BannerLike, b: BannerLike): number {
  return a.position - b.position || a.id.localeCompare(b.id);
}

export function getRenderableDisplayBanners<T extends BannerLike>(
  banners: T[],
  options: { now?: Date | number; storeId?: string | null } = {},
): T[] {
  const now = options.now ?? Date.now();
  return banners
    .filter(
      (b) =>
        getEffectiveBannerStatus(b, now) === "active" && targetsStore(b, options.storeId ?? null),
    )
    .sort(byPosition);
}

export async function getActiveBanners(
  channel: string,
  client: Client | null,
  options: { storeId?: string | null; placement?: string | null; now?: Date | number } = {},
): Promise<DisplayBannerRow[]> {
  if (!client) return [];
  const { data, error } = await client
    .from("display_banners")
    .select("*")
    .eq("channel", channel)
    .eq("status", "active")
    .order("position", { ascending: true });
  if (error) throw new Error(error.message);
  const rows = ((data as Row[] | null) ?? [])
    .map(normalizeBannerRow)
    .filter((r): r is DisplayBannerRow => r !== null)
    .filter((r) => !options.placement || (r.placement ?? "primary") === options.placement);
  const like = rows.map((r) => ({
    row: r,
    id: r.id,
    status: r.status,
    startDate: r.start_date,
    endDate: r.end_date,
    targetStores: r.target_stores,
    storeId: r.store_id,
    position: r.position,
  }));
  return getRenderableDisplayBanners(like, { now: options.now, storeId: options.storeId }).map(
    (l) => l.row,
  );
}

export function toBannerSlide(row: DisplayBannerRow): BannerSlide {
  return {
    id: row.id,
    title: row.title ?? "",
    mediaType: row.media_type,
    mediaUrl: row.media_url,
    linkUrl: row.link_url,
    position: row.position,
    placement: row.placement,
    imageFit: row.image_fit,
  };
}

import { supabase } from "../../shell/backendClient";

/** One text of the chain's terms, as the table content_pages holds it. */
export interface ContentPage {
  id: string;
  title: string;
  body: string;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The active page of a slug, or null when it cannot be read or there is none. */
export async function fetchContentPage(slug: string): Promise<ContentPage | null> {
  try {
    const { data, error } = await supabase
      .from("content_pages")
      .select("id, title, body")
      .eq("slug", slug)
      .eq("is_active", true)
      .limit(1)
      .maybeSingle();
    if (error || !data) return null;
    const row = data as Record<string, unknown>;
    return { id: String(row.id ?? ""), title: text(row.title), body: text(row.body) };
  } catch {
    return null;
  }
}

// The kiosk's read of the menu categories. The back end's tests run this very
// read against the gateway, so it imports nothing of the kiosk's own (a
// relative import would not load under the gateway's Node module rules).

import type { PostgrestError, SupabaseClient } from "@supabase/supabase-js";

export const CATEGORY_COLUMNS = "id,name,name_en,name_zh,name_ja,icon,sort_order,is_drink,channel";

/** The active categories that are not hidden, by sort order and then id. */
export async function fetchMenuCategories(
  client: Pick<SupabaseClient, "from">,
): Promise<{ data: Record<string, unknown>[] | null; error: PostgrestError | null }> {
  const { data, error } = await client
    .from("menu_categories")
    .select(CATEGORY_COLUMNS)
    .eq("is_active", true)
    .or("is_hidden.is.null,is_hidden.eq.false")
    .order("sort_order", { ascending: true })
    .order("id", { ascending: true });
  return { data: (data as Record<string, unknown>[] | null) ?? null, error: error ?? null };
}

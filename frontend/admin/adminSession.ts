// What the administration screen acts with: the store, the device credential and
// the operator proof of a PIN check, and the data mode worked out from them
// before every back-end action.

import type { SupabaseClient } from "@supabase/supabase-js";
import { withLegacyRpcFallback } from "../shell/backendClient";
import { errorText } from "../shell/errorText";
import { isFutureTimestamp, type OperatorSession } from "./staffPin";

export type AdminDataMode = "mock" | "blocked" | "remote";

export interface AdminContext {
  /** The hosted back end, or null without one (demo). */
  client: Pick<SupabaseClient, "from" | "rpc"> | null;
  storeId: string | null;
  deviceOrderToken: string | null;
  session: OperatorSession | null;
}

export const ADMIN_ERRORS = {
  expired: "관리자 인증이 만료되었습니다. 다시 PIN 인증해 주세요.",
  notReady: "관리자 인증이 준비되지 않았습니다. PIN 인증을 다시 진행해 주세요.",
  notConnected: "매장이 연결되지 않아 설정을 저장할 수 없습니다.",
  saveFailed: "설정 저장에 실패했습니다.",
  groupsFailed: "할인 수단 목록을 불러오지 못했습니다.",
  reopenFailed: "마감 해제에 실패했습니다.",
} as const;

export function isOperatorSessionLive(ctx: Pick<AdminContext, "session">, now = Date.now()) {
  return !!ctx.session && isFutureTimestamp(ctx.session.operatorExpiresAt, now);
}

export function resolveAdminDataMode(ctx: AdminContext, now = Date.now()): AdminDataMode {
  if (!ctx.client) return "mock";
  if (!ctx.storeId || !ctx.deviceOrderToken || !isOperatorSessionLive(ctx, now)) return "blocked";
  return "remote";
}

/** Today's date in Korean standard time, YYYY-MM-DD. */
export function getKstDateKey(now: number = Date.now()): string {
  return new Date(now + 9 * 3_600_000).toISOString().slice(0, 10);
}

export type ActionOutcome = { ok: true } | { ok: false; error: string };

type Reply = { data: unknown; error: unknown };

function operatorParams(ctx: AdminContext) {
  return {
    p_store_id: ctx.storeId,
    p_device_order_token: ctx.deviceOrderToken,
    p_operator_token: ctx.session?.operatorToken,
    p_device_id: ctx.session?.deviceId,
    p_staff_id: ctx.session?.staffId,
  };
}

/** The answer of a staff action: a call error, a reply without success, or done. */
function outcomeOf({ data, error }: Reply, fallback: string, withMessage = false): ActionOutcome {
  if (error) return { ok: false, error: errorText(error) || fallback };
  const r = (data && typeof data === "object" ? data : {}) as Record<string, unknown>;
  if (r.success === true) return { ok: true };
  const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);
  return { ok: false, error: (withMessage && text(r.message)) || text(r.error) || fallback };
}

export async function saveEmployeeGate(
  ctx: AdminContext,
  enabled: boolean,
): Promise<ActionOutcome> {
  const { client } = ctx;
  if (!client || !ctx.storeId || !ctx.deviceOrderToken || !ctx.session) {
    return { ok: false, error: ADMIN_ERRORS.notConnected };
  }
  if (!isOperatorSessionLive(ctx)) return { ok: false, error: ADMIN_ERRORS.expired };
  const reply = await withLegacyRpcFallback<Reply>(
    () => client.rpc("kiosk_set_employee_gate", { ...operatorParams(ctx), p_enabled: enabled }),
    () => client.rpc("kiosk_set_employee_gate", { p_store_id: ctx.storeId, p_enabled: enabled }),
  );
  return outcomeOf(reply, ADMIN_ERRORS.saveFailed);
}

export interface DiscountGroupRow {
  id: string;
  name: string;
  icon_emoji: string | null;
}

export async function listActiveDiscountGroups(ctx: AdminContext): Promise<DiscountGroupRow[]> {
  if (!ctx.client || !ctx.storeId || !ctx.deviceOrderToken) return [];
  const { data, error } = await ctx.client.rpc("terminal_list_active_discount_groups", {
    p_store_id: ctx.storeId,
    p_device_order_token: ctx.deviceOrderToken,
    p_device_type: "kiosk",
  });
  if (error) throw new Error(ADMIN_ERRORS.groupsFailed);
  if (!Array.isArray(data)) return [];
  return data
    .filter(
      (g): g is Record<string, unknown> => !!g && typeof g === "object" && typeof g.id === "string",
    )
    .map((g) => ({
      id: g.id as string,
      name: typeof g.name === "string" ? g.name : "",
      icon_emoji: typeof g.icon_emoji === "string" && g.icon_emoji !== "" ? g.icon_emoji : null,
    }));
}

/** The older release of today's closing: today's held closing gets its opening time. */
export async function buildReopenFallback(
  client: Pick<SupabaseClient, "from">,
  storeId: string,
  now: number = Date.now(),
): Promise<Reply> {
  const { error } = await client
    .from("store_daily_closings")
    .update({ opened_at: new Date(now).toISOString() })
    .eq("store_id", storeId)
    .eq("business_date", getKstDateKey(now))
    .is("opened_at", null);
  return { data: error ? null : { success: true }, error };
}

export type ReopenOutcome = ActionOutcome | { ok: true; mock: true };

export async function releaseDailyClosing(ctx: AdminContext): Promise<ReopenOutcome> {
  const { client, storeId } = ctx;
  if (!client || !storeId) return { ok: true, mock: true };
  if (!ctx.deviceOrderToken || !ctx.session || !isOperatorSessionLive(ctx)) {
    return { ok: false, error: ADMIN_ERRORS.expired };
  }
  const reply = await withLegacyRpcFallback<Reply>(
    () => client.rpc("kiosk_daily_reopen", operatorParams(ctx)),
    () => buildReopenFallback(client, storeId),
  );
  return outcomeOf(reply, ADMIN_ERRORS.reopenFailed, true);
}

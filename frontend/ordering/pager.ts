// The pager step of the completion screen: the number of the vibration bell the
// customer took, recorded on the order, or a skip announced to the store.

import { isPostgresUuid } from "../shell/uuid";

export const PAGER_MESSAGES = {
  noStore: "매장 연결을 확인할 수 없습니다. 직원을 호출해 주세요.",
  settingUnreadable:
    "매장 진동벨 설정을 확인하지 못했습니다. 결제는 완료되었습니다. 설정 확인을 재시도하거나 직원을 호출해 주세요.",
  checking: "매장 진동벨 설정을 확인하고 있습니다.",
  invalidNumber: "진동벨 번호는 1~9999로 입력해 주세요.",
  noOrder: "주문 연결을 확인할 수 없습니다. 직원을 호출해 주세요.",
  notEchoed:
    "번호 저장을 확인하지 못했습니다. 결제는 완료되었으니 다시 결제하지 말고 번호 저장만 재시도해 주세요.",
  failed: "번호 저장에 실패했습니다. 다시 시도해 주세요.",
} as const;

export function parsePagerNumber(text: string): number | null {
  if (!/^[0-9]{1,4}$/.test(text)) return null;
  const n = Number(text);
  return n >= 1 && n <= 9999 ? n : null;
}

export type RpcCall = (
  name: string,
  params: Record<string, unknown>,
) => PromiseLike<{ data: unknown; error: { message?: string } | null }>;

export class PagerSaveError extends Error {}

/** Records the number on the order; accepted only when the answer echoes it. */
export async function savePagerNumber(
  rpc: RpcCall,
  storeId: string | null,
  orderId: string | null,
  token: string | null,
  text: string,
): Promise<number> {
  const n = parsePagerNumber(text);
  if (n === null) throw new PagerSaveError(PAGER_MESSAGES.invalidNumber);
  // An order queued offline has no back-end id yet ("offline-…"): nothing to attach a number to.
  if (!storeId || !orderId || !token || !isPostgresUuid(orderId))
    throw new PagerSaveError(PAGER_MESSAGES.noOrder);
  let answer: { data: unknown; error: { message?: string } | null };
  try {
    answer = await rpc("terminal_set_pager_number", {
      p_store_id: storeId,
      p_order_id: orderId,
      p_pager_number: n,
      p_device_order_token: token,
    });
  } catch {
    throw new PagerSaveError(PAGER_MESSAGES.failed);
  }
  const row = (Array.isArray(answer.data) ? answer.data[0] : answer.data) as Record<
    string,
    unknown
  > | null;
  if (
    answer.error ||
    !row ||
    row.success !== true ||
    row.pager_number !== n ||
    row.table_number !== String(n)
  )
    throw new PagerSaveError(PAGER_MESSAGES.notEchoed);
  return n;
}

export interface BroadcastEndpoint {
  url: string; // the back end's base address
  key: string; // the publishable key
  accessToken?: string | null;
}

/**
 * Tells the store that the bell step was skipped, through the REST broadcast
 * path: it never joins, reuses or removes the store's shared realtime channel.
 * Best effort: every failure is swallowed.
 */
export function broadcastPagerSkipped(
  endpoint: BroadcastEndpoint | null,
  storeId: string | null,
  orderId: string | null,
  doFetch: typeof fetch = (...a) => fetch(...a),
): void {
  if (!endpoint || !storeId || !orderId) return;
  try {
    const headers: Record<string, string> = {
      apikey: endpoint.key,
      "Content-Type": "application/json",
    };
    if (endpoint.accessToken) headers.Authorization = `Bearer ${endpoint.accessToken}`;
    const body = {
      messages: [
        {
          topic: `store:${storeId}:bus`,
          event: "pager-input-completed",
          payload: { storeId, orderId, skipped: true },
          private: false,
        },
      ],
    };
    const base = endpoint.url.replace(/\/+$/, "");
    void doFetch(`${base}/realtime/v1/api/broadcast`, {
      method: "POST",
      headers,
      body: JSON.stringify(body),
    }).catch(() => undefined);
  } catch {
    // The broadcast only spares staff a wait; the order itself is complete.
  }
}

// Members, coupons, groups and paid orders made the way the chain's back office
// and a kiosk make them, for the membership and discount procedures' tests.
import { createHash, randomUUID } from "node:crypto";
import { client, DEMO_STORE_ID, pair, sql, type Credential } from "./helpers.ts";

export const anon = client();

export const menuId = (key: string): string => {
  const h = createHash("md5").update(`pernavik-menu:${key}`).digest("hex");
  return [h.slice(0, 8), h.slice(8, 12), h.slice(12, 16), h.slice(16, 20), h.slice(20)].join("-");
};
export const AMERICANO = menuId("americano");
export const LATTE = menuId("cafe_latte");
export const CROISSANT = menuId("croissant");

/** A cart line as the discount dialogs send it. */
export const cartLine = (menu: string, unitPrice: number, quantity = 1) => ({
  menu_id: menu,
  menu_name: "메뉴",
  quantity,
  total_price: unitPrice * quantity,
});

export const uniqueCode = (prefix: string, length = 12): string =>
  (prefix + randomUUID().replace(/-/g, "").toUpperCase()).slice(0, length);

let phoneSeq = Math.floor(Math.random() * 9e6);
export const freshPhone = (): string => `010${String(10_000_000 + (++phoneSeq % 9e7)).slice(-8)}`;

export async function addMember(
  name: string | null = "테스트회원",
  card: string | null = null,
): Promise<{ id: string; phone: string }> {
  const phone = freshPhone();
  const [{ id }] = await sql<{ id: string }>("select kiosk_admin.add_member($1, $2, $3) as id", [
    phone,
    name,
    card,
  ]);
  return { id, phone };
}

export async function issueCoupon(
  owner: string,
  kind: "member" | "stamp_reward",
  type: string,
  value: number,
  expiresAt: string | null = null,
): Promise<{ id: string; code: string }> {
  const code = kind === "stamp_reward" ? String(Math.floor(1e7 + Math.random() * 9e7)) : uniqueCode("M");
  const [{ id }] = await sql<{ id: string }>(
    "select kiosk_admin.issue_member_coupon($1, $2, '테스트 쿠폰', $3, $4, $5, '{}', $6) as id",
    [owner, code, type, value, kind, expiresAt],
  );
  return { id, code };
}

/** A kiosk of the store: its credential and a caller of procedures with it. */
export interface Kiosk {
  cred: Credential;
  storeId: string;
  call: (name: string, params?: Record<string, unknown>) => ReturnType<typeof anon.rpc>;
}

export async function kiosk(storeId = DEMO_STORE_ID): Promise<Kiosk> {
  const cred = await pair(storeId);
  return {
    cred,
    storeId,
    call: (name, params = {}) =>
      anon.rpc(name, {
        p_store_id: storeId,
        p_device_order_token: cred.device_order_token,
        ...params,
      }),
  };
}

/** A card order of one line that claims `discount` won no coupon explains. */
export async function paidOrder(k: Kiosk, unitPrice: number, discount: number): Promise<string> {
  const { data, error } = await k.call("kiosk_create_order", {
    p_client_order_id: randomUUID(),
    p_items: [{ ...cartLine(AMERICANO, unitPrice), unit_price: unitPrice }],
    p_subtotal: unitPrice,
    p_discount: discount,
    p_total: unitPrice - discount,
    p_payment_method: "card",
    p_pickup_type: "store",
    p_card_info: {
      kicc_terminal: {
        approval_no: String(Math.floor(Math.random() * 1e8)).padStart(8, "0"),
        transaction_id: randomUUID().slice(0, 12),
        transaction_date: "260101120000",
      },
    },
  });
  if (error || !data?.success) throw new Error(`order failed: ${JSON.stringify(error ?? data)}`);
  return data.order_id as string;
}

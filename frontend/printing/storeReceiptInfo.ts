// The store's printing data: the header of a receipt and the guest Wi-Fi block
// of an order ticket, read from the store's row when the completion screen opens.

import type { BackendClient } from "../shell/backendClient";
import { asObject, readText } from "../shared/receiptValues";

export interface StoreReceiptInfo {
  name: string;
  address: string;
  phone: string;
  bizNumber: string;
  ownerName: string;
  wifiSsid: string;
  wifiPassword: string;
}

export const STORE_RECEIPT_COLUMNS =
  "name, address, road_address, detail_address, phone, biz_number, owner_name, wifi_ssid, wifi_password";

const rawText = (value: unknown): string => (typeof value === "string" ? value : "");

function storeAddress(row: Record<string, unknown>): string {
  const road = readText(row.road_address);
  const detail = readText(row.detail_address);
  if (road !== "" && detail !== "") return `${road} ${detail}`;
  return road || readText(row.address);
}

export function storeReceiptInfoFromRow(
  row: Record<string, unknown>,
  savedStoreName: string | null,
): StoreReceiptInfo {
  return {
    name: readText(row.name) || readText(savedStoreName),
    address: storeAddress(row),
    phone: readText(row.phone),
    bizNumber: readText(row.biz_number),
    ownerName: readText(row.owner_name),
    // Printed for customers to type in, so exactly as the store wrote them.
    wifiSsid: rawText(row.wifi_ssid),
    wifiPassword: rawText(row.wifi_password),
  };
}

/** The store's printing data, or null when the row cannot be read; nothing is reported. */
export async function loadStoreReceiptInfo(
  client: BackendClient,
  storeId: string,
  savedStoreName: string | null,
): Promise<StoreReceiptInfo | null> {
  try {
    const { data, error } = await client
      .from("stores")
      .select(STORE_RECEIPT_COLUMNS)
      .eq("id", storeId)
      .maybeSingle();
    const row = asObject(data);
    if (error || !row) return null;
    return storeReceiptInfoFromRow(row, savedStoreName);
  } catch {
    return null;
  }
}

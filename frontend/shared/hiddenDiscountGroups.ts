// The discount groups staff have hidden on this kiosk. Kept in local storage;
// every screen that shows or changes them follows the others through a window
// event, so the checkout sees a change made on the administration screen.

import { useCallback, useEffect, useState } from "react";

export const HIDDEN_DISCOUNT_GROUPS_KEY = "kiosk_hidden_discount_group_ids";
export const DISCOUNT_GROUP_VISIBILITY_EVENT = "kiosk:discount-group-visibility-changed";

export function readHiddenDiscountGroups(): string[] {
  let value: unknown;
  try {
    value = JSON.parse(window.localStorage.getItem(HIDDEN_DISCOUNT_GROUPS_KEY) ?? "null");
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return Array.from(new Set(value.filter((v): v is string => typeof v === "string" && v !== "")));
}

export function writeHiddenDiscountGroup(groupId: string, hidden: boolean): string[] {
  const current = readHiddenDiscountGroups().filter((id) => id !== groupId);
  const next = hidden ? [...current, groupId] : current;
  try {
    window.localStorage.setItem(HIDDEN_DISCOUNT_GROUPS_KEY, JSON.stringify(next));
  } catch {
    // The change still applies to this screen.
  }
  window.dispatchEvent(new Event(DISCOUNT_GROUP_VISIBILITY_EVENT));
  return next;
}

export function useHiddenDiscountGroups(): [string[], (groupId: string, hidden: boolean) => void] {
  const [hidden, setHiddenIds] = useState(readHiddenDiscountGroups);
  useEffect(() => {
    const reread = () => setHiddenIds(readHiddenDiscountGroups());
    window.addEventListener(DISCOUNT_GROUP_VISIBILITY_EVENT, reread);
    return () => window.removeEventListener(DISCOUNT_GROUP_VISIBILITY_EVENT, reread);
  }, []);
  const setHidden = useCallback((groupId: string, isHidden: boolean) => {
    setHiddenIds(writeHiddenDiscountGroup(groupId, isHidden));
  }, []);
  return [hidden, setHidden];
}

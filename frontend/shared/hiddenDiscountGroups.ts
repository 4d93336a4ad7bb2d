// Discount groups whose buttons this kiosk does not show at checkout, chosen on
// the administration screen. Every mounted reader follows a change at once.

import { useCallback, useEffect, useState } from "react";

export const HIDDEN_DISCOUNT_GROUPS_KEY = "kiosk_hidden_discount_group_ids";
export const DISCOUNT_GROUP_VISIBILITY_EVENT = "kiosk:discount-group-visibility-changed";

export function readHiddenDiscountGroupIds(): string[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(window.localStorage.getItem(HIDDEN_DISCOUNT_GROUPS_KEY) ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const ids = parsed.filter((v): v is string => typeof v === "string" && v !== "");
  return Array.from(new Set(ids));
}

/** Adds or removes one group, stores the list and announces it; answers the new list. */
export function setDiscountGroupHidden(groupId: string, hidden: boolean): string[] {
  const current = readHiddenDiscountGroupIds().filter((id) => id !== groupId);
  const next = hidden ? [...current, groupId] : current;
  try {
    window.localStorage.setItem(HIDDEN_DISCOUNT_GROUPS_KEY, JSON.stringify(next));
  } catch {
    // The choice holds for this page until it reloads.
  }
  window.dispatchEvent(new CustomEvent(DISCOUNT_GROUP_VISIBILITY_EVENT));
  return next;
}

export function useHiddenDiscountGroups(): [string[], (groupId: string, hidden: boolean) => void] {
  const [hidden, setHiddenIds] = useState(readHiddenDiscountGroupIds);
  useEffect(() => {
    const reread = () => setHiddenIds(readHiddenDiscountGroupIds());
    window.addEventListener(DISCOUNT_GROUP_VISIBILITY_EVENT, reread);
    return () => window.removeEventListener(DISCOUNT_GROUP_VISIBILITY_EVENT, reread);
  }, []);
  const setHidden = useCallback((groupId: string, on: boolean) => {
    setHiddenIds(setDiscountGroupHidden(groupId, on));
  }, []);
  return [hidden, setHidden];
}

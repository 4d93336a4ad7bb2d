// Two device switches of the menu display, kept in local storage and announced
// to open screens by window events.

import { useCallback, useEffect, useState } from "react";

export const PAGED_MENU_MODE_KEY = "kiosk_paged_menu_mode";
export const PAGED_MENU_MODE_EVENT = "kiosk:paged-menu-mode-changed";
export const MENU_SCROLL_BUTTONS_KEY = "kiosk_menu_scroll_buttons_mode";
export const MENU_SCROLL_BUTTONS_EVENT = "kiosk:menu-scroll-buttons-mode-changed";

export function readStoredFlag(key: string): boolean {
  try {
    return window.localStorage.getItem(key) === "1";
  } catch {
    return false;
  }
}

export function writeStoredFlag(key: string, on: boolean): void {
  try {
    window.localStorage.setItem(key, on ? "1" : "0");
  } catch {
    // The switch still applies to this page until it reloads.
  }
}

function useStoredFlag(key: string, event: string): [boolean, (on: boolean) => void] {
  const [enabled, setState] = useState(() => readStoredFlag(key));
  useEffect(() => {
    const reread = () => setState(readStoredFlag(key));
    window.addEventListener(event, reread);
    return () => window.removeEventListener(event, reread);
  }, [key, event]);
  const setEnabled = useCallback(
    (on: boolean) => {
      writeStoredFlag(key, on);
      window.dispatchEvent(new CustomEvent(event));
      setState(on);
    },
    [key, event],
  );
  return [enabled, setEnabled];
}

export const usePagedMenuMode = () => useStoredFlag(PAGED_MENU_MODE_KEY, PAGED_MENU_MODE_EVENT);
export const useMenuScrollButtonsMode = () =>
  useStoredFlag(MENU_SCROLL_BUTTONS_KEY, MENU_SCROLL_BUTTONS_EVENT);

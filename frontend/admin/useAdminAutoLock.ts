// The administration screen locks itself, as its "잠금" button does, when the
// operator proof of its PIN check expires and after a spell without a touch or
// a key, so that nobody switches the store's settings after staff walk away.
// A lock that falls due while staff work runs (a save, a reopen, an update, a
// module restart) waits for that work to end; a touch meanwhile cancels a lock
// that only idleness called for, never one of an expired proof.

import { useEffect, useRef } from "react";
import { isAdminWorkActive, subscribeAdminWork } from "./adminWork";

// Long waits are cut into steps, so that a clock moved on (or a sleeping
// machine) is noticed within a minute and no timer exceeds its range.
const EXPIRY_STEP_MS = 60_000;
const ACTIVITY_EVENTS = ["pointerdown", "touchstart", "keydown"] as const;
// The longest delay a timer takes; a longer setting would fire at once.
const MAX_TIMER_MS = 2_147_483_647;

export interface AutoLockOptions {
  unlocked: boolean;
  /** When the operator proof expires (ISO text); null without one (demo). */
  expiresAt: string | null;
  /** How long the screen stays open without a touch or a key. */
  idleMs: number;
  lock: () => void;
}

export function useAdminAutoLock({ unlocked, expiresAt, idleMs, lock }: AutoLockOptions): void {
  const lockRef = useRef(lock);
  lockRef.current = lock;

  useEffect(() => {
    if (!unlocked) return;
    let idleTimer: ReturnType<typeof setTimeout> | undefined;
    let expiryTimer: ReturnType<typeof setTimeout> | undefined;
    let unsubscribe: (() => void) | null = null;
    let idleDue = false;
    let expired = false;
    let done = false;

    const stop = () => {
      done = true;
      clearTimeout(idleTimer);
      clearTimeout(expiryTimer);
      unsubscribe?.();
      unsubscribe = null;
      for (const name of ACTIVITY_EVENTS) window.removeEventListener(name, onActivity, true);
    };
    const settle = () => {
      if (done || !(idleDue || expired)) return;
      if (isAdminWorkActive()) {
        unsubscribe ??= subscribeAdminWork(settle);
        return;
      }
      stop();
      lockRef.current();
    };
    const armIdle = () => {
      clearTimeout(idleTimer);
      idleTimer = setTimeout(
        () => {
          idleDue = true;
          settle();
        },
        Math.min(idleMs, MAX_TIMER_MS),
      );
    };
    function onActivity() {
      idleDue = false;
      armIdle();
    }
    const watchExpiry = () => {
      if (expiresAt === null) return;
      const remaining = Date.parse(expiresAt) - Date.now();
      if (!(remaining > 0)) {
        expired = true;
        settle();
        return;
      }
      expiryTimer = setTimeout(watchExpiry, Math.min(remaining, EXPIRY_STEP_MS));
    };

    for (const name of ACTIVITY_EVENTS) window.addEventListener(name, onActivity, true);
    armIdle();
    watchExpiry();
    return stop;
  }, [unlocked, expiresAt, idleMs]);
}

import { useEffect, useRef, useState } from "react";
import { isCriticalWorkActive, subscribeCriticalWork } from "../criticalWork";
import { HOST_SETTINGS } from "../hostSettings";

export const IDLE_TIMEOUT_SECONDS = 60;

/**
 * One second of the countdown: a real second, except in a kiosk under test
 * automation whose host shortened it (with the agent's read limit, by the same
 * factor).
 */
export function idleTickMs(timerScale: number = HOST_SETTINGS.timerScale): number {
  return Math.round(1000 * timerScale);
}

export type IdleCountdownLevel = "normal" | "warn" | "danger";

export function idleCountdownLevel(seconds: number): IdleCountdownLevel {
  if (seconds <= 10) return "danger";
  if (seconds <= 30) return "warn";
  return "normal";
}

const INPUT_EVENTS = ["mousedown", "touchstart", "keydown"] as const;

/**
 * Counts down from 60 once a second; any touch, click or key press starts it again
 * at 60, and so does a change of `restartKey` (a move between the ordering screens).
 * While a payment, pre-flight or order commit is running the count stands at 60,
 * so an abandoned-order return can never cut off money that is moving.
 */
export function useIdleCountdown(onExpire: () => void, restartKey: string): number {
  const [remaining, setRemaining] = useState(IDLE_TIMEOUT_SECONDS);
  const counter = useRef(IDLE_TIMEOUT_SECONDS);
  const expire = useRef(onExpire);
  expire.current = onExpire;

  useEffect(() => {
    const reset = () => {
      counter.current = IDLE_TIMEOUT_SECONDS;
      setRemaining(IDLE_TIMEOUT_SECONDS);
    };
    reset();
    const options: AddEventListenerOptions = { passive: true };
    for (const name of INPUT_EVENTS) document.addEventListener(name, reset, options);
    const unsubscribe = subscribeCriticalWork(reset);
    const timer = setInterval(() => {
      if (isCriticalWorkActive()) {
        reset();
        return;
      }
      const next = counter.current - 1;
      if (next <= 0) {
        reset();
        expire.current();
      } else {
        counter.current = next;
        setRemaining(next);
      }
    }, idleTickMs());
    return () => {
      clearInterval(timer);
      unsubscribe();
      for (const name of INPUT_EVENTS) document.removeEventListener(name, reset, options);
    };
  }, [restartKey]);

  return remaining;
}

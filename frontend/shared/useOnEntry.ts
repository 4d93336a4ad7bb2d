import { useEffect, useEffectEvent } from "react";

/**
 * Runs `entry` once, when the component is first drawn, with the values of that
 * draw; what it returns runs when the component goes. For what a screen does
 * on arrival (speak a greeting, read a setting), which no later change repeats.
 */
export function useOnEntry(entry: () => void | (() => void)): void {
  const run = useEffectEvent(entry);
  useEffect(() => run(), []);
}

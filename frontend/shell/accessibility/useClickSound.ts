import { useMemo } from "react";
import { useAccessibility } from "./AccessibilityProvider";
import { playClickTone, playErrorTone, playSuccessTone } from "./tones";

export function useClickSound(): { click: () => void; success: () => void; error: () => void } {
  const { isClickSoundEnabled } = useAccessibility();
  return useMemo(
    () => ({
      click: () => {
        if (isClickSoundEnabled) playClickTone();
      },
      success: () => {
        if (isClickSoundEnabled) playSuccessTone();
      },
      error: () => {
        if (isClickSoundEnabled) playErrorTone();
      },
    }),
    [isClickSoundEnabled],
  );
}

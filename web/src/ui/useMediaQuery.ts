import { useCallback, useSyncExternalStore } from "react";
import type { WindowWidth } from "../model/modes";

/** Whether the media query matches now; follows the window as it is resized. */
export function useMediaQuery(query: string): boolean {
  const subscribe = useCallback(
    (notify: () => void) => {
      if (typeof window === "undefined" || !window.matchMedia) return () => {};
      const list = window.matchMedia(query);
      list.addEventListener("change", notify);
      return () => list.removeEventListener("change", notify);
    },
    [query],
  );
  const matches = () => (typeof window !== "undefined" && window.matchMedia ? window.matchMedia(query).matches : false);
  return useSyncExternalStore(subscribe, matches, () => false);
}

// The window widths at which the workspace's columns and view tabs change.
export const NARROW_WINDOW = "(max-width: 680px)";
export const MEDIUM_WINDOW = "(max-width: 1080px)";

/** The window's width class, following the window as it is resized. */
export function useWindowWidth(): WindowWidth {
  const narrow = useMediaQuery(NARROW_WINDOW);
  const medium = useMediaQuery(MEDIUM_WINDOW);
  return narrow ? "narrow" : medium ? "medium" : "wide";
}

import { useCallback, useSyncExternalStore } from "react";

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

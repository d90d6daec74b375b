// The workspace's settings in browser storage. Storage that cannot be used reads as empty and
// drops writes: the workspace then works in memory.

import type { KeyValueStorage } from "../model/history";
import type { OstrelMode } from "../model/modes";

export const MODE_KEY = "vorn-ostrel-mode";
export const LEFT_COLLAPSED_KEY = "vorn-ostrel-left-collapsed";
export const RIGHT_COLLAPSED_KEY = "vorn-ostrel-right-collapsed";
export const CANVAS_FOCUS_KEY = "vorn-ostrel-canvas-focus";

/** The page's local storage, or none where reaching it throws (a locked-down or broken page). */
export function browserStorage(): KeyValueStorage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

function read(storage: KeyValueStorage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(storage: KeyValueStorage | null, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // A setting that cannot be stored still applies for this session.
  }
}

export const readFlag = (storage: KeyValueStorage | null, key: string) => read(storage, key) === "1";
export const writeFlag = (storage: KeyValueStorage | null, key: string, flag: boolean) => write(storage, key, flag ? "1" : "0");
export const loadCanvasFocus = (storage: KeyValueStorage | null) => read(storage, CANVAS_FOCUS_KEY) !== "0";
export const loadStoredMode = (storage: KeyValueStorage | null): OstrelMode => (read(storage, MODE_KEY) === "pro" ? "pro" : "easy");
export const storeMode = (storage: KeyValueStorage | null, mode: OstrelMode) => write(storage, MODE_KEY, mode);

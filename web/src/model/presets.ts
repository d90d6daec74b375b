import type { KeyValueStorage } from "./history";
export interface SavedPreset { id: string; title: string }
export function loadPresetLibrary(_storage: KeyValueStorage | null): SavedPreset[] { return []; }

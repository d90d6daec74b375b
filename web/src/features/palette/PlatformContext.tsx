import { createContext, useCallback, useContext, type ReactNode } from "react";
import { chordHint, chordKeys, type Chord } from "./hints";

// The platform the desktop status reported; decides how key hints read.
const PlatformContext = createContext<string>("linux");

export function PlatformProvider({ platform, children }: { platform: string; children: ReactNode }) {
  return <PlatformContext.Provider value={platform}>{children}</PlatformContext.Provider>;
}

export function usePlatform(): string {
  return useContext(PlatformContext);
}

/** The hint of a chord on this platform, e.g. "Ctrl+S" or "⌘S". */
export function useChordHint(): (chord: Chord) => string {
  const platform = usePlatform();
  return useCallback((chord: Chord) => chordHint(chord, platform), [platform]);
}

export function useChordKeys(): (chord: Chord) => string[] {
  const platform = usePlatform();
  return useCallback((chord: Chord) => chordKeys(chord, platform), [platform]);
}

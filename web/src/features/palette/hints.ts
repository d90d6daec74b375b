// Key hints as the platform writes them: glyphs on macOS, "Ctrl+" words elsewhere. Every hint the
// workspace shows (titles, palette, help, drawer) comes from here.

export type Chord = "mod+k" | "mod+s" | "mod+z" | "shift+mod+z" | "mod+enter";

const MAC_KEYS: Record<Chord, string[]> = {
  "mod+k": ["⌘", "K"],
  "mod+s": ["⌘", "S"],
  "mod+z": ["⌘", "Z"],
  "shift+mod+z": ["⇧", "⌘", "Z"],
  "mod+enter": ["⌘", "↵"],
};

const OTHER_KEYS: Record<Chord, string[]> = {
  "mod+k": ["Ctrl", "K"],
  "mod+s": ["Ctrl", "S"],
  "mod+z": ["Ctrl", "Z"],
  "shift+mod+z": ["Shift", "Ctrl", "Z"],
  "mod+enter": ["Ctrl", "Enter"],
};

export const isMacPlatform = (platform: string) => platform === "macos";

/** The keys of a chord, one label each, as the help overlay lists them. */
export function chordKeys(chord: Chord, platform: string): string[] {
  return (isMacPlatform(platform) ? MAC_KEYS : OTHER_KEYS)[chord];
}

/** One text for a chord: "⇧⌘Z" on macOS, "Shift+Ctrl+Z" elsewhere. */
export function chordHint(chord: Chord, platform: string): string {
  return chordKeys(chord, platform).join(isMacPlatform(platform) ? "" : "+");
}

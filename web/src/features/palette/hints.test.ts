import { describe, expect, it } from "vitest";
import { chordHint, chordKeys } from "./hints";

describe("chordHint", () => {
  it.each([
    ["macos", "shift+mod+z", "⇧⌘Z"],
    ["macos", "mod+enter", "⌘↵"],
    ["linux", "shift+mod+z", "Shift+Ctrl+Z"],
    ["windows", "mod+enter", "Ctrl+Enter"],
  ] as const)("on %s, %s reads %s", (platform, chord, hint) => {
    expect(chordHint(chord, platform)).toBe(hint);
  });

  it("lists the keys one by one", () => {
    expect(chordKeys("shift+mod+z", "linux")).toEqual(["Shift", "Ctrl", "Z"]);
    expect(chordKeys("shift+mod+z", "macos")).toEqual(["⇧", "⌘", "Z"]);
  });
});

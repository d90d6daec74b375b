import { describe, expect, it } from "vitest";
import { chordHint, chordKeys } from "./hints";

describe("chordHint", () => {
  it.each([
    ["mod+s", "⌘S", "Ctrl+S"],
    ["mod+k", "⌘K", "Ctrl+K"],
    ["mod+z", "⌘Z", "Ctrl+Z"],
    ["shift+mod+z", "⇧⌘Z", "Shift+Ctrl+Z"],
    ["mod+enter", "⌘↵", "Ctrl+Enter"],
  ] as const)("%s", (chord, mac, linux) => {
    expect(chordHint(chord, "macos")).toBe(mac);
    expect(chordHint(chord, "linux")).toBe(linux);
  });

  it("lists the keys one by one", () => {
    expect(chordKeys("shift+mod+z", "linux")).toEqual(["Shift", "Ctrl", "Z"]);
    expect(chordKeys("shift+mod+z", "macos")).toEqual(["⇧", "⌘", "Z"]);
  });
});

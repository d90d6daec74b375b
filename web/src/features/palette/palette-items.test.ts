import { describe, expect, it } from "vitest";
import { filterPaletteGroups, highlightedIndex, moveHighlight, paletteTokens, type PaletteGroup, type PaletteItem } from "./palette-items";

const item = (id: string, title: string, extra: Partial<PaletteItem> = {}): PaletteItem => ({ id, title, run: () => {}, ...extra });

const groups: PaletteGroup[] = [
  { title: "Actions", items: [item("run", "Run workflow", { subtitle: "on local", hint: "Ctrl+Enter" }), item("undo", "Undo", { hint: "Ctrl+Z" })] },
  {
    title: "Add node",
    items: [
      item("node:image.generate:", "Generate image", { subtitle: "image.generate", keywords: "image.generate image Makes a picture" }),
      item("node:image.upscale:", "Upscale", { subtitle: "image.upscale", keywords: "image.upscale image Adds pixels" }),
      item("node:text.value:", "Text", { subtitle: "A value", keywords: "text.value values add text" }),
    ],
  },
  { title: "Templates", items: [] },
];

const ids = (visible: PaletteGroup[]) => visible.map((group) => [group.title, group.items.map((entry) => entry.id)]);

describe("paletteTokens", () => {
  it.each([
    ["", []],
    ["   ", []],
    [" Add  IMAGE\t", ["add", "image"]],
  ])("%j", (query, tokens) => expect(paletteTokens(query)).toEqual(tokens));
});

describe("filterPaletteGroups", () => {
  it.each<[string, string, (string | string[])[][]]>([
    ["an empty query: every item, empty groups left out", "", [["Actions", ["run", "undo"]], ["Add node", ["node:image.generate:", "node:image.upscale:", "node:text.value:"]]]],
    ["one word in a title, any case", "UNDO", [["Actions", ["undo"]]]],
    ["a word in the subtitle", "local", [["Actions", ["run"]]]],
    ["both words, from title and keywords", "add image", [["Add node", ["node:image.upscale:"]]]],
    ["both words must occur: a word in neither", "add video", []],
    ["words across title and subtitle", "run on", [["Actions", ["run"]]]],
    ["parts of words", "gen ima", [["Add node", ["node:image.generate:"]]]],
    ["the hint is never searched", "ctrl", []],
  ])("%s", (_case, query, expected) => {
    expect(ids(filterPaletteGroups(groups, query))).toEqual(expected);
  });
});

describe("highlight", () => {
  it.each([
    [0, 3, 0],
    [5, 3, 2],
    [1, 0, -1],
  ])("index %i among %i counts as %i", (index, count, expected) => expect(highlightedIndex(index, count)).toBe(expected));

  it.each([
    [0, 3, 1, 1],
    [2, 3, 1, 2],
    [0, 3, -1, 0],
    [7, 3, -1, 1],
    [0, 0, 1, 0],
  ] as const)("from %i among %i by %i gives %i", (index, count, step, expected) => expect(moveHighlight(index, count, step)).toBe(expected));
});

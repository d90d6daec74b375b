import { describe, expect, it } from "vitest";
import type { CatalogEntry } from "../../model/catalog";
import { catalogGroups, currentTab, filterCategories, libraryTabs, tabLabel } from "./library";

const entry = (kind: string, category: string | undefined, extra: Partial<CatalogEntry> = {}): CatalogEntry => ({
  kind,
  title: kind.split(".").pop()!,
  ...(category === undefined ? {} : { category }),
  inputs: [],
  outputs: [],
  ...extra,
});

const catalog = [
  entry("text.value", "text", { title: "Text", description: "A fixed piece of text." }),
  entry("image.generate", "image", { title: "Generate image" }),
  entry("image.denoise", "image", { title: "Denoise image", provider: { id: "vorn.comfy-bridge" } }),
  entry("video.compose", "video", { title: "Compose video" }),
  entry("seed.value", "values", { title: "Seed" }),
  entry("odd.thing", "mystery"),
  entry("bare.thing", undefined),
];

const kinds = (groups: ReturnType<typeof catalogGroups>) => groups.map((group) => [group.title, group.entries.map((each) => each.kind)]);

describe("catalogGroups", () => {
  it("groups everything in the category order, unknown categories under Other", () => {
    expect(kinds(catalogGroups(catalog, "", "all"))).toEqual([
      ["Values", ["seed.value"]],
      ["Text", ["text.value"]],
      ["Image", ["image.generate", "image.denoise"]],
      ["Video", ["video.compose"]],
      ["Other", ["odd.thing", "bare.thing"]],
    ]);
  });

  it.each([
    ["vorn lists every entry, the built-in ones by their provider id", "vorn", 7],
    ["a provider id lists its entries", "comfy-bridge", 1],
    ["a description, trimmed and in any case", "  FIXED piece ", 1],
    ["a category text", "video", 1],
    ["nothing", "no such node", 0],
  ])("a search for %s", (_case, search, count) => {
    expect(catalogGroups(catalog, search, "all").flatMap((group) => group.entries)).toHaveLength(count);
  });

  it("keeps a category filter offered while the search hides its entries", () => {
    expect(filterCategories(catalog)).toEqual(["values", "text", "image", "video", "other"]);
    expect(catalogGroups(catalog, "seed", "video")).toEqual([]);
    expect(kinds(catalogGroups(catalog, "", "image"))).toEqual([["Image", ["image.generate", "image.denoise"]]]);
  });
});

describe("tabs", () => {
  it("orders and labels the tabs by mode", () => {
    expect(libraryTabs("easy").map(tabLabel)).toEqual(["Templates", "Nodes", "Inputs", "Saved"]);
    expect(libraryTabs("pro").map(tabLabel)).toEqual(["Nodes", "Inputs", "Templates", "Saved"]);
  });

  it.each([
    [null, "easy", 2, "templates"],
    [null, "easy", 0, "nodes"],
    [null, "pro", 2, "nodes"],
    ["nodes", "easy", 2, "nodes"],
    ["saved", "pro", 0, "saved"],
  ] as const)("picked %s in %s with %i templates opens %s", (picked, mode, templates, tab) => {
    expect(currentTab(picked, mode, templates)).toBe(tab);
  });
});

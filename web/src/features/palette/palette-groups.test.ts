import { describe, expect, it, vi } from "vitest";
import type { CatalogEntry } from "../../model/catalog";
import { chordHint } from "./hints";
import { paletteGroups, type PaletteSources } from "./palette-groups";

const entry = (kind: string, extra: Partial<CatalogEntry> = {}): CatalogEntry => ({ kind, title: kind.toUpperCase(), inputs: [], outputs: [], ...extra });

function sources(overrides: Partial<PaletteSources> = {}): PaletteSources {
  return {
    scope: "all",
    mode: "easy",
    catalog: [entry("text.value", { category: "values", description: "A text" }), entry("image.denoise", { provider: { id: "vorn.comfy-bridge" } })],
    templates: [],
    executor: "ssh:gpu-box",
    hint: (chord) => chordHint(chord, "linux"),
    actions: {
      runGraph: undefined,
      showView: vi.fn(),
      validate: vi.fn(),
      preflight: vi.fn(),
      save: vi.fn(),
      open: vi.fn(),
      importProject: vi.fn(),
      exportProject: vi.fn(),
      newWorkflow: vi.fn(),
      undo: vi.fn(),
      redo: vi.fn(),
      switchMode: vi.fn(),
      openHelp: vi.fn(),
    },
    addNode: vi.fn(),
    loadTemplate: vi.fn(),
    ...overrides,
  };
}

const actionIds = (groups: ReturnType<typeof paletteGroups>) => groups[0].items.map((item) => item.id);

describe("paletteGroups", () => {
  it("lists the actions in order, by mode", () => {
    expect(actionIds(paletteGroups(sources()))).toEqual(["run", "app", "validate", "save", "open", "import-project", "export-project", "new", "undo", "redo", "mode", "help"]);
    expect(actionIds(paletteGroups(sources({ mode: "pro" })))).toEqual([
      "run", "app", "validate", "preflight", "program", "prepare", "json", "save", "open", "import-project", "export-project", "new", "undo", "redo", "mode", "help",
    ]);
  });

  it.each([
    ["easy", { validate: "Check workflow", mode: "Switch to Pro mode" }, "All settings, plus Program, Prepare, and JSON views"],
    ["pro", { validate: "Validate workflow", mode: "Switch to Easy mode" }, "Templates and essential controls"],
  ] as const)("words the mode-dependent actions for %s mode", (mode, titles, modeSubtitle) => {
    const items = paletteGroups(sources({ mode }))[0].items;
    const byId = Object.fromEntries(items.map((item) => [item.id, item]));
    expect(byId.validate.title).toBe(titles.validate);
    expect(byId.mode.title).toBe(titles.mode);
    expect(byId.mode.subtitle).toBe(modeSubtitle);
    expect(byId.run).toMatchObject({ title: "Run workflow", subtitle: "on ssh:gpu-box", hint: "Ctrl+Enter" });
    expect([byId.save.hint, byId.undo.hint, byId.redo.hint, byId.help.hint]).toEqual(["Ctrl+S", "Ctrl+Z", "Shift+Ctrl+Z", "?"]);
  });

  it("runs the action of an item; an absent operation leaves its item disabled", () => {
    const given = sources({ mode: "pro" });
    const items = Object.fromEntries(paletteGroups(given)[0].items.map((item) => [item.id, item]));
    items.json.run();
    items.mode.run();
    items.preflight.run();
    items.save.run();
    expect(given.actions.showView).toHaveBeenCalledWith("json");
    expect(given.actions.switchMode).toHaveBeenCalledWith("easy");
    expect(given.actions.preflight).toHaveBeenCalled();
    expect(given.actions.save).toHaveBeenCalled();
    expect([items.run.disabled, items.save.disabled, items.new.disabled]).toEqual([true, undefined, undefined]);
  });

  it("offers one node item per catalog entry, described by mode", () => {
    const easy = paletteGroups(sources())[1];
    expect(easy.title).toBe("Add node");
    expect(easy.items.map((item) => [item.id, item.title, item.subtitle, item.keywords])).toEqual([
      ["node:text.value:", "TEXT.VALUE", "A text", "text.value values A text"],
      ["node:image.denoise:vorn.comfy-bridge", "IMAGE.DENOISE", undefined, "image.denoise  "],
    ]);
    expect(paletteGroups(sources({ mode: "pro" }))[1].items[0].subtitle).toBe("text.value");
    const given = sources();
    paletteGroups(given)[1].items[1].run();
    expect(given.addNode).toHaveBeenCalledWith(given.catalog[1]);
  });

  it("has a templates group only when there are templates, and only nodes in the nodes scope", () => {
    expect(paletteGroups(sources()).map((group) => group.title)).toEqual(["Actions", "Add node"]);
    const templates = [{ id: "tone-demo", title: "Tone demo", description: "Makes a tone", tags: ["audio", "demo"] }];
    const withTemplates = paletteGroups(sources({ templates }));
    expect(withTemplates.map((group) => group.title)).toEqual(["Actions", "Add node", "Templates"]);
    expect(withTemplates[2].items[0]).toMatchObject({ id: "template:tone-demo", title: "Tone demo", subtitle: "Makes a tone", keywords: "audio demo" });
    const given = sources({ templates });
    paletteGroups(given)[2].items[0].run();
    expect(given.loadTemplate).toHaveBeenCalledWith("tone-demo");
    expect(paletteGroups(sources({ templates, scope: "nodes" })).map((group) => group.title)).toEqual(["Add node"]);
  });
});

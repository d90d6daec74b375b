// The palette's groups: actions, catalog nodes and templates, built from the workspace's state.

import type { CatalogEntry } from "../../model/catalog";
import type { OstrelMode, OstrelView } from "../../model/modes";
import type { TemplateEntry } from "../../model/records";
import type { PaletteScope } from "../../state/workspace-state";
import type { Chord } from "./hints";
import type { PaletteGroup, PaletteItem } from "./palette-items";

type Action = (() => void) | undefined;

export interface PaletteSources {
  scope: PaletteScope;
  mode: OstrelMode;
  catalog: readonly CatalogEntry[];
  templates: readonly TemplateEntry[];
  executor: string;
  hint(chord: Chord): string;
  /** Operations that later parts of the workspace add are absent until then. */
  actions: {
    runGraph: Action;
    showView(view: OstrelView): void;
    validate(): void;
    preflight(): void;
    save(): void;
    open(): void;
    importProject(): void;
    exportProject(): void;
    newWorkflow: Action;
    undo(): void;
    redo(): void;
    switchMode(mode: OstrelMode): void;
    openHelp(): void;
  };
  addNode: (entry: CatalogEntry) => void;
  loadTemplate(id: string): void;
}

function item(id: string, title: string, run: Action, extra: Partial<PaletteItem> = {}): PaletteItem {
  return run ? { id, title, run, ...extra } : { id, title, run: () => {}, disabled: true, ...extra };
}

export function actionItems(sources: PaletteSources): PaletteItem[] {
  const { mode, actions, hint } = sources;
  const pro = mode === "pro";
  const items: PaletteItem[] = [
    item("run", "Run workflow", actions.runGraph, { subtitle: `on ${sources.executor}`, hint: hint("mod+enter") }),
    item("app", "Run as app", () => actions.showView("app"), { subtitle: "Run the workflow with a form and view the results" }),
    item("validate", pro ? "Validate workflow" : "Check workflow", actions.validate),
  ];
  if (pro) {
    items.push(
      item("preflight", "Preflight executor", actions.preflight, { subtitle: sources.executor }),
      item("program", "Open program editor", () => actions.showView("program")),
      item("prepare", "Open Prepare", () => actions.showView("prepare")),
      item("json", "Open workflow JSON", () => actions.showView("json")),
    );
  }
  items.push(
    item("save", "Save workflow", actions.save, { hint: hint("mod+s") }),
    item("open", "Open workflow", actions.open),
    item("import-project", "Import project file", actions.importProject),
    item("export-project", "Export project file", actions.exportProject),
    item("new", "New workflow", actions.newWorkflow),
    item("undo", "Undo", actions.undo, { hint: hint("mod+z") }),
    item("redo", "Redo", actions.redo, { hint: hint("shift+mod+z") }),
    pro
      ? item("mode", "Switch to Easy mode", () => actions.switchMode("easy"), { subtitle: "Templates and essential controls" })
      : item("mode", "Switch to Pro mode", () => actions.switchMode("pro"), {
          subtitle: "All settings, plus Program, Prepare, and JSON views",
        }),
    item("help", "Shortcuts and tips", actions.openHelp, { hint: "?" }),
  );
  return items;
}

export function nodeItems(sources: PaletteSources): PaletteItem[] {
  const { addNode, mode } = sources;
  return sources.catalog.map((entry) =>
    item(`node:${entry.kind}:${entry.provider?.id ?? ""}`, entry.title, () => addNode(entry), {
      subtitle: mode === "pro" ? entry.kind : entry.description,
      keywords: `${entry.kind} ${entry.category ?? ""} ${entry.description ?? ""}`,
    }),
  );
}

export function templateItems(sources: PaletteSources): PaletteItem[] {
  const { loadTemplate } = sources;
  return sources.templates.map((template) =>
    item(`template:${template.id}`, template.title, () => loadTemplate(template.id), {
      subtitle: template.description,
      keywords: template.tags.join(" "),
    }),
  );
}

/** "Add node" alone for the nodes scope; else actions, nodes and, when there are any, templates. */
export function paletteGroups(sources: PaletteSources): PaletteGroup[] {
  const nodes: PaletteGroup = { title: "Add node", items: nodeItems(sources) };
  if (sources.scope === "nodes") return [nodes];
  const groups = [{ title: "Actions", items: actionItems(sources) }, nodes];
  if (sources.templates.length > 0) groups.push({ title: "Templates", items: templateItems(sources) });
  return groups;
}

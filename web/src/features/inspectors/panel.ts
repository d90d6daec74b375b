// Which inspector the panel shows for the selection, and the heading above it.

import type { CatalogEntry } from "../../model/catalog";
import type { EditorSidecar, WorkflowGraph, WorkflowNode } from "../../model/documents";
import { categoryKey, categoryTitle, friendlyLabel, type CategoryKey } from "../../model/display";
import { catalogEntryFor, editorGroupName, editorNoteName } from "../../model/graph";
import type { OstrelMode } from "../../model/modes";

export interface InspectorSelection {
  selectedNodeIds: readonly string[];
  selectedInputName: string | null;
  selectedOutputName: string | null;
  selectedEditorItemId: string | null;
}

export type InspectorChoice =
  | { kind: "node"; node: WorkflowNode }
  | { kind: "nodes"; ids: readonly string[] }
  | { kind: "input"; name: string }
  | { kind: "output"; name: string }
  | { kind: "editor-item"; id: string }
  | { kind: "graph" };

/** The first matching case decides; a single selected node that is gone leaves the graph's. */
export function chooseInspector(selection: InspectorSelection, graph: WorkflowGraph): InspectorChoice {
  const ids = selection.selectedNodeIds;
  if (ids.length === 1) {
    const node = graph.nodes.find((candidate) => candidate.id === ids[0]);
    if (node) return { kind: "node", node };
  }
  if (ids.length > 1) return { kind: "nodes", ids };
  if (selection.selectedInputName !== null) return { kind: "input", name: selection.selectedInputName };
  if (selection.selectedOutputName !== null) return { kind: "output", name: selection.selectedOutputName };
  if (selection.selectedEditorItemId !== null) return { kind: "editor-item", id: selection.selectedEditorItemId };
  return { kind: "graph" };
}

export type EditorItem =
  | { kind: "group"; name: string }
  | { kind: "note"; name: string }
  | { kind: "unavailable" };

/** The group or note a canvas id names, when the sidecar holds it. */
export function editorItemOf(sidecar: EditorSidecar, id: string): EditorItem {
  const group = editorGroupName(id);
  if (group !== undefined && sidecar.groups && Object.prototype.hasOwnProperty.call(sidecar.groups, group)) return { kind: "group", name: group };
  const note = editorNoteName(id);
  if (note !== undefined && sidecar.notes && Object.prototype.hasOwnProperty.call(sidecar.notes, note)) return { kind: "note", name: note };
  return { kind: "unavailable" };
}

export type HeadingIcon = { kind: "category"; category: CategoryKey } | { kind: "braces" } | { kind: "workflow" };

export interface InspectorHeading {
  title: string;
  subtitle: string;
  icon: HeadingIcon;
}

const EDITOR_ITEM_WORDS = { group: "Group", note: "Note", unavailable: "Editor item" } as const;

export function inspectorHeading(
  choice: InspectorChoice,
  document: { graph: WorkflowGraph; sidecar: EditorSidecar },
  catalog: readonly CatalogEntry[],
  mode: OstrelMode,
): InspectorHeading {
  const workflow: HeadingIcon = { kind: "workflow" };
  switch (choice.kind) {
    case "node": {
      const entry = catalogEntryFor(choice.node, catalog);
      return {
        title: entry?.title ?? choice.node.kind,
        subtitle: mode === "easy" ? categoryTitle(entry?.category) : choice.node.id,
        icon: { kind: "category", category: categoryKey(entry?.category) },
      };
    }
    case "nodes":
      return { title: `${choice.ids.length} selected`, subtitle: document.graph.name, icon: workflow };
    case "input":
      return { title: friendlyLabel(choice.name), subtitle: "Graph input", icon: { kind: "braces" } };
    case "output":
      return { title: choice.name, subtitle: "Graph output", icon: workflow };
    case "editor-item": {
      const word = EDITOR_ITEM_WORDS[editorItemOf(document.sidecar, choice.id).kind];
      return { title: word, subtitle: word, icon: workflow };
    }
    case "graph":
      return { title: "Workflow", subtitle: document.graph.name, icon: workflow };
  }
}

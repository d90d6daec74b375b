import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OstrelDocument } from "../../model/documents";
import { createGraph, createSidecar } from "../../model/graph";
import { editOneMember, leavesUndoStep, node, openWorkspace, type Ops } from "../../testing/workspace-fixture";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("from the selection", () => {
  const placed = () => openWorkspace({ graph: { ...createGraph(), nodes: [node("a"), node("b")] }, sidecar: { ...createSidecar(), nodes: { a: { x: 0, y: 0 } } } });

  it("groups the selected nodes and adds a note, each one undo step selecting what it made, and saves the selection", () => {
    const { ops, present, store } = placed();
    ops.selection.selectNodes(["a"]);
    ops.editing.groupSelection();
    expect(present().sidecar.groups?.group).toMatchObject({ node_ids: ["a"] });
    expect(store.getState()).toMatchObject({ selectedNodeIds: [], selectedEditorItemId: "editor-group:group" });
    ops.editing.addNote();
    expect(store.getState().selectedEditorItemId).toBe("editor-note:note");
    expect(store.getState().history.past).toHaveLength(2);
    ops.selection.selectNodes(["a", "b"]);
    ops.editing.saveSelection();
    expect(present().sidecar.selection_sets).toEqual({ selection: { node_ids: ["a", "b"] } });
    expect(store.getState().diagnostics).toEqual([{ severity: "success", title: "Selection saved", message: "selection" }]);
  });

  it.each<[string, readonly string[], (ops: Ops) => void, string, string]>([
    ["a group of nothing", [], (ops) => ops.editing.groupSelection(), "Could not group the nodes", "Select at least one node to create a group."],
    ["a group of unplaced nodes", ["b"], (ops) => ops.editing.groupSelection(), "Could not group the nodes", "The selected nodes do not have editor positions."],
    ["a saved selection of nothing", [], (ops) => ops.editing.saveSelection(), "Could not save the selection", "Select at least one node to save a selection."],
  ])("refuses %s under its title and commits nothing", (_name, selected, edit, title, message) => {
    const { ops, store } = placed();
    ops.selection.selectNodes(selected);
    const before = store.getState().history;
    edit(ops);
    expect(store.getState().history).toBe(before);
    expect(store.getState()).toMatchObject({ diagnosticTitle: title, diagnostics: [{ title, message }] });
  });
});

describe("edits of one member", () => {
  it.each<[string, (ops: Ops) => void, (document: OstrelDocument) => unknown, unknown]>([
    ["a group's title", (ops) => ops.editing.updateGroup("g", { title: "Inputs", width: 90 }), (d) => d.sidecar.groups?.g, { x: 0, y: 0, width: 90, height: 300, title: "Inputs", node_ids: ["a"] }],
    ["a note's text", (ops) => ops.editing.updateNote("n", { text: "Runs nightly." }), (d) => d.sidecar.notes?.n.text, "Runs nightly."],
    ["a saved selection removed", (ops) => ops.editing.removeSelectionSet("s"), (d) => d.sidecar.selection_sets, {}],
  ])("sets %s in one undo step", (_name, edit, read, expected) => {
    const { before, after, steps, undone } = editOneMember(edit, read);
    expect([after, steps, undone]).toEqual([expected, 1, before]);
  });

  it.each<[string, (ops: Ops) => void]>([
    ["a group that is not there", (ops) => ops.editing.updateGroup("gone", { title: "x" })],
  ])("leaves no undo step for %s", (_name, edit) => {
    expect(leavesUndoStep(edit)).toBe(false);
  });
});

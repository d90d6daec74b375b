import { describe, expect, it } from "vitest";
import { startHistory } from "../model/history";
import { newDocument } from "./document";
import { createSelectionOperations, type ItemsByKind, type SelectionOperations } from "./selection";
import { Store } from "./store";
import { initialWorkspaceState, type WorkspaceState } from "./workspace-state";

function open() {
  const store = new Store<WorkspaceState>(
    initialWorkspaceState(startHistory(newDocument(), true), { mode: "pro", leftCollapsed: false, rightCollapsed: false, focusCanvas: false, presets: [] }),
  );
  return { store, ops: { selection: createSelectionOperations(store) } };
}

describe("selection", () => {
  it("keeps one selection kind and the same node list when it did not change", () => {
    const { store, ops } = open();
    ops.selection.selectNodes(["a", "b"]);
    const list = store.getState().selectedNodeIds;
    ops.selection.selectNodes(["a", "b"]);
    expect(store.getState().selectedNodeIds).toBe(list);
    ops.selection.selectInput("prompt");
    expect(store.getState()).toMatchObject({ selectedNodeIds: [], selectedInputName: "prompt", selectedOutputName: null });
    ops.selection.selectEditorItem("editor-note:note");
    expect(store.getState()).toMatchObject({ selectedInputName: null, selectedEditorItemId: "editor-note:note" });
  });

  it("a node revealed is selected and handed to the canvas, or to the next canvas while the pick still holds", () => {
    const { store, ops } = open();
    const seen: string[] = [];
    const listen = () => ops.selection.onReveal((id) => seen.push(id));

    const stop = listen();
    ops.selection.revealNode("a");
    expect([store.getState().selectedNodeIds, seen]).toEqual([["a"], ["a"]]);
    stop();

    // No canvas: the reveal waits for the next one, once.
    ops.selection.revealNode("b");
    listen()();
    listen()();
    expect(seen).toEqual(["a", "b"]);

    // A pick overtaken by another selection is dropped.
    ops.selection.revealNode("c");
    ops.selection.selectInput("prompt");
    listen()();
    expect(seen).toEqual(["a", "b"]);
  });

  it("takes removed nodes out of the selection and keeps the rest", () => {
    const { store, ops } = open();
    ops.selection.selectNodes(["a", "b", "c"]);
    const before = store.getState();
    ops.selection.deselect({ nodeIds: ["x"], inputNames: ["a"] });
    expect(store.getState()).toBe(before);
    ops.selection.deselect({ nodeIds: ["b", "x"] });
    expect(store.getState().selectedNodeIds).toEqual(["a", "c"]);
  });

  it.each<[string, (selection: SelectionOperations) => void, Partial<ItemsByKind>, keyof WorkspaceState]>([
    ["an input", (selection) => selection.selectInput("p"), { inputNames: ["p"] }, "selectedInputName"],
    ["an output", (selection) => selection.selectOutput("p"), { outputNames: ["p"] }, "selectedOutputName"],
    ["a note", (selection) => selection.selectEditorItem("p"), { editorItemIds: ["p"] }, "selectedEditorItemId"],
  ])("deselects %s once it is removed, not while another item of any kind is", (_name, select, removed, member) => {
    const { store, ops } = open();
    select(ops.selection);
    ops.selection.deselect({ nodeIds: ["p"], inputNames: ["q"], outputNames: ["q"], editorItemIds: ["q"] });
    expect(store.getState()[member]).toBe("p");
    ops.selection.deselect(removed);
    expect(store.getState()[member]).toBeNull();
  });
});

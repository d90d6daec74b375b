import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OstrelDocument } from "../../model/documents";
import { createGraph } from "../../model/graph";
import { editOneMember, leavesUndoStep, node, openWorkspace, type Ops } from "../../testing/workspace-fixture";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the workflow", () => {
  it("newWorkflow starts clean on the canvas and tells the replace listeners", () => {
    const { ops, present, store } = openWorkspace({ graph: { ...createGraph(), name: "Old", nodes: [node("a")] } });
    const reset = vi.fn();
    ops.document.onReplace(reset);
    ops.document.markSaved(undefined, "workflows/old");
    store.setState({ view: "runs" });
    ops.selection.selectNode("a");
    ops.editing.newWorkflow();
    expect(present().graph.name).toBe("Untitled workflow");
    expect(store.getState()).toMatchObject({ view: "canvas", selectedNodeIds: [] });
    expect(store.getState().history.projectPath).toBeNull();
    expect(reset).toHaveBeenCalledOnce();
  });
});

describe("edits of one member", () => {
  it.each<[string, (ops: Ops) => void, (document: OstrelDocument) => unknown, unknown]>([
    ["the graph's name", (ops) => ops.editing.setGraphName("Landscapes"), (d) => d.graph.name, "Landscapes"],
    ["the parallel nodes", (ops) => ops.editing.setParallelNodes(4), (d) => d.graph.execution, { max_parallel_nodes: 4 }],
  ])("sets %s in one undo step", (_name, edit, read, expected) => {
    const { before, after, steps, undone } = editOneMember(edit, read);
    expect([after, steps, undone]).toEqual([expected, 1, before]);
  });

  it.each<[string, (ops: Ops) => void]>([
    ["the name it has", (ops) => ops.editing.setGraphName("Portraits")],
  ])("leaves no undo step for %s", (_name, edit) => {
    expect(leavesUndoStep(edit)).toBe(false);
  });
});

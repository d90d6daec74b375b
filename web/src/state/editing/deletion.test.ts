import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WorkflowGraph } from "../../model/documents";
import { createGraph, createSidecar } from "../../model/graph";
import { canUndo } from "../../model/history";
import { node, openWorkspace } from "../../testing/workspace-fixture";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("deletion", () => {
  it("one Delete press over nodes, an input, an output and a note is one undo step", () => {
    const graph: WorkflowGraph = { ...createGraph(), inputs: { p: { type: "string" } }, nodes: [node("a")], outputs: { o: { $ref: "nodes.a.outputs.text" } } };
    const sidecar = { ...createSidecar(), notes: { note: { x: 0, y: 0, width: 1, height: 1, text: "t" } } };
    const { ops, present, store } = openWorkspace({ graph, inputs: { p: "" }, sidecar });
    ops.editing.deleteCanvasItems({ nodeIds: ["a"], inputNames: ["p"], outputNames: ["o"], editorItemIds: ["editor-note:note"] });
    expect([present().graph.nodes, present().graph.inputs, present().graph.outputs, present().sidecar.notes]).toEqual([[], {}, {}, {}]);
    ops.document.undo();
    expect(present().graph).toEqual(graph);
    expect(canUndo(store.getState().history)).toBe(false);
  });
});

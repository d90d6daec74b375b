import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WorkflowGraph } from "../../model/documents";
import { createGraph, createSidecar } from "../../model/graph";
import { node, openWorkspace } from "../../testing/workspace-fixture";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("canvas edits", () => {
  it("resizes a note, moves a drag's cards, keeps the viewport and connects, each one commit", () => {
    const graph: WorkflowGraph = { ...createGraph(), nodes: [node("a"), node("b", { text: "x" })] };
    const sidecar = { ...createSidecar(), nodes: { a: { x: 0, y: 0 }, b: { x: 0, y: 0 } }, notes: { note: { x: 0, y: 0, width: 220, height: 120, text: "t" } } };
    const { ops, present, store } = openWorkspace({ graph, sidecar });
    ops.editing.resizeEditorItem("editor-note:note", 300, 200);
    expect(present().sidecar.notes?.note).toMatchObject({ width: 300, height: 200 });
    ops.editing.moveCards([
      { id: "a", position: { x: 16, y: 32 } },
      { id: "b", position: { x: 48, y: 64 } },
    ]);
    expect(present().sidecar.nodes).toEqual({ a: { x: 16, y: 32 }, b: { x: 48, y: 64 } });
    ops.editing.connect({ kind: "node", sourceNodeId: "a", sourceOutput: "text", targetNodeId: "b", targetHandle: "text" });
    expect(present().graph.nodes[1]!.arguments.text).toEqual({ $ref: "nodes.a.outputs.text" });
    const steps = store.getState().history.past.length;
    // The viewport is kept without an undo step of its own.
    ops.editing.setViewport({ x: 5, y: 6, zoom: 0.5 });
    expect(present().sidecar.viewport).toEqual({ x: 5, y: 6, zoom: 0.5 });
    expect(store.getState().history.past.length).toBe(steps);
    ops.document.undo();
    ops.document.undo();
    expect(present().sidecar.nodes).toEqual(sidecar.nodes);
    expect(present().sidecar.notes?.note).toMatchObject({ width: 300, height: 200 });
  });
});

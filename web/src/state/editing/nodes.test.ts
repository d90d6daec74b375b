import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WorkflowGraph, WorkflowNode } from "../../model/documents";
import { argumentPathHandle, createGraph, createSidecar } from "../../model/graph";
import { node, openWorkspace } from "../../testing/workspace-fixture";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("nodes", () => {
  it("adds a node at a rounded drop point and selects it", () => {
    const { ops, present, store } = openWorkspace();
    ops.editing.addNode({ kind: "text.value", title: "Text", inputs: [], outputs: [] } as never, { x: 10.4, y: 20.6 });
    expect(present().sidecar.nodes.value).toEqual({ x: 10, y: 21 });
    expect(store.getState()).toMatchObject({ selectedNodeIds: ["value"], view: "canvas" });
  });

  it("removes two nodes in one undo step and undo restores their references", () => {
    const graph: WorkflowGraph = {
      ...createGraph(),
      nodes: [node("a"), node("b"), node("c", { x: { $ref: "nodes.a.outputs.text" } })],
    };
    const { ops, present } = openWorkspace({ graph });
    ops.editing.removeNodes(["a", "b"]);
    expect(present().graph.nodes.map((n) => n.id)).toEqual(["c"]);
    ops.document.undo();
    expect(present().graph).toEqual(graph);
  });

  it("a refused rename reports under its title and commits nothing", () => {
    const { ops, present, store } = openWorkspace({ graph: { ...createGraph(), nodes: [node("a"), node("b")] } });
    const before = present();
    ops.editing.renameSelectedNode("a", "b");
    expect(present()).toBe(before);
    expect(store.getState().diagnostics[0]).toMatchObject({ title: "Could not rename the item", message: "That node ID is already in use." });
  });

  it("sets and removes an argument, one undo step each, and commits nothing for a node that is gone", () => {
    const { ops, present, store } = openWorkspace({ graph: { ...createGraph(), nodes: [node("a", { prompt: "x", keep: 1 })] } });
    ops.editing.setArgument("a", "prompt", "y");
    expect(present().graph.nodes[0]!.arguments).toEqual({ prompt: "y", keep: 1 });
    ops.editing.setArgument("a", "prompt", undefined);
    expect(present().graph.nodes[0]!.arguments).toEqual({ keep: 1 });
    const before = store.getState().history;
    ops.editing.setArgument("gone", "prompt", "y");
    expect(store.getState().history).toBe(before);
    ops.document.undo();
    expect(present().graph.nodes[0]!.arguments).toEqual({ prompt: "y", keep: 1 });
  });
});

describe("connections", () => {
  it("a connection the graph operation refuses commits nothing and shows nothing", () => {
    const { ops, store } = openWorkspace({ graph: { ...createGraph(), nodes: [node("a")] } });
    const before = store.getState();
    ops.editing.connect({ kind: "input", inputName: "gone", targetNodeId: "a", targetHandle: "text" });
    ops.editing.connect({ kind: "order", sourceNodeId: "a", targetNodeId: "a" });
    expect(store.getState().history).toBe(before.history);
    expect(store.getState().toasts).toBe(before.toasts);
    expect(store.getState().diagnostics).toBe(before.diagnostics);
  });

  it("lets a fault through: only the rules' refusals are dropped", () => {
    // A node without its arguments record fails the way a fault in the rules would.
    const broken = { id: "b", kind: "text.template", arguments: null } as unknown as WorkflowNode;
    const { ops, store } = openWorkspace({ graph: { ...createGraph(), nodes: [node("a"), broken] } });
    const before = store.getState().history;
    const connection = { kind: "node", sourceNodeId: "a", sourceOutput: "text", targetNodeId: "b", targetHandle: argumentPathHandle(["text", "0"]) } as const;
    expect(() => ops.editing.connect(connection)).toThrow(TypeError);
    expect(store.getState().history).toBe(before);
  });
});

describe("reconnecting an edge's input end", () => {
  const graph: WorkflowGraph = {
    ...createGraph(),
    nodes: [node("a"), node("b", { text: { $ref: "nodes.a.outputs.text" } }), node("c")],
    outputs: { out: { $ref: "nodes.a.outputs.text" }, other: { $ref: "nodes.b.outputs.text" } },
  };
  const toC = { kind: "node", sourceNodeId: "a", sourceOutput: "text", targetNodeId: "c", targetHandle: "text" } as const;

  it("moves a data edge in one undo step", () => {
    const { ops, present } = openWorkspace({ graph });
    ops.editing.reconnect({ kind: "data", targetNodeId: "b", targetHandle: "text" }, toC);
    expect(present().graph.nodes.map((each) => each.arguments)).toEqual([{}, {}, { text: { $ref: "nodes.a.outputs.text" } }]);
    ops.document.undo();
    expect(present().graph).toEqual(graph);
  });

  it("moves an output edge: its graph output goes as a deletion takes it, and leaves the selection", () => {
    const { ops, present, store } = openWorkspace({ graph, sidecar: { ...createSidecar(), outputs: { out: { x: 1, y: 2 } } } });
    ops.selection.selectOutput("out");
    ops.editing.reconnect({ kind: "output", outputName: "out" }, { kind: "output", outputName: "other", sourceNodeId: "a", sourceOutput: "text" });
    expect(present().graph.outputs).toEqual({ other: { $ref: "nodes.a.outputs.text" } });
    expect(present().sidecar.outputs).toEqual({});
    expect(store.getState().selectedOutputName).toBeNull();
    ops.document.undo();
    expect(present().graph).toEqual(graph);
  });

  it("moved back onto its own graph output, an output edge changes nothing", () => {
    const { ops, store } = openWorkspace({ graph });
    const before = store.getState().history;
    ops.editing.reconnect({ kind: "output", outputName: "out" }, { kind: "output", outputName: "out", sourceNodeId: "a", sourceOutput: "text" });
    expect(store.getState().history).toBe(before);
  });

  it("a refused connection leaves the edge where it was, its graph output included, and shows nothing", () => {
    const { ops, store } = openWorkspace({ graph });
    const before = store.getState();
    ops.editing.reconnect({ kind: "output", outputName: "out" }, { ...toC, targetNodeId: "gone" });
    ops.editing.reconnect({ kind: "data", targetNodeId: "b", targetHandle: "text" }, { ...toC, targetHandle: argumentPathHandle(["text", "0"]) });
    expect(store.getState().history).toBe(before.history);
    expect(store.getState().toasts).toBe(before.toasts);
  });
});

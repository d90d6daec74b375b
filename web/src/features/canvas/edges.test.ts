import { describe, expect, it } from "vitest";
import type { WorkflowGraph } from "../../model/documents";
import { withNode } from "../../model/editing/nodes";
import { argumentPathHandle } from "../../model/graph";
import { createEdgeCache, deriveEdges, mixColours, type EdgeSources } from "./edges";
import { CATALOG, graphOf, node } from "../../testing/canvas-fixtures";

function sources(graph: WorkflowGraph, extra: Partial<EdgeSources> = {}): EdgeSources {
  const entries = new Map(graph.nodes.map((each) => [each.id, CATALOG.find((entry) => entry.kind === each.kind)]));
  return { graph, entries, selectedNodeIds: [], selectedInputName: null, selectedEdgeIds: new Set(), ...extra };
}

const graph = graphOf(
  [
    node("t", "text.value", { value: { $ref: "inputs.topic" } }),
    node("g", "image.generate", { prompt: { $ref: "nodes.t.outputs.text" }, style: { $ref: "inputs.undeclared" } }, { depends_on: ["t", "gone"] }),
    node("c", "collage", {
      frames: ["a", { $ref: "nodes.t.outputs.text" }],
      images: { $ref: "nodes.x.outputs.image" },
      options: { a: { $ref: "nodes.t.outputs.missing" } },
    }),
    node("x", "mystery.kind", { value: { $ref: "nodes.t.outputs.text" } }),
  ],
  {
    inputs: { topic: { type: "string" } },
    outputs: { picture: { $ref: "nodes.g.outputs.image" }, lost: { $ref: "nodes.x.outputs.image" }, plain: { $ref: "inputs.topic" } },
  },
);

// The same edge, drawn the same: what the cache keeps as the same object.
const sameDrawn = (a: object, b: object | undefined) => b !== undefined && JSON.stringify(a) === JSON.stringify(b);

describe("deriveEdges", () => {
  it("draws only the references both of whose ends it can show, in document order", () => {
    const edges = deriveEdges(sources(graph), new Map());
    expect(edges.map((edge) => [edge.id, edge.sourceHandle, edge.targetHandle, edge.className])).toEqual([
      ["input:topic:t:value", "__graph-input", "value", "edge-t-text"],
      ["t:text:g:prompt", "text", "prompt", "edge-t-text"],
      ["order:t:g", "__order-out", "__order-in", "ordering-edge"],
      [`t:text:c:${argumentPathHandle(["frames", "1"])}`, "text", argumentPathHandle(["frames", "1"]), "edge-t-text"],
      ["output:picture", "image", "__graph-output", "graph-output-edge"],
    ]);
    expect(edges.map((edge) => edge.data)).toEqual([
      { kind: "data", sourceNodeId: "graph-input:topic", targetNodeId: "t", targetInput: "value" },
      { kind: "data", sourceNodeId: "t", targetNodeId: "g", targetInput: "prompt" },
      { kind: "order", sourceNodeId: "t", targetNodeId: "g" },
      { kind: "data", sourceNodeId: "t", targetNodeId: "c", targetInput: argumentPathHandle(["frames", "1"]) },
      { kind: "output", sourceNodeId: "g" },
    ]);
    expect(edges.find((edge) => edge.id === "order:t:g")!.type).toBe("smoothstep");
  });

  it("marks the edges of the selection active, animated and accent-headed", () => {
    const byInput = deriveEdges(sources(graph, { selectedInputName: "topic" }), new Map());
    expect(byInput.filter((edge) => edge.animated).map((edge) => edge.id)).toEqual(["input:topic:t:value"]);
    const byNode = deriveEdges(sources(graph, { selectedNodeIds: ["g"] }), new Map());
    expect(byNode.filter((edge) => edge.className?.includes("edge-active")).map((edge) => edge.id)).toEqual(["t:text:g:prompt"]);
    expect((byNode[1]!.markerEnd as { color: string }).color).toBe("#b9f279");
  });

  it("draws a clicked edge as an active one", () => {
    const edges = deriveEdges(sources(graph, { selectedEdgeIds: new Set(["order:t:g"]) }), new Map());
    const order = edges.find((edge) => edge.id === "order:t:g")!;
    expect([order.selected, order.className]).toEqual([true, "ordering-edge edge-active"]);
  });

  it("keeps the edge objects a change did not touch", () => {
    const first = deriveEdges(sources(graph), new Map());
    const previous = new Map(first.map((edge) => [edge.id, edge]));
    const moved = graphOf([...graph.nodes, node("z", "text.value")], { inputs: graph.inputs, outputs: graph.outputs });
    const again = deriveEdges(sources(moved), previous);
    expect(again.every((edge, i) => edge === first[i])).toBe(true);
    const selected = deriveEdges(sources(graph, { selectedNodeIds: ["g"] }), previous);
    expect(selected.map((edge, i) => edge === first[i])).toEqual([true, false, true, true, true]);
  });

  // Each change from the graph above, with the sources after it.
  const rename = (id: string, to: string) => (each: WorkflowGraph["nodes"][number]) => (each.id === id ? { ...each, id: to } : each);
  const changes: [string, (base: EdgeSources) => EdgeSources][] = [
    ["one node's argument edited", (base) => ({ ...base, graph: { ...graph, nodes: graph.nodes.map((each) => (each.id === "g" ? { ...each, arguments: { prompt: { $ref: "inputs.topic" } } } : each)) } })],
    ["the source of references renamed", (base) => ({ ...base, graph: { ...graph, nodes: graph.nodes.map(rename("t", "u")) } })],
    ["a dependency removed from the graph", (base) => ({ ...base, graph: { ...graph, nodes: graph.nodes.filter((each) => each.id !== "t") } })],
    ["a card's catalog entry arrived", (base) => ({ ...base, entries: new Map([...base.entries, ["x", CATALOG.find((entry) => entry.kind === "image.generate")]]) })],
    ["an input's type changed", (base) => ({ ...base, graph: { ...graph, inputs: { topic: { type: "integer" } } } })],
    ["a node selected", (base) => ({ ...base, selectedNodeIds: ["t"] })],
    ["an input selected", (base) => ({ ...base, selectedInputName: "topic" })],
    ["an edge clicked", (base) => ({ ...base, selectedEdgeIds: new Set(["order:t:g"]) })],
  ];

  it.each(changes)("with its cache, after %s, gives the edges a fresh derivation gives", (_change, change) => {
    const cache = createEdgeCache();
    const before = sources(graph);
    const first = deriveEdges(before, new Map(), cache);
    const after = change(before);
    expect(deriveEdges(after, new Map(first.map((edge) => [edge.id, edge])), cache)).toEqual(deriveEdges(after, new Map()));
  });

  it("with its cache, derives again only the edges of a node that changed", () => {
    const cache = createEdgeCache();
    const base = sources(graph);
    const first = deriveEdges(base, new Map(), cache);
    const edited = graphOf(
      graph.nodes.map((each) => (each.id === "c" ? { ...each, arguments: { frames: [{ $ref: "nodes.t.outputs.text" }] } } : each)),
      { inputs: graph.inputs, outputs: graph.outputs },
    );
    // Without the edges before to match, only a node whose edges were kept can answer the same objects.
    const again = deriveEdges({ ...base, graph: edited }, new Map(), cache);
    expect(again.map((edge) => [edge.id, first.includes(edge)])).toEqual([
      ["input:topic:t:value", true],
      ["t:text:g:prompt", true],
      ["order:t:g", true],
      [`t:text:c:${argumentPathHandle(["frames", "0"])}`, false],
      ["output:picture", false],
    ]);
  });

  it.each<[string, (nodes: WorkflowGraph["nodes"]) => WorkflowGraph["nodes"]]>([
    ["a node deleted", (nodes) => nodes.filter((each) => each.id !== "g")],
    ["a node deleted and one of its id added back", (nodes) => [...nodes.filter((each) => each.id !== "g"), node("g", "image.generate", {})]],
    ["the nodes reordered", (nodes) => [...nodes].reverse()],
    ["a node's dependencies changed", (nodes) => nodes.map((each) => (each.id === "g" ? { ...each, depends_on: [] } : each))],
  ])("with its cache, after %s, gives what a fresh derivation gives and forgets the nodes gone", (_change, change) => {
    const cache = createEdgeCache();
    deriveEdges(sources(graph), new Map(), cache);
    const changed = graphOf(change(graph.nodes), { inputs: graph.inputs, outputs: graph.outputs });
    expect(deriveEdges(sources(changed), new Map(), cache)).toEqual(deriveEdges(sources(changed), new Map()));
    expect([...cache.byTarget.keys()].sort()).toEqual(changed.nodes.map((each) => each.id).sort());
  });

  it("with its cache, keeps the unchanged edges of a node derived again as the same objects", () => {
    const cache = createEdgeCache();
    const first = deriveEdges(sources(graph), new Map(), cache);
    const edited = graphOf(
      graph.nodes.map((each) => (each.id === "g" ? { ...each, arguments: { ...each.arguments, seed: 4 } } : each)),
      { inputs: graph.inputs, outputs: graph.outputs },
    );
    const again = deriveEdges(sources(edited), new Map(), cache);
    expect(again.filter((edge) => edge.data?.kind !== "output").every((edge, i) => edge === first[i])).toBe(true);
  });

  // Each step from the one before, its graph through commits that note the nodes they replaced:
  // the cache derives those nodes and the ones the selection's change reaches alone.
  const edit = (base: EdgeSources, id: string, change: (each: WorkflowGraph["nodes"][number]) => WorkflowGraph["nodes"][number]) => ({
    ...base,
    graph: withNode(base.graph, change(base.graph.nodes.find((each) => each.id === id)!)),
  });
  const steps: [string, (last: EdgeSources, first: EdgeSources) => EdgeSources][] = [
    ["a key typed into an argument without references", (last) => edit(last, "g", (each) => ({ ...each, arguments: { ...each.arguments, seed: 1 } }))],
    ["a node selected", (last) => ({ ...last, selectedNodeIds: ["g"] })],
    ["a reference from the selected node added", (last) => edit(last, "c", (each) => ({ ...each, arguments: { ...each.arguments, images: { $ref: "nodes.g.outputs.image" } } }))],
    ["the selection moved off the node the new reference comes from", (last) => ({ ...last, selectedNodeIds: ["x"] })],
    ["two nodes selected, one of them again", (last) => ({ ...last, selectedNodeIds: ["x", "g"] })],
    ["an input selected", (last) => ({ ...last, selectedInputName: "topic" })],
    ["a reference to the input taken away", (last) => edit(last, "t", (each) => ({ ...each, arguments: {} }))],
    ["an edge clicked", (last) => ({ ...last, selectedEdgeIds: new Set(["order:t:g"]) })],
    ["another edge clicked", (last) => ({ ...last, selectedEdgeIds: new Set(["t:text:g:prompt"]) })],
    ["a dependency taken away and the selection cleared", (last) => ({ ...edit(last, "g", (each) => ({ ...each, depends_on: [] })), selectedNodeIds: [], selectedInputName: null })],
    ["undone back to the first graph", (last, first) => ({ ...last, graph: first.graph })],
    ["a node's edges in a list without a note", (last) => ({ ...last, graph: { ...last.graph, nodes: [...last.graph.nodes] }, selectedNodeIds: ["g"] })],
  ];

  it("with its cache, follows each commit and change of selection as a fresh derivation does", () => {
    const cache = createEdgeCache();
    const first = sources(graph);
    let last = first;
    let edges = deriveEdges(first, new Map(), cache);
    for (const [step, change] of steps) {
      const next = change(last, first);
      const outputs = new Map(edges.filter((edge) => edge.data?.kind === "output").map((edge) => [edge.id, edge]));
      const derived = deriveEdges(next, outputs, cache);
      expect(derived, step).toEqual(deriveEdges(next, new Map()));
      // An edge drawn as it was is the same object.
      const before = new Map(edges.map((edge) => [edge.id, edge]));
      expect(derived.filter((edge) => sameDrawn(edge, before.get(edge.id))).every((edge) => before.get(edge.id) === edge), step).toBe(true);
      [last, edges] = [next, derived];
    }
  });

  it("mixes port colours into the edge colour for the arrow heads", () => {
    expect(mixColours("#ffffff", "#000000", 0.58)).toBe("#949494");
  });
});

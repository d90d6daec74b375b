import { describe, expect, it } from "vitest";
import type { WorkflowGraph, WorkflowNode } from "./documents";
import { withNode } from "./editing/nodes";
import { createGraph } from "./graph";
import { connectionCount, countLabel } from "./connection-count";

const node = (id: string, args: WorkflowNode["arguments"] = {}, depends_on?: string[]): WorkflowNode => ({
  id,
  kind: "text.value",
  arguments: args,
  ...(depends_on ? { depends_on } : {}),
});

const graph = (nodes: WorkflowNode[], outputs: WorkflowGraph["outputs"] = {}): WorkflowGraph => ({ ...createGraph(), nodes, outputs });

describe("connectionCount", () => {
  // Each graph counted after the one before it, as commits come: each changes a few nodes of the last.
  it("counts a graph made from the last one counted as it counts a fresh one", () => {
    const a = node("a");
    const b = node("b", { value: { $ref: "nodes.a.outputs.text" } }, ["a"]);
    const steps: [WorkflowGraph, number][] = [
      [graph([a, b]), 2],
      [graph([a, node("b", { value: "typed" }, ["a"])]), 1],
      [graph([a, node("b", { value: "typed" }, ["a"]), node("c", { value: { $ref: "nodes.a.outputs.text" } })]), 2],
      [graph([node("c", { value: { $ref: "nodes.a.outputs.text" } }), a, b]), 3],
      [graph([a, b], { out: { $ref: "nodes.b.outputs.text" } }), 3],
      [graph([a]), 0],
    ];
    for (const [value, expected] of steps) expect(connectionCount(value)).toBe(expected);
  });

  it("counts again only the nodes a commit noted it replaced, as a fresh count does", () => {
    const a = node("a");
    const first = graph([a, node("b"), node("c", { value: { $ref: "nodes.a.outputs.text" } })]);
    const linked = withNode(first, node("b", { value: { $ref: "nodes.a.outputs.text" } }, ["a"]));
    const unlinked = withNode(linked, node("c", { value: "typed" }));
    // Each counted after the one before, the last undone back to the first.
    for (const [value, expected] of [[first, 1], [linked, 3], [unlinked, 2], [first, 1]] as const) expect(connectionCount(value)).toBe(expected);
  });

  it.each([
    ["an empty graph", graph([]), 0],
    [
      "a node reference, a dependency and a graph output",
      graph([node("a"), node("b", { value: { $ref: "nodes.a.outputs.text" } }, ["a"])], { out: { $ref: "nodes.b.outputs.text" } }),
      3,
    ],
    ["a list of two node references", graph([node("a"), node("b", { parts: [{ $ref: "nodes.a.outputs.text" }, { $ref: "nodes.a.outputs.text" }] })]), 0],
    ["a reference nested in an object", graph([node("a"), node("b", { options: { source: { $ref: "nodes.a.outputs.text" } } })]), 0],
    ["a graph input reference", graph([node("b", { value: { $ref: "inputs.prompt" } })]), 0],
    ["a reference with further members", graph([node("a"), node("b", { value: { $ref: "nodes.a.outputs.text", note: "x" } })]), 1],
    ["a $ref that is not a string", graph([node("b", { value: { $ref: 3 } })]), 0],
    ["an output referring to an input", graph([], { out: { $ref: "inputs.prompt" } }), 1],
  ])("%s", (_case, value, expected) => {
    expect(connectionCount(value)).toBe(expected);
  });
});

describe("countLabel", () => {
  it.each([
    [0, "0 nodes"],
    [1, "1 node"],
    [2, "2 nodes"],
  ])("%i", (count, text) => expect(countLabel(count, "node")).toBe(text));
});

import { describe, expect, it } from "vitest";
import { EditRefusal } from "../errors";
import type { WorkflowGraph } from "../documents";
import { argumentPathHandle } from "../graph";
import { graphOf } from "../../testing/graphs";
import {
  connectGraphInput,
  connectGraphOutput,
  connectNodeOutput,
  connectOrderingDependency,
  disconnectNodeInput,
  disconnectOrderingDependency,
} from "./connections";

describe("connections", () => {
  const base = () =>
    graphOf(
      [
        { id: "a", kind: "text.value", arguments: { value: "x" } },
        { id: "b", kind: "text.join", arguments: { parts: [{ $ref: "nodes.a.outputs.text" }, "y"], options: { sep: " " } } },
        { id: "c", kind: "text.value", arguments: {}, depends_on: ["b"] },
      ],
      { inputs: { prompt: { type: "string" } }, outputs: { text: { $ref: "nodes.b.outputs.text" } } },
    );

  it("connects an output to a top-level argument, creating it", () => {
    const next = connectNodeOutput(base(), "a", "text", "c", "value");
    expect(next.nodes[2]!.arguments).toEqual({ value: { $ref: "nodes.a.outputs.text" } });
    expect(base().nodes[2]!.arguments).toEqual({});
  });

  it("connects to a nested position", () => {
    const next = connectNodeOutput(base(), "c", "text", "b", argumentPathHandle(["parts", "1"]));
    expect(next.nodes[1]!.arguments.parts).toEqual([{ $ref: "nodes.a.outputs.text" }, { $ref: "nodes.c.outputs.text" }]);
    const graph = base();
    const again = connectGraphInput(graph, "prompt", "b", argumentPathHandle(["options", "sep"]));
    expect(again.nodes[1]!.arguments.options).toEqual({ sep: { $ref: "inputs.prompt" } });
    expect(graph.nodes[1]!.arguments.options).toEqual({ sep: " " });
  });

  it.each<[string, (g: WorkflowGraph) => WorkflowGraph, string]>([
    ["an index past the array", (g) => connectNodeOutput(g, "a", "text", "b", argumentPathHandle(["parts", "5"])), "Invalid array argument path: 5"],
    ["a non-numeric index", (g) => connectNodeOutput(g, "a", "text", "b", argumentPathHandle(["parts", "x", "y"])), "Invalid array argument path: x/y"],
    ["a missing member", (g) => connectNodeOutput(g, "a", "text", "b", argumentPathHandle(["options", "size", "w"])), "Unknown argument path: size/w"],
    ["a position inside an argument the node lacks", (g) => connectNodeOutput(g, "a", "text", "c", argumentPathHandle(["images", "0"])), "Unknown target argument: images"],
    ["a missing target node", (g) => connectNodeOutput(g, "a", "text", "zz", "value"), "Unknown target node: zz"],
    ["an undeclared input, before the missing node", (g) => connectGraphInput(g, "nope", "zz", "value"), "Unknown graph input: nope"],
    ["an unknown graph output", (g) => connectGraphOutput(g, "image", "a", "text"), "Unknown graph output: image"],
    ["an ordering edge to itself", (g) => connectOrderingDependency(g, "a", "a"), "That ordering edge would create a cycle."],
    ["an ordering edge closing a cycle", (g) => connectOrderingDependency(g, "c", "a"), "That ordering edge would create a cycle."],
    ["an ordering edge to a missing node", (g) => connectOrderingDependency(g, "a", "zz"), "Unknown target node: zz"],
  ])("refuses %s", (_name, operation, message) => {
    expect(() => operation(base())).toThrow(new EditRefusal(message));
  });

  it("replaces an existing graph output in place", () => {
    const graph = { ...base(), outputs: { first: { $ref: "nodes.a.outputs.text" }, text: { $ref: "nodes.b.outputs.text" } } };
    const next = connectGraphOutput(graph, "first", "c", "text");
    expect(Object.keys(next.outputs)).toEqual(["first", "text"]);
    expect(next.outputs.first).toEqual({ $ref: "nodes.c.outputs.text" });
  });

  it("adds an ordering dependency once and removes it, dropping an empty list", () => {
    const once = connectOrderingDependency(base(), "a", "c");
    expect(once.nodes[2]!.depends_on).toEqual(["b", "a"]);
    expect(connectOrderingDependency(once, "a", "c").nodes[2]!.depends_on).toEqual(["b", "a"]);
    const pair = graphOf([
      { id: "x", kind: "k", arguments: {} },
      { id: "y", kind: "k", arguments: {} },
    ]);
    const ordered = connectOrderingDependency(pair, "x", "y");
    expect(() => connectOrderingDependency(ordered, "y", "x")).toThrow(new EditRefusal("That ordering edge would create a cycle."));
    const removed = disconnectOrderingDependency(disconnectOrderingDependency(once, "a", "c"), "b", "c");
    expect("depends_on" in removed.nodes[2]!).toBe(false);
    expect(disconnectOrderingDependency(base(), "a", "zz")).toEqual(base());
  });

  it("disconnects a top-level argument by removing it and a nested one by nulling it", () => {
    expect(disconnectNodeInput(base(), "a", "value").nodes[0]!.arguments).toEqual({});
    expect(disconnectNodeInput(base(), "b", argumentPathHandle(["parts", "0"])).nodes[1]!.arguments.parts).toEqual([null, "y"]);
    expect(disconnectNodeInput(base(), "zz", "value")).toEqual(base());
    expect(disconnectNodeInput(base(), "c", argumentPathHandle(["images", "0"]))).toEqual(base());
    expect(() => disconnectNodeInput(base(), "b", argumentPathHandle(["parts", "9"]))).toThrow(new EditRefusal("Invalid array argument path: 9"));
  });
});

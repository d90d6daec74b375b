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
  reconnectEdge,
  type EdgeDisconnection,
  type GraphConnection,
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

  describe("reconnectEdge", () => {
    const parts0: EdgeDisconnection = { kind: "data", targetNodeId: "b", targetHandle: argumentPathHandle(["parts", "0"]) };
    const withValue = () => connectNodeOutput(base(), "a", "text", "c", "value");
    const cValue: EdgeDisconnection = { kind: "data", targetNodeId: "c", targetHandle: "value" };
    const order: EdgeDisconnection = { kind: "order", sourceNodeId: "b", targetNodeId: "c" };
    const node = (targetNodeId: string, targetHandle: string): GraphConnection => ({ kind: "node", sourceNodeId: "a", sourceOutput: "text", targetNodeId, targetHandle });

    it.each<[string, () => WorkflowGraph, EdgeDisconnection, GraphConnection, (next: WorkflowGraph) => void]>([
      [
        "a whole argument moves to another node's argument, leaving none behind",
        withValue,
        cValue,
        node("b", "options"),
        (next) => {
          expect(next.nodes[2]!.arguments).toEqual({});
          expect(next.nodes[1]!.arguments.options).toEqual({ $ref: "nodes.a.outputs.text" });
        },
      ],
      [
        "a nested position moves to a whole argument, the position left null",
        base,
        parts0,
        node("c", "value"),
        (next) => {
          expect(next.nodes[1]!.arguments.parts).toEqual([null, "y"]);
          expect(next.nodes[2]!.arguments).toEqual({ value: { $ref: "nodes.a.outputs.text" } });
        },
      ],
      [
        "an ordering edge moves to another node",
        () => ({ ...base(), nodes: [...base().nodes, { id: "d", kind: "k", arguments: {} }] }),
        order,
        { kind: "order", sourceNodeId: "b", targetNodeId: "d" },
        (next) => {
          expect("depends_on" in next.nodes[2]!).toBe(false);
          expect(next.nodes[3]!.depends_on).toEqual(["b"]);
        },
      ],
      ["a wire let go where it ends changes nothing, its argument kept in its place", base, parts0, node("b", argumentPathHandle(["parts", "0"])), (next) => expect(next).toEqual(base())],
      ["an ordering edge let go where it ends changes nothing", base, order, { kind: "order", sourceNodeId: "b", targetNodeId: "c" }, (next) => expect(next).toEqual(base())],
    ])("%s", (_name, graph, edge, connection, check) => {
      const before = graph();
      check(reconnectEdge(before, edge, connection));
      expect(before).toEqual(graph());
    });

    it("refuses what the new connection refuses, as a whole", () => {
      // The argument the wire leaves is the one the nested target lies in.
      const whole = connectNodeOutput(base(), "a", "text", "c", "value");
      expect(() => reconnectEdge(whole, cValue, node("c", argumentPathHandle(["value", "0"])))).toThrow(new EditRefusal("Unknown target argument: value"));
    });
  });
});

import { describe, expect, it } from "vitest";
import { argumentPathHandle } from "../../model/graph";
import { withConnection } from "../../model/editing/connections";
import { connectionAllowed, connectionFor, type ConnectionEnds } from "./connections";
import { CATALOG, graphOf, node } from "../../testing/canvas-fixtures";

const graph = graphOf(
  [
    node("t", "text.value", { value: "hi" }),
    node("i", "integer.value", { value: 1 }),
    node("n", "number.value", { value: 1.5 }),
    node("g", "image.generate", { prompt: "cat", steps: 20 }),
    node("c", "collage", { frames: ["a", "b"], images: [] }),
    node("d", "collage", { images: { $ref: "nodes.c.outputs.images" } }, { depends_on: ["g"] }),
    node("x", "mystery.kind"),
  ],
  {
    inputs: { topic: { type: "string" }, count: { type: "integer" }, shots: { type: "asset_array" } },
    outputs: { picture: { $ref: "nodes.g.outputs.image" } },
  },
);

const kinds = new Map(graph.nodes.map((each) => [each.id, each.kind]));
const entryOf = (id: string) => CATALOG.find((entry) => entry.kind === kinds.get(id));
const ends = (source: string, sourceHandle: string, target: string, targetHandle: string): ConnectionEnds => ({ source, sourceHandle, target, targetHandle });
const nodeOf = (g: typeof graph, id: string) => g.nodes.find((each) => each.id === id)!;

describe("connectionAllowed", () => {
  it.each([
    ["text output into a text argument", ends("t", "text", "g", "prompt"), true],
    ["integer into number", ends("i", "value", "n", "value"), true],
    ["number into integer", ends("n", "value", "i", "value"), false],
    ["text into a number", ends("t", "text", "n", "value"), false],
    ["asset_collection into asset_array", ends("c", "images", "d", "images"), true],
    ["a node into itself", ends("t", "text", "t", "value"), false],
    ["an edge closing a cycle", ends("d", "caption", "c", "frames"), false],
    ["an output the entry does not declare", ends("t", "nope", "g", "prompt"), false],
    ["an argument the entry does not declare", ends("t", "text", "g", "nope"), false],
    ["from a node without catalog entry", ends("x", "text", "g", "prompt"), false],
    ["into a nested position by its schema", ends("t", "text", "c", argumentPathHandle(["frames", "1"])), true],
    ["a number into a nested text position", ends("n", "value", "c", argumentPathHandle(["frames", "0"])), false],
    ["an ordering edge", ends("t", "__order-out", "g", "__order-in"), true],
    ["an ordering edge closing a cycle", ends("d", "__order-out", "g", "__order-in"), false],
    ["an ordering edge to itself", ends("g", "__order-out", "g", "__order-in"), false],
    ["an ordering handle into a port", ends("t", "__order-out", "g", "prompt"), false],
    ["a graph input into an argument of its type", ends("graph-input:topic", "__graph-input", "g", "prompt"), true],
    ["an integer input into a number", ends("graph-input:count", "__graph-input", "n", "value"), true],
    ["an asset_array input into asset_array", ends("graph-input:shots", "__graph-input", "c", "images"), true],
    ["a graph input into a mismatched argument", ends("graph-input:topic", "__graph-input", "n", "value"), false],
    ["an undeclared graph input", ends("graph-input:gone", "__graph-input", "g", "prompt"), false],
    ["a graph input into a graph output", ends("graph-input:topic", "__graph-input", "graph-output:picture", "__graph-output"), false],
    ["a declared output into a graph output", ends("c", "caption", "graph-output:picture", "__graph-output"), true],
    ["an undeclared output into a graph output", ends("c", "nope", "graph-output:picture", "__graph-output"), false],
    ["a connection missing a handle", { source: "t", sourceHandle: null, target: "g", targetHandle: "prompt" }, false],
  ])("%s", (_case, connection, allowed) => {
    expect(connectionAllowed(graph, entryOf, connection)).toBe(allowed);
  });
});

describe("connectionFor", () => {
  // The graph as the workspace's connect command leaves it.
  const connected = (connection: ConnectionEnds) => withConnection(graph, connectionFor(graph, entryOf, connection)!);

  it("writes a reference over a whole argument, replacing its value", () => {
    expect(nodeOf(connected(ends("t", "text", "g", "prompt")), "g").arguments.prompt).toEqual({ $ref: "nodes.t.outputs.text" });
  });

  it("writes a reference into a nested position only", () => {
    const next = connected(ends("t", "text", "c", argumentPathHandle(["frames", "1"])));
    expect(nodeOf(next, "c").arguments.frames).toEqual(["a", { $ref: "nodes.t.outputs.text" }]);
  });

  it("writes graph inputs, ordering dependencies and graph outputs", () => {
    expect(nodeOf(connected(ends("graph-input:topic", "__graph-input", "g", "prompt")), "g").arguments.prompt).toEqual({ $ref: "inputs.topic" });
    expect(nodeOf(connected(ends("t", "__order-out", "g", "__order-in")), "g").depends_on).toEqual(["t"]);
    expect(connected(ends("c", "caption", "graph-output:picture", "__graph-output")).outputs.picture).toEqual({ $ref: "nodes.c.outputs.caption" });
  });

  it("gives none for a connection the rules refuse; the graph operation may still refuse one they accept", () => {
    expect(connectionFor(graph, entryOf, ends("n", "value", "i", "value"))).toBeUndefined();
    // The list has no third element to put the reference in.
    expect(() => connected(ends("t", "text", "c", argumentPathHandle(["frames", "2"])))).toThrow("Invalid array argument path: 2");
  });
});

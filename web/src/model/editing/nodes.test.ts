import { describe, expect, it } from "vitest";
import type { CatalogEntry, CatalogField } from "../catalog";
import type { EditorSidecar, WorkflowGraph, WorkflowNode } from "../documents";
import {
  addEditorGroup,
  addEditorNote,
  addGraphInput,
  addGraphOutput,
  alignEditorNodes,
  autoLayoutGraph,
  deleteGraphOutput,
  deleteNode,
  inlineMaterialNode,
  layoutEditorNodes,
  promoteNodeArgument,
  renameGraphInput,
  renameGraphOutput,
  renameNode,
  saveEditorSelection,
} from "./nodes";
import { createGraph, createSidecar } from "../graph";
import type { JsonValue } from "../json";

// Frozen fixtures: an operation that changed its arguments in place would throw.
function frozen<T>(value: T): T {
  if (typeof value === "object" && value !== null) {
    for (const member of Object.values(value)) frozen(member);
    Object.freeze(value);
  }
  return value;
}

const node = (id: string, args: Record<string, JsonValue> = {}, extra: Partial<WorkflowNode> = {}): WorkflowNode => ({
  id,
  kind: "image.generate",
  arguments: args,
  ...extra,
});

const ref = (text: string) => ({ $ref: text });

function graphOf(nodes: WorkflowNode[], extra: Partial<WorkflowGraph> = {}): WorkflowGraph {
  return frozen({ ...createGraph(), nodes, ...extra });
}

function sidecarOf(positions: EditorSidecar["nodes"], extra: Partial<EditorSidecar> = {}): EditorSidecar {
  return frozen({ ...createSidecar(), nodes: positions, ...extra });
}

const field = (name: string, type: CatalogField["type"], extra: Partial<CatalogField> = {}): CatalogField => ({
  name,
  type,
  ...extra,
});

const catalog: CatalogEntry[] = frozen([
  {
    kind: "image.generate",
    title: "Generate",
    inputs: [
      field("prompt_text", "string"),
      field("seed", "number"),
      field("steps", "integer"),
      field("scale", "number"),
      field("enabled", "boolean"),
      field("mode", "enum", { values: ["fast", "slow"] }),
      field("style", "enum"),
      field("options", "json"),
      field("image", "asset"),
      field("frames", "asset_array"),
      field("api_key", "string", { secret: true }),
    ],
    outputs: [field("image", "asset")],
  },
]);

describe("promoteNodeArgument", () => {
  const consumerAt = (x: number, y: number) => ({
    graph: graphOf([node("gen", { prompt_text: "a cat" })]),
    sidecar: sidecarOf({ gen: { x, y, collapsed: true } }),
  });

  it("puts a value node left of a consumer near the edge and pushes the consumer right", () => {
    const { graph, sidecar } = consumerAt(200, 100);
    const result = promoteNodeArgument(graph, sidecar, catalog, "gen", "prompt_text");
    expect(result.materialNodeId).toBe("gen-prompt-text");
    expect(result.graph.nodes).toEqual([
      { id: "gen-prompt-text", kind: "text.value", arguments: { value: "a cat" } },
      node("gen", { prompt_text: ref("nodes.gen-prompt-text.outputs.text") }),
    ]);
    expect(result.sidecar.nodes).toEqual({ gen: { x: 540, y: 100 }, "gen-prompt-text": { x: 200, y: 100 } });
    expect(result.sidecar.promotions).toEqual({
      "gen-prompt-text": { consumer_id: "gen", argument_name: "prompt_text", consumer_position: { x: 200, y: 100 } },
    });
  });

  it.each([
    ["a consumer far enough right stays", { gen: { x: 800, y: 100, collapsed: true } }, { x: 460, y: 100 }, { x: 800, y: 100 }],
    ["a consumer without a position is taken at (360, 120)", {}, { x: 20, y: 120 }, { x: 360, y: 120 }],
  ])("%s", (_, positions, valueAt, recorded) => {
    const graph = graphOf([node("gen", { prompt_text: "a cat" })]);
    const result = promoteNodeArgument(graph, sidecarOf(positions), catalog, "gen", "prompt_text");
    expect(result.sidecar.nodes).toEqual({ ...positions, "gen-prompt-text": valueAt });
    expect(result.sidecar.promotions?.["gen-prompt-text"]?.consumer_position).toEqual(recorded);
  });

  it.each<[string, JsonValue, string, Record<string, JsonValue>, string]>([
    ["seed", 7, "seed.value", { seed: 7 }, "seed"],
    ["seed", 1.5, "number.value", { value: 1.5 }, "value"],
    ["prompt_text", "hi", "text.value", { value: "hi" }, "text"],
    ["mode", "slow", "choice.value", { options: ["fast", "slow"], selected: "slow" }, "value"],
    ["style", "noir", "choice.value", { options: ["noir"], selected: "noir" }, "value"],
    ["steps", 20, "integer.value", { value: 20 }, "value"],
    ["scale", 2.5, "number.value", { value: 2.5 }, "value"],
    ["scale", 3, "number.value", { value: 3 }, "value"],
    ["enabled", false, "boolean.value", { value: false }, "value"],
    ["options", { a: [1] }, "json.value", { value: { a: [1] } }, "value"],
  ])("%s = %j becomes a %s node", (argument, value, kind, args, output) => {
    const graph = graphOf([node("gen", { [argument]: value })]);
    const result = promoteNodeArgument(graph, sidecarOf({}), catalog, "gen", argument);
    const id = `gen-${argument.replace(/_/g, "-")}`;
    expect(result.graph.nodes[0]).toEqual({ id, kind, arguments: args });
    expect(result.graph.nodes[1]!.arguments[argument]).toEqual(ref(`nodes.${id}.outputs.${output}`));
  });

  it("inserts the value node directly before its consumer with a fresh id", () => {
    const graph = graphOf([node("first"), node("gen-seed"), node("gen", { seed: 3 }), node("last")]);
    const result = promoteNodeArgument(graph, sidecarOf({}), catalog, "gen", "seed");
    expect(result.graph.nodes.map((entry) => entry.id)).toEqual(["first", "gen-seed", "gen-seed-2", "gen", "last"]);
    expect(result.graph.nodes[0]).toBe(graph.nodes[0]);
    expect(result.graph.nodes[4]).toBe(graph.nodes[3]);
  });

  it.each([
    ["an unknown node", "missing", "seed", "Unknown node: missing"],
    ["an argument without a field", "gen", "extra", "Only constant, non-secret arguments can be promoted."],
    ["a field without a value", "gen", "enabled", "Only constant, non-secret arguments can be promoted."],
    ["a referenced argument", "gen", "style", "Only constant, non-secret arguments can be promoted."],
    ["a secret argument", "gen", "api_key", "Only constant, non-secret arguments can be promoted."],
    ["a referenced asset", "gen", "frames", "Only constant, non-secret arguments can be promoted."],
    ["an asset", "gen", "image", "Asset arguments remain direct media bindings."],
    ["a boolean in a string field", "gen", "prompt_text", "Argument 'prompt_text' cannot be promoted as a material value."],
    ["a fraction in an integer field", "gen", "steps", "Argument 'steps' cannot be promoted as a material value."],
  ])("refuses %s", (_, nodeId, argument, message) => {
    const graph = graphOf([
      node("gen", {
        extra: 1,
        prompt_text: true,
        style: ref("inputs.style"),
        api_key: { $secret: "key" },
        frames: ref("inputs.frames"),
        image: "assets/a.png",
        steps: 1.5,
      }),
    ]);
    expect(() => promoteNodeArgument(graph, sidecarOf({}), catalog, nodeId, argument)).toThrow(new Error(message));
  });
});

describe("inlineMaterialNode", () => {
  // gen's seed was promoted from (200, 100); other also uses the value, deep inside an array.
  function promoted() {
    const start = graphOf([node("gen", { seed: 9 }), node("other", { list: [1, { inner: 0 }] })]);
    const { graph, sidecar } = promoteNodeArgument(start, sidecarOf({ gen: { x: 200, y: 100 }, other: { x: 900, y: 0 } }), catalog, "gen", "seed");
    const shared = {
      ...graph,
      nodes: graph.nodes.map((entry) =>
        entry.id === "other" ? node("other", { list: [1, { inner: ref("nodes.gen-seed.outputs.seed") }], loose: { $ref: "nodes.gen-seed.outputs.seed", note: 1 } }) : entry,
      ),
    };
    return { graph: frozen(shared), sidecar: frozen(sidecar) };
  }

  it("inlines into one consumer and keeps the node while another still uses it", () => {
    const { graph, sidecar } = promoted();
    const result = inlineMaterialNode(graph, sidecar, "gen-seed", "gen");
    expect(result.deleted).toBe(false);
    expect(result.graph.nodes.map((entry) => entry.id)).toEqual(["gen-seed", "gen", "other"]);
    expect(result.graph.nodes[1]!.arguments).toEqual({ seed: 9 });
    expect(result.graph.nodes[2]).toBe(graph.nodes[2]);
    expect(result.sidecar).toBe(sidecar);
  });

  it("inlines everywhere, removes the node and puts the consumer back", () => {
    const { graph, sidecar } = promoted();
    expect(sidecar.nodes.gen).toEqual({ x: 540, y: 100 });
    const result = inlineMaterialNode(graph, sidecar, "gen-seed");
    expect(result.deleted).toBe(true);
    expect(result.graph.nodes).toEqual([
      node("gen", { seed: 9 }),
      // A reference with further members is a constant and stays.
      node("other", { list: [1, { inner: 9 }], loose: { $ref: "nodes.gen-seed.outputs.seed", note: 1 } }),
    ]);
    expect(result.sidecar.nodes).toEqual({ gen: { x: 200, y: 100 }, other: { x: 900, y: 0 } });
    expect(result.sidecar.promotions).toEqual({});
  });

  it("does not restore a consumer that has lost its position", () => {
    const { graph, sidecar } = promoted();
    const moved = frozen({ ...sidecar, nodes: { "gen-seed": sidecar.nodes["gen-seed"]! } });
    const result = inlineMaterialNode(graph, moved, "gen-seed");
    expect(result.sidecar.nodes).toEqual({});
  });

  it("keeps the node while a graph output uses it", () => {
    const { graph, sidecar } = promoted();
    const withOutput = frozen({ ...graph, outputs: { seed: ref("nodes.gen-seed.outputs.seed") } });
    expect(() => inlineMaterialNode(withOutput, sidecar, "gen-seed")).toThrow(
      new Error("Remove or reconnect the graph output before inlining this material everywhere."),
    );
    const intoOne = inlineMaterialNode(withOutput, sidecar, "gen-seed", "other");
    expect(intoOne.deleted).toBe(false);
    expect(intoOne.graph.nodes[2]!.arguments.list).toEqual([1, { inner: 9 }]);
  });

  it.each([
    ["a missing node", "missing", undefined, "Only literal material nodes can be inlined."],
    ["a node of another kind", "gen", undefined, "Only literal material nodes can be inlined."],
    ["a value node holding a reference", "linked", undefined, "Only literal material nodes can be inlined."],
    ["a value node without its value", "empty", undefined, "Only literal material nodes can be inlined."],
    ["an unknown consumer", "text", "nobody", "Unknown consumer node: nobody"],
  ])("refuses %s", (_, nodeId, consumer, message) => {
    const graph = graphOf([
      node("gen"),
      { id: "linked", kind: "text.value", arguments: { value: ref("inputs.prompt") } },
      { id: "empty", kind: "choice.value", arguments: { value: "x" } },
      { id: "text", kind: "text.value", arguments: { value: "x" } },
    ]);
    expect(() => inlineMaterialNode(graph, sidecarOf({}), nodeId, consumer)).toThrow(new Error(message));
  });
});

describe("renameNode", () => {
  const graph = graphOf(
    [
      node("a", { deep: { list: [ref("nodes.b.outputs.text")] } }),
      node("b", { text: "x" }),
      node("c", { prompt: ref("nodes.b.outputs.text"), near: ref("nodes.bb.outputs.text") }, { depends_on: ["b", "a"] }),
      node("bb"),
    ],
    { outputs: { out: ref("nodes.b.outputs.text"), other: ref("nodes.a.outputs.image") } },
  );
  const sidecar = sidecarOf(
    { b: { x: 1, y: 2, color: "red" }, a: { x: 0, y: 0 }, c: { x: 5, y: 5 } },
    {
      promotions: {
        first: { consumer_id: "b", argument_name: "p", consumer_position: { x: 0, y: 0 } },
        b: { consumer_id: "c", argument_name: "q", consumer_position: { x: 0, y: 0 } },
        last: { consumer_id: "a", argument_name: "r", consumer_position: { x: 0, y: 0 } },
      },
      groups: { g: { x: 0, y: 0, title: "G", width: 1, height: 1, node_ids: ["a", "b"] } },
      selection_sets: { s: { node_ids: ["b"] }, t: { node_ids: ["a"] } },
    },
  );

  it("renames the node and every reference, dependency and sidecar entry", () => {
    const result = renameNode(graph, sidecar, "b", "source");
    expect(result.graph.nodes).toEqual([
      node("a", { deep: { list: [ref("nodes.source.outputs.text")] } }),
      node("source", { text: "x" }),
      node("c", { prompt: ref("nodes.source.outputs.text"), near: ref("nodes.bb.outputs.text") }, { depends_on: ["source", "a"] }),
      node("bb"),
    ]);
    expect(result.graph.nodes[3]).toBe(graph.nodes[3]);
    expect(result.graph.outputs).toEqual({ out: ref("nodes.source.outputs.text"), other: ref("nodes.a.outputs.image") });
    expect(Object.entries(result.sidecar.nodes)).toEqual([
      ["a", { x: 0, y: 0 }],
      ["c", { x: 5, y: 5 }],
      ["source", { x: 1, y: 2, color: "red" }],
    ]);
    expect(Object.keys(result.sidecar.promotions!)).toEqual(["first", "source", "last"]);
    expect(result.sidecar.promotions!.first!.consumer_id).toBe("source");
    expect(result.sidecar.promotions!.last).toBe(sidecar.promotions!.last);
    expect(result.sidecar.groups!.g!.node_ids).toEqual(["a", "source"]);
    expect(result.sidecar.selection_sets).toEqual({ s: { node_ids: ["source"] }, t: { node_ids: ["a"] } });
    expect(result.sidecar.selection_sets!.t).toBe(sidecar.selection_sets!.t);
    expect(result.sidecar.viewport).toBe(sidecar.viewport);
  });

  it("accepts an id of 64 characters and its own id", () => {
    const long = `a${"-".repeat(63)}`;
    expect(renameNode(graph, sidecar, "bb", long).graph.nodes[3]!.id).toBe(long);
    expect(renameNode(graph, sidecar, "bb", "bb").graph.nodes).toEqual(graph.nodes);
  });

  it.each([
    ["an upper-case id", "b", "Source", "Use a lowercase ID with letters, numbers, and hyphens."],
    ["an id starting with a digit", "b", "1b", "Use a lowercase ID with letters, numbers, and hyphens."],
    ["an id of 65 characters", "b", `a${"b".repeat(64)}`, "Use a lowercase ID with letters, numbers, and hyphens."],
    ["an empty id", "b", "", "Use a lowercase ID with letters, numbers, and hyphens."],
    ["the id of another node", "b", "a", "That node ID is already in use."],
    ["a bad id for a missing node", "zz", "Bad", "Use a lowercase ID with letters, numbers, and hyphens."],
    ["a missing node", "zz", "yy", "Unknown node: zz"],
  ])("refuses %s", (_, from, to, message) => {
    expect(() => renameNode(graph, sidecar, from, to)).toThrow(new Error(message));
  });

  it("refuses a graph with an output that is not a pure reference", () => {
    const odd = graphOf([node("a")], { outputs: { fine: ref("nodes.a.outputs.x"), odd: { $ref: "nodes.a.outputs.x", label: "y" } } });
    expect(() => renameNode(odd, sidecarOf({}), "a", "b")).toThrow(new Error("Invalid graph output reference: odd"));
  });
});

describe("deleteNode", () => {
  const graph = graphOf(
    [
      node("a"),
      node("b", { whole: ref("nodes.a.outputs.image"), nested: [ref("nodes.a.outputs.image"), ref("nodes.ab.outputs.x")] }, { depends_on: ["a"] }),
      node("c", { keep: 1 }, { depends_on: ["a", "b"] }),
      node("d", {}, { depends_on: [] }),
      node("e", { fine: ref("inputs.prompt") }),
    ],
    { outputs: { on_a: ref("nodes.a.outputs.image"), on_b: ref("nodes.b.outputs.image") } },
  );
  const sidecar = sidecarOf(
    { a: { x: 0, y: 0 }, b: { x: 1, y: 1 } },
    {
      promotions: {
        a: { consumer_id: "b", argument_name: "p", consumer_position: { x: 0, y: 0 } },
        v: { consumer_id: "a", argument_name: "q", consumer_position: { x: 0, y: 0 } },
        w: { consumer_id: "b", argument_name: "r", consumer_position: { x: 0, y: 0 } },
      },
      groups: { only_a: { x: 0, y: 0, title: "A", width: 1, height: 1, node_ids: ["a"] } },
      selection_sets: { only_a: { node_ids: ["a"] }, empty: { node_ids: [] }, both: { node_ids: ["a", "b"] } },
    },
  );

  it("removes the node and every trace of it", () => {
    const result = deleteNode(graph, sidecar, "a");
    expect(result.graph.nodes).toEqual([
      node("b", { nested: [null, ref("nodes.ab.outputs.x")] }),
      node("c", { keep: 1 }, { depends_on: ["b"] }),
      node("d"),
      node("e", { fine: ref("inputs.prompt") }),
    ]);
    expect(result.graph.nodes[3]).toBe(graph.nodes[4]);
    expect(result.graph.outputs).toEqual({ on_b: ref("nodes.b.outputs.image") });
    expect(result.sidecar.nodes).toEqual({ b: { x: 1, y: 1 } });
    expect(result.sidecar.promotions).toEqual({ w: sidecar.promotions!.w });
    expect(result.sidecar.groups).toEqual({ only_a: { x: 0, y: 0, title: "A", width: 1, height: 1, node_ids: [] } });
    expect(result.sidecar.selection_sets).toEqual({ both: { node_ids: ["b"] } });
  });

  it("only tidies when the id is missing", () => {
    const result = deleteNode(graph, sidecar, "zz");
    expect(result.graph.nodes.map((entry) => entry.depends_on)).toEqual([undefined, ["a"], ["a", "b"], undefined, undefined]);
    expect(result.graph.nodes[1]).toBe(graph.nodes[1]);
    expect(result.graph.outputs).toBe(graph.outputs);
    expect(result.sidecar.selection_sets).toEqual({ only_a: { node_ids: ["a"] }, both: { node_ids: ["a", "b"] } });
    expect(result.sidecar.nodes).toBe(sidecar.nodes);
  });

  it("gives back the very documents when there is nothing to tidy", () => {
    const clean = graphOf([node("a", { x: ref("inputs.p") })]);
    const plain = sidecarOf({ a: { x: 0, y: 0 } });
    const result = deleteNode(clean, plain, "zz");
    expect(result.graph).toBe(clean);
    expect(result.sidecar).toBe(plain);
  });
});

describe("members named __proto__", () => {
  // A decoded document keeps such a member as its own; copies must not turn it into a prototype.
  const positions = JSON.parse('{"__proto__": {"x": 1, "y": 2}, "a": {"x": 0, "y": 0}, "b": {"x": 5, "y": 5}}');
  const graph = graphOf([node("a"), node("b")]);
  it.each([
    ["renameNode", () => renameNode(graph, sidecarOf(positions), "a", "c").sidecar.nodes],
    ["deleteNode", () => deleteNode(graph, sidecarOf(positions), "a").sidecar.nodes],
    ["alignEditorNodes", () => alignEditorNodes(sidecarOf(positions), ["a", "b"], "vertical").nodes],
    ["autoLayoutGraph", () => autoLayoutGraph(graph, sidecarOf(positions)).nodes],
  ])("%s keeps it an own member", (_, run) => {
    const result = run();
    expect(Object.getPrototypeOf(result)).toBe(Object.prototype);
    expect(Object.getOwnPropertyDescriptor(result, "__proto__")?.value).toEqual({ x: 1, y: 2 });
  });
});

describe("graph inputs", () => {
  it("adds required string inputs with empty values", () => {
    const first = addGraphInput(graphOf([]), frozen({}));
    const second = addGraphInput(frozen(first.graph), frozen(first.inputs));
    expect([first.name, second.name]).toEqual(["input", "input-2"]);
    expect(second.graph.inputs).toEqual({
      input: { type: "string", required: true },
      "input-2": { type: "string", required: true },
    });
    expect(second.inputs).toEqual({ input: "", "input-2": "" });
  });

  const graph = graphOf(
    [
      node("n", {
        a: ref("inputs.a"),
        deep: { list: [ref("inputs.a.field"), ref("inputs.ab")] },
        other: ref("nodes.x.outputs.inputs.a"),
      }),
      node("untouched", { b: ref("inputs.b") }),
    ],
    { inputs: { a: { type: "string" }, b: { type: "integer" } } },
  );
  const values = frozen({ a: "text", b: 3 });

  it("renames an input, its value and its references only", () => {
    const result = renameGraphInput(graph, values, "a", "c");
    expect(Object.keys(result.graph.inputs)).toEqual(["b", "c"]);
    expect(result.graph.inputs.c).toBe(graph.inputs.a);
    expect(Object.entries(result.inputs)).toEqual([["b", 3], ["c", "text"]]);
    expect(result.graph.nodes[0]!.arguments).toEqual({
      a: ref("inputs.c"),
      deep: { list: [ref("inputs.c.field"), ref("inputs.ab")] },
      other: ref("nodes.x.outputs.inputs.a"),
    });
    expect(result.graph.nodes[1]).toBe(graph.nodes[1]);
  });

  it("keeps input values that hold nothing under the old name", () => {
    const result = renameGraphInput(graph, frozen({ b: 1 }), "a", "c");
    expect(result.inputs).toEqual({ b: 1 });
  });

  it.each([
    ["an upper-case name", "a", "C", "Use a lowercase input ID."],
    ["the name of another input", "a", "b", "That input ID is already in use."],
    ["a missing input", "zz", "c", "Unknown input: zz"],
  ])("refuses %s", (_, from, to, message) => {
    expect(() => renameGraphInput(graph, values, from, to)).toThrow(new Error(message));
  });
});

describe("graph outputs", () => {
  const graph = graphOf([node("gen")], { outputs: { first: ref("nodes.gen.outputs.a"), second: ref("nodes.gen.outputs.b") } });
  const sidecar = sidecarOf({ gen: { x: 100, y: 40 } }, { outputs: { first: { x: 1, y: 1 } } });

  it.each([
    ["a placed source", sidecar, "image_out", "image-out", { x: 480, y: 40 }],
    ["an unplaced source", sidecarOf({}), "first", "first-2", { x: 460, y: 80 }],
  ])("adds an output card beside %s", (_, at, output, name, position) => {
    const result = addGraphOutput(graph, at, "gen", output);
    expect(result.name).toBe(name);
    expect(result.graph.outputs[name]).toEqual(ref(`nodes.gen.outputs.${output}`));
    expect(result.sidecar.outputs![name]).toEqual(position);
  });

  it("renames an output and its card, which both become last", () => {
    const result = renameGraphOutput(graph, sidecar, "first", "main");
    expect(Object.keys(result.graph.outputs)).toEqual(["second", "main"]);
    expect(result.graph.outputs.main).toBe(graph.outputs.first);
    expect(result.sidecar.outputs).toEqual({ main: { x: 1, y: 1 } });
    expect(renameGraphOutput(graph, sidecar, "second", "b").sidecar).toBe(sidecar);
  });

  it.each([
    ["an upper-case name", "first", "Main", "Use a lowercase output ID."],
    ["the name of another output", "first", "second", "That output ID is already in use."],
    ["a missing output", "zz", "main", "Unknown graph output: zz"],
  ])("refuses to rename %s", (_, from, to, message) => {
    expect(() => renameGraphOutput(graph, sidecar, from, to)).toThrow(new Error(message));
  });

  it("deletes an output with its card and ignores a missing one", () => {
    const result = deleteGraphOutput(graph, sidecar, "first");
    expect(result.graph.outputs).toEqual({ second: ref("nodes.gen.outputs.b") });
    expect(result.sidecar.outputs).toEqual({});
    const missing = deleteGraphOutput(graph, sidecar, "zz");
    expect(missing.graph).toBe(graph);
    expect(missing.sidecar).toBe(sidecar);
  });
});

describe("alignment and grid layout", () => {
  const sidecar = sidecarOf({ a: { x: 0, y: 0 }, b: { x: 10, y: 25, collapsed: true }, c: { x: 300, y: 1 } });

  it.each([
    ["horizontal", { a: { x: 0, y: 12.5 }, b: { x: 10, y: 12.5, collapsed: true } }],
    ["vertical", { a: { x: 5, y: 0 }, b: { x: 5, y: 25, collapsed: true } }],
  ] as const)("aligns %s on the mean", (axis, moved) => {
    const result = alignEditorNodes(sidecar, ["a", "b", "unplaced"], axis);
    expect(result.nodes).toEqual({ ...sidecar.nodes, ...moved });
    expect(result.nodes.c).toBe(sidecar.nodes.c);
  });

  it.each([[["a"]], [["a", "unplaced"]], [[]]])("leaves the sidecar as it is for %j", (ids) => {
    expect(alignEditorNodes(sidecar, ids, "vertical")).toBe(sidecar);
  });

  it("lays five nodes out in three columns from the smallest x and y", () => {
    const five = sidecarOf({
      a: { x: 500, y: 90 },
      b: { x: 100, y: 300 },
      c: { x: 700, y: 700 },
      d: { x: 120, y: 800, color: "blue" },
      e: { x: 0, y: 0 },
    });
    expect(layoutEditorNodes(five, ["a", "b", "c", "d", "e"]).nodes).toEqual({
      a: { x: 0, y: 0 },
      b: { x: 420, y: 0 },
      c: { x: 840, y: 0 },
      d: { x: 0, y: 520, color: "blue" },
      e: { x: 420, y: 520 },
    });
  });

  it("keeps the slot of an unplaced node and leaves the sidecar without placed ones", () => {
    const result = layoutEditorNodes(sidecar, ["unplaced", "b", "a"]);
    expect(result.nodes).toEqual({ a: { x: 0, y: 520 }, b: { x: 420, y: 0, collapsed: true }, c: { x: 300, y: 1 } });
    expect(layoutEditorNodes(sidecar, ["unplaced"])).toBe(sidecar);
    expect(layoutEditorNodes(sidecar, [])).toBe(sidecar);
  });
});

describe("autoLayoutGraph", () => {
  const chain = [node("a"), node("b", { in: ref("nodes.a.outputs.image") })];

  it.each([
    ["without inputs", {}, { a: { x: 80, y: 80 }, b: { x: 500, y: 80 } }],
    ["with an input", { prompt: { type: "string" as const } }, { a: { x: 328, y: 80 }, b: { x: 748, y: 80 } }],
  ])("places a chain %s", (_, inputs, positions) => {
    const result = autoLayoutGraph(graphOf(chain, { inputs }), sidecarOf({}));
    expect(result.nodes).toEqual(positions);
    expect(result.inputs).toEqual(Object.keys(inputs).length ? { prompt: { x: 40, y: 80 } } : {});
  });

  it("layers by ordering edges and nested references, counting only nodes that exist", () => {
    const graph = graphOf(
      [
        node("late", { deep: [{ x: ref("nodes.mid.outputs.x") }] }),
        node("mid", {}, { depends_on: ["root", "ghost"] }),
        node("root", { from: ref("nodes.ghost.outputs.x") }),
        node("loop-a", { x: ref("nodes.loop-b.outputs.x") }),
        node("loop-b", {}, { depends_on: ["loop-a"] }),
        node("after-loop", {}, { depends_on: ["loop-b"] }),
      ],
      { inputs: { p: { type: "string" }, q: { type: "integer" } } },
    );
    const sidecar = sidecarOf({ root: { x: 1, y: 1, collapsed: true } }, { inputs: { q: { x: 0, y: 0, color: "red" } } });
    const result = autoLayoutGraph(graph, sidecar);
    expect(result.nodes).toEqual({
      root: { x: 328, y: 80, collapsed: true },
      late: { x: 1168, y: 80 },
      mid: { x: 748, y: 80 },
      "loop-a": { x: 328, y: 600 },
      "loop-b": { x: 328, y: 1120 },
      "after-loop": { x: 328, y: 1640 },
    });
    expect(result.inputs).toEqual({ q: { x: 40, y: 240, color: "red" }, p: { x: 40, y: 80 } });
  });

  it("places outputs beside their node, and the others after the last layer", () => {
    const graph = graphOf(chain, {
      outputs: { on_b: ref("nodes.b.outputs.x"), lost: ref("nodes.ghost.outputs.x"), odd: ref("inputs.p") },
    });
    const sidecar = sidecarOf({}, { groups: { g: { x: 3, y: 3, title: "G", width: 1, height: 1, node_ids: [] } } });
    const result = autoLayoutGraph(graph, sidecar);
    expect(result.outputs).toEqual({ on_b: { x: 920, y: 80 }, lost: { x: 920, y: 192 }, odd: { x: 920, y: 304 } });
    expect(result.groups).toBe(sidecar.groups);
    expect(autoLayoutGraph(graphOf([], { outputs: { lost: ref("x") } }), sidecarOf({})).outputs).toEqual({ lost: { x: 500, y: 80 } });
  });
});

describe("groups, notes and selections", () => {
  it("frames the listed cards in a new group", () => {
    const sidecar = sidecarOf({ a: { x: 100, y: 100 }, b: { x: 500, y: 300 }, c: { x: 9999, y: 9999 } });
    const first = addEditorGroup(sidecar, ["a", "unplaced", "b"]);
    expect(first.name).toBe("group");
    expect(first.sidecar.groups!.group).toEqual({
      x: 72,
      y: 46,
      color: "#5F8F7B",
      title: "Group 1",
      width: 784,
      height: 774,
      node_ids: ["a", "unplaced", "b"],
    });
    const second = addEditorGroup(frozen(first.sidecar), ["c"]);
    expect(second.name).toBe("group-2");
    expect(second.sidecar.groups!["group-2"]).toMatchObject({ x: 9971, y: 9945, title: "Group 2", width: 384, height: 574 });
  });

  it.each([
    [[], "Select at least one node to create a group."],
    [["unplaced"], "The selected nodes do not have editor positions."],
  ])("refuses a group of %j", (ids, message) => {
    expect(() => addEditorGroup(sidecarOf({ a: { x: 0, y: 0 } }), ids)).toThrow(new Error(message));
  });

  it.each([
    ["without node positions", {}, [{ x: 96, y: 96 }, { x: 336, y: 96 }]],
    ["below the lowest card", { a: { x: 50, y: 10 }, b: { x: 10, y: 300 } }, [{ x: 10, y: 820 }, { x: 250, y: 820 }]],
  ])("places notes %s", (_, positions, expected) => {
    const first = addEditorNote(sidecarOf(positions));
    const second = addEditorNote(frozen(first.sidecar));
    expect([first.name, second.name]).toEqual(["note", "note-2"]);
    expect(second.sidecar.notes).toEqual({
      note: { ...expected[0], color: "#D4A54E", text: "Add context for this workflow.", width: 220, height: 120 },
      "note-2": { ...expected[1], color: "#D4A54E", text: "Add context for this workflow.", width: 220, height: 120 },
    });
  });

  it("saves selections under fresh names and refuses an empty one", () => {
    const first = saveEditorSelection(sidecarOf({}), ["b", "a"]);
    const second = saveEditorSelection(frozen(first.sidecar), ["c"]);
    expect(second.sidecar.selection_sets).toEqual({ selection: { node_ids: ["b", "a"] }, "selection-2": { node_ids: ["c"] } });
    expect(() => saveEditorSelection(sidecarOf({}), [])).toThrow(new Error("Select at least one node to save a selection."));
  });
});

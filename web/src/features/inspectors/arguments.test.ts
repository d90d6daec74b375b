import { describe, expect, it } from "vitest";
import type { WorkflowGraph, WorkflowNode } from "../../model/documents";
import { catalogEntryFor, compatibleTypes, referencesIn, wouldCreateDependencyCycle } from "../../model/graph";
import type { FieldType, JsonValue } from "../../model/json";
import {
  argumentSource,
  canPromote,
  choiceValueOptions,
  constantValueFor,
  dependentsOf,
  nodeReferenceOptions,
  referenceOptionsFor,
  referenceSelectEntries,
  referenceSources,
  referenceValueFor,
  sameReferenceShape,
  secretName,
  valueNodeConsumers,
} from "./arguments";
import { catalog, entry, field, graphOf, node } from "../../testing/inspector-fixtures";

describe("argument sources", () => {
  it.each<[string, boolean, JsonValue | undefined, string]>([
    ["a graph reference", false, { $ref: "inputs.a" }, "reference"],
    ["a reference on a secret field", true, { $ref: "inputs.a" }, "reference"],
    ["a $ref beside another member", false, { $ref: "inputs.a", note: 1 }, "constant"],
    ["a $ref holding a number", false, { $ref: 3 }, "constant"],
    ["a secret reference", false, { $secret: "token" }, "secret"],
    ["plain text on a secret field", true, "hunter2", "secret"],
    ["an absent argument", false, undefined, "constant"],
    ["an absent secret argument", true, undefined, "secret"],
    ["text", false, "hello", "constant"],
  ])("%s is a %s", (_, secret, value, source) => {
    expect(argumentSource({ secret }, value)).toBe(source);
  });
});

describe("reference options", () => {
  // load → blur → save, with save also depending on blur by `depends_on`; other stands apart.
  const graph = graphOf(
    [
      node("load", "image.resize"),
      node("blur", "image.resize", { image: { $ref: "nodes.load.outputs.image" } }),
      node("save", "image.resize", { image: [{ $ref: "nodes.blur.outputs.image" }] }, { depends_on: ["blur"] }),
      node("other", "image.resize"),
      node("count", "integer.value", { value: 3 }),
      node("mystery", "unknown.kind"),
    ],
    {
      inputs: {
        zeta: { type: "asset" },
        alpha: { type: "integer" },
        photo: { type: "asset" },
      },
    },
  );
  const optionsOf = (nodeId: string, type: Parameters<typeof referenceOptionsFor>[1]) =>
    referenceOptionsFor(referenceSources(graph, catalog, nodeId), type).map((option) => option.value);

  it("lists compatible inputs in key order, then other nodes' outputs in graph and catalog order", () => {
    expect(optionsOf("other", "asset")).toEqual([
      "inputs.zeta",
      "inputs.photo",
      "nodes.load.outputs.image",
      "nodes.blur.outputs.image",
      "nodes.save.outputs.image",
    ]);
    expect(referenceSources(graph, catalog, "other")[0]).toEqual({ value: "inputs.zeta", label: "Input / zeta", type: "asset" });
    expect(referenceOptionsFor(referenceSources(graph, catalog, "other"), "asset")[2]).toEqual({
      value: "nodes.load.outputs.image",
      label: "load / image",
    });
  });

  it("lets an integer feed a number but not the other way round", () => {
    expect(optionsOf("other", "number")).toEqual([
      "inputs.alpha",
      "nodes.load.outputs.width",
      "nodes.blur.outputs.width",
      "nodes.save.outputs.width",
      "nodes.count.outputs.value",
    ]);
    expect(optionsOf("other", "integer")).toEqual(["inputs.alpha", "nodes.count.outputs.value"]);
  });

  it("never offers the node's own outputs nor any node that depends on it", () => {
    expect(optionsOf("load", "asset")).toEqual(["inputs.zeta", "inputs.photo", "nodes.other.outputs.image"]);
    expect(optionsOf("blur", "asset")).toEqual(["inputs.zeta", "inputs.photo", "nodes.load.outputs.image", "nodes.other.outputs.image"]);
    expect(optionsOf("save", "asset")).toContain("nodes.blur.outputs.image");
  });

  const edit = (id: string, change: (each: (typeof graph.nodes)[number]) => (typeof graph.nodes)[number]) => ({
    ...graph,
    nodes: graph.nodes.map((each) => (each.id === id ? change(each) : each)),
  });
  it.each([
    ["a value edited", edit("count", (each) => ({ ...each, arguments: { value: 4 } })), true],
    ["a reference made", edit("other", (each) => ({ ...each, arguments: { image: { $ref: "nodes.save.outputs.image" } } })), false],
    ["an ordering dependency added", edit("other", (each) => ({ ...each, depends_on: ["count"] })), false],
    ["a node renamed", edit("other", (each) => ({ ...each, id: "another" })), false],
    ["a node's kind changed", edit("count", (each) => ({ ...each, kind: "number.value" })), false],
    ["a node added", { ...graph, nodes: [...graph.nodes, node("more", "integer.value")] }, false],
    ["an input added", { ...graph, inputs: { ...graph.inputs, extra: { type: "string" as const } } }, false],
  ])("after %s, the sources stay the same: %s", (_change, changed, same) => {
    expect(sameReferenceShape(graph, changed)).toBe(same);
    const all = (of: typeof graph) => graph.nodes.map((each) => referenceSources(of, catalog, each.id));
    if (same) expect(all(changed)).toEqual(all(graph));
    else expect(all(changed)).not.toEqual(all(graph));
  });

  it("leaves out exactly the sources the connection cycle test refuses", () => {
    for (const target of graph.nodes) {
      const excluded = dependentsOf(graph, target.id);
      for (const source of graph.nodes) {
        expect([source.id, target.id, excluded.has(source.id)]).toEqual([
          source.id,
          target.id,
          wouldCreateDependencyCycle(graph, source.id, target.id),
        ]);
      }
    }
  });

  it("writes the first option for Reference, and nothing at all without one", () => {
    expect(referenceValueFor([{ value: "inputs.a", label: "Input / a" }, { value: "inputs.b", label: "Input / b" }])).toEqual({
      $ref: "inputs.a",
    });
    expect(referenceValueFor([])).toBeUndefined();
  });

  it("keeps a current reference that is not offered visible, first", () => {
    const options = [{ value: "inputs.a", label: "Input / a" }];
    expect(referenceSelectEntries(options, "inputs.a")).toEqual(options);
    expect(referenceSelectEntries(options, "nodes.gone.outputs.x")).toEqual([{ value: "nodes.gone.outputs.x", label: "nodes.gone.outputs.x" }, ...options]);
    expect(referenceSelectEntries([], "inputs.a")).toEqual([]);
  });
});

describe("argument edits", () => {
  it.each<[string, string, string, JsonValue | undefined, boolean]>([
    ["a text constant", "image.resize", "prompt_text", "cat", true],
    ["a number constant", "image.resize", "width", 512, true],
    ["an absent argument", "image.resize", "width", undefined, false],
    ["a reference", "image.resize", "width", { $ref: "inputs.w" }, false],
    ["a secret reference", "image.resize", "prompt_text", { $secret: "x" }, false],
    ["a secret field", "image.resize", "api_key", "plain", false],
    ["an asset argument", "image.resize", "image", "assets/a.png", false],
    ["an argument of a material node", "image.generate", "prompt", "a cat", false],
  ])("%s can be promoted: %s", (_, kind, name, value, promotable) => {
    const owner = entry(kind);
    expect(canPromote(owner, owner.inputs.find((input) => input.name === name)!, value)).toBe(promotable);
  });

  it.each<[string, Parameters<typeof constantValueFor>[0], JsonValue]>([
    ["a secret text field gets the empty text, not a secret", field("api_key", "string", { secret: true }), ""],
    ["a declared default", field("width", "number", { default: 512 }), 512],
    ["a field without a value of its own", field("note", "string", { required: false }), ""],
    ["an integer's minimum", field("steps", "integer", { minimum: 4 }), 4],
  ])("Constant value: %s", (_, catalogField, value) => {
    expect(constantValueFor(catalogField)).toEqual(value);
  });

  it("reads a secret's name, and nothing from anything else", () => {
    expect(secretName({ $secret: "openai" })).toBe("openai");
    expect(secretName("openai")).toBe("");
    expect(secretName({ $secret: 3 })).toBe("");
  });

  it("offers a choice node's distinct text options in order, ignoring other items", () => {
    expect(choiceValueOptions(node("pick", "choice.value", { options: ["b", 1, "a", "b", null, "c"] }))).toEqual(["b", "a", "c"]);
    expect(choiceValueOptions(node("pick", "choice.value", { options: "a" }))).toEqual([]);
  });

  it("finds the consumers of a value node, also through nested references, in graph order", () => {
    const graph = graphOf([
      node("first", "image.resize", { prompt_text: { $ref: "nodes.words.outputs.text" } }),
      node("words", "text.value", { value: "hi" }),
      node("wordsmith", "text.value", { value: { $ref: "nodes.wordsmith-2.outputs.text" } }),
      node("second", "image.resize", { list: [{ inner: { $ref: "nodes.words.outputs.text" } }] }),
      node("third", "image.resize", { prompt_text: { $ref: "nodes.words-2.outputs.text" } }),
    ]);
    expect(valueNodeConsumers(graph, "words")).toEqual(["first", "second"]);
    expect(valueNodeConsumers(graph, "first")).toEqual([]);
  });
});

// The sources and consumers come from indexes kept while the graph keeps its shape; after each
// edit they must be what a walk over the whole edited graph finds.
describe("reference options and consumers after an edit", () => {
  const graph = graphOf(
    [
      node("words", "text.value", { value: "hi" }),
      node("first", "image.resize", { prompt_text: { $ref: "nodes.words.outputs.text" } }),
      node("second", "image.resize", { image: { $ref: "nodes.first.outputs.image" }, list: [{ inner: { $ref: "nodes.words.outputs.text" } }] }),
      node("count", "integer.value", { value: 3 }),
      node("pic", "image.generate", { prompt: "a fox" }),
    ],
    { inputs: { photo: { type: "asset" }, size: { type: "integer" } } },
  );
  const TYPES: FieldType[] = ["asset", "number", "integer", "string"];
  const walkedOptions = (of: WorkflowGraph, nodeId: string, type: FieldType) => {
    const excluded = dependentsOf(of, nodeId);
    return [
      ...Object.entries(of.inputs).filter(([, input]) => compatibleTypes(input.type, type)).map(([name]) => `inputs.${name}`),
      ...of.nodes
        .filter((each) => !excluded.has(each.id))
        .flatMap((each) => (catalogEntryFor(each, catalog)?.outputs ?? []).filter((output) => compatibleTypes(output.type, type)).map((output) => `nodes.${each.id}.outputs.${output.name}`)),
    ];
  };
  const walkedConsumers = (of: WorkflowGraph, id: string) =>
    of.nodes.filter((each) => each.id !== id && referencesIn(each.arguments).some((reference) => reference.startsWith(`nodes.${id}.outputs.`))).map((each) => each.id);
  const edit = (id: string, change: (each: WorkflowNode) => WorkflowNode): WorkflowGraph => ({
    ...graph,
    nodes: graph.nodes.map((each) => (each.id === id ? change(each) : each)),
  });
  const withArguments = (id: string, args: WorkflowNode["arguments"]) => edit(id, (each) => ({ ...each, arguments: args }));

  it.each<[string, WorkflowGraph]>([
    ["a value typed", withArguments("words", { value: "hi there" })],
    ["a reference to the value made", withArguments("pic", { prompt: { $ref: "nodes.words.outputs.text" } })],
    ["a reference to the value taken away", withArguments("first", { prompt_text: "plain" })],
    ["a reference turned into an ordering dependency", edit("first", (each) => ({ ...each, arguments: {}, depends_on: ["words"] }))],
    ["a reference to another node made", withArguments("count", { value: { $ref: "nodes.second.outputs.width" } })],
    ["a consumer renamed", edit("second", (each) => ({ ...each, id: "later" }))],
    ["a node's kind changed", edit("count", (each) => ({ ...each, kind: "text.value" }))],
    ["a node removed", { ...graph, nodes: graph.nodes.filter((each) => each.id !== "first") }],
    ["the nodes reordered", { ...graph, nodes: [...graph.nodes].reverse() }],
    ["an input added", { ...graph, inputs: { ...graph.inputs, extra: { type: "number" } } }],
  ])("%s", (_, changed) => {
    // Asked for the graph first, so that whatever is kept from it is there to go stale.
    for (const of of [graph, changed, graph, changed]) {
      for (const each of of.nodes) {
        const options = nodeReferenceOptions(of, catalog, each.id);
        for (const type of TYPES) expect([each.id, type, options(type).map((option) => option.value)]).toEqual([each.id, type, walkedOptions(of, each.id, type)]);
        expect([each.id, valueNodeConsumers(of, each.id)]).toEqual([each.id, walkedConsumers(of, each.id)]);
      }
    }
  });

  it("answers the same options while the graph keeps its shape, and new ones when it does not", () => {
    const options = nodeReferenceOptions(graph, catalog, "pic");
    expect(nodeReferenceOptions(withArguments("words", { value: "typed" }), catalog, "pic")).toBe(options);
    expect(nodeReferenceOptions(withArguments("pic", { prompt: { $ref: "nodes.words.outputs.text" } }), catalog, "pic")).not.toBe(options);
    expect(nodeReferenceOptions(graph, catalog, "pic")("string")).toEqual([{ value: "nodes.words.outputs.text", label: "words / text" }]);
    expect(nodeReferenceOptions(graph, [], "pic")("string")).toEqual([]);
  });
});

import { describe, expect, it } from "vitest";
import { EditRefusal } from "../errors";
import type { JsonValue } from "../json";
import type { InputValues } from "../documents";
import {
  addGraphInput,
  addGraphOutput,
  deleteGraphOutput,
  droppedFilePosition,
  makeRoomForInputs,
  removeGraphInputs,
  removeOutputsFrom,
  renameGraphInput,
  renameGraphOutput,
  withInputDefinition,
  withInputValue,
  withOutputSource,
  withoutOutput,
} from "./io";
import { frozen, graphOf, node, ref, sidecarOf } from "../../testing/editing-fixtures";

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
    expect(() => renameGraphInput(graph, values, from, to)).toThrow(new EditRefusal(message));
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
    expect(() => renameGraphOutput(graph, sidecar, from, to)).toThrow(new EditRefusal(message));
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

describe("the inspector's and the forms' edits", () => {
  it.each<[string, InputValues, string, JsonValue | undefined, string[], InputValues]>([
    ["a changed value keeps its place", { prompt: "a", other: 1 }, "prompt", "b", ["prompt", "other"], { prompt: "b", other: 1 }],
    ["a new value comes last", { prompt: "a" }, "seed", 7, ["prompt", "seed"], { prompt: "a", seed: 7 }],
    ["no value removes the input's", { prompt: "a", other: 1 }, "prompt", undefined, ["other"], { other: 1 }],
    ["null is a value", { prompt: "a", other: 1 }, "prompt", null, ["prompt", "other"], { prompt: null, other: 1 }],
  ])("%s", (_, values, name, value, keys, expected) => {
    const next = withInputValue(frozen(values), name, value);
    expect(Object.keys(next)).toEqual(keys);
    expect(next).toEqual(expected);
  });

  it("gives the document's text back when a value is set back", () => {
    const values = frozen({ prompt: "a", other: 1 });
    const reverted = withInputValue(withInputValue(values, "prompt", "b"), "prompt", "a");
    expect(JSON.stringify(reverted)).toBe(JSON.stringify(values));
  });

  it.each<[string, JsonValue | undefined]>([
    ["the value it has", "a"],
    ["no value for an input without one", undefined],
  ])("gives back the very values for %s", (_, value) => {
    const values = frozen({ prompt: "a" });
    expect(withInputValue(values, value === undefined ? "other" : "prompt", value)).toBe(values);
  });

  it("changes one member of a definition where it stands", () => {
    const graph = graphOf([], { inputs: { seed: { type: "string", required: true, description: "d" } } });
    const retyped = withInputDefinition(graph, "seed", { type: "integer" });
    expect(retyped.inputs.seed).toEqual({ type: "integer", required: true, description: "d" });
    expect(Object.keys(retyped.inputs.seed!)).toEqual(["type", "required", "description"]);
    expect(withInputDefinition(graph, "seed", { required: false }).inputs.seed!.required).toBe(false);
    expect(withInputDefinition(graph, "seed", { required: true })).toBe(graph);
    expect(withInputDefinition(graph, "missing", { required: false })).toBe(graph);
  });

  it("points an output at another source and removes one", () => {
    const graph = graphOf([], { outputs: { image: ref("nodes.resize.outputs.image"), text: ref("nodes.words.outputs.text") } });
    const pointed = withOutputSource(graph, "image", "nodes.words.outputs.text");
    expect(pointed.outputs).toEqual({ image: ref("nodes.words.outputs.text"), text: ref("nodes.words.outputs.text") });
    expect(Object.keys(pointed.outputs)).toEqual(["image", "text"]);
    expect(withOutputSource(graph, "missing", "nodes.words.outputs.text")).toBe(graph);
    expect(withOutputSource(graph, "image", "nodes.resize.outputs.image")).toBe(graph);
    expect(withoutOutput(graph, "image").outputs).toEqual({ text: ref("nodes.words.outputs.text") });
    expect(withoutOutput(graph, "missing")).toBe(graph);
  });
});

describe("removal from a document", () => {
  const document = frozen({
    graph: graphOf([node("gen", { prompt: ref("inputs.prompt"), seed: 4 })], {
      inputs: { prompt: { type: "string" }, seed: { type: "integer" } },
      outputs: { image: ref("nodes.gen.outputs.image") },
    }),
    inputs: { prompt: "a", seed: 4 },
    sidecar: sidecarOf({ gen: { x: 0, y: 0 } }, { inputs: { prompt: { x: 0, y: 0 } }, outputs: { image: { x: 400, y: 0 } } }),
  });

  it("takes an input with its value, its card and every argument using it", () => {
    const removed = removeGraphInputs(document, ["prompt"]);
    expect(Object.keys(removed.graph.inputs)).toEqual(["seed"]);
    expect(removed.inputs).toEqual({ seed: 4 });
    expect(removed.sidecar.inputs).toEqual({});
    expect(removed.graph.nodes[0]!.arguments).toEqual({ seed: 4 });
    expect(removed.graph.outputs).toBe(document.graph.outputs);
  });

  it("takes an output with its card", () => {
    const removed = removeOutputsFrom(document, ["image"]);
    expect(removed.graph.outputs).toEqual({});
    expect(removed.sidecar.outputs).toEqual({});
  });

  it.each([
    ["inputs", () => removeGraphInputs(document, ["missing"])],
    ["outputs", () => removeOutputsFrom(document, ["missing"])],
    ["no inputs", () => removeGraphInputs(document, [])],
  ])("gives back the very document when the %s named are not there", (_, remove) => {
    expect(remove()).toBe(document);
  });
});

describe("room for the input column", () => {
  it("moves every card right so the leftmost node starts at x 320", () => {
    const sidecar = sidecarOf(
      { a: { x: 100, y: 5 }, b: { x: 400, y: 5 } },
      {
        outputs: { out: { x: 800, y: 0 } },
        notes: { note: { x: 0, y: 0, width: 220, height: 120, text: "" } },
        promotions: { a: { consumer_id: "b", argument_name: "x", consumer_position: { x: 50, y: 1 } } },
      },
    );
    const roomy = makeRoomForInputs(sidecar);
    expect(roomy.nodes).toEqual({ a: { x: 320, y: 5 }, b: { x: 620, y: 5 } });
    expect(roomy.outputs).toEqual({ out: { x: 1020, y: 0 } });
    expect(roomy.notes!.note!.x).toBe(220);
    expect(roomy.promotions!.a!.consumer_position).toEqual({ x: 270, y: 1 });
  });

  it.each([
    ["nodes already right of the column", sidecarOf({ a: { x: 320, y: 0 } })],
    ["no nodes", sidecarOf({})],
  ])("leaves the very sidecar with %s", (_, sidecar) => {
    expect(makeRoomForInputs(sidecar)).toBe(sidecar);
  });
});

describe("droppedFilePosition", () => {
  it("places four files at the point, 256 and 512 to its right and 164 below, rounded", () => {
    const drop = { x: 100.4, y: 200.6 };
    expect([0, 1, 2, 3].map((index) => droppedFilePosition(drop, index))).toEqual([
      { x: 100, y: 201 },
      { x: 356, y: 201 },
      { x: 612, y: 201 },
      { x: 100, y: 365 },
    ]);
  });
});


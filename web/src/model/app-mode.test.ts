import { describe, expect, it } from "vitest";
import {
  appFields,
  appTagline,
  appTitle,
  buildVariationInputs,
  defaultVariationField,
  moveAppField,
  outputResults,
  resolveOutputs,
  runRequestsProblem,
  seedSweep,
  variationCandidates,
  variationCount,
  variationValues,
  withAppFieldSetting,
  type VariationCandidate,
} from "./app-mode";
import type { EditorAppConfig, GraphInputDefinition, WorkflowGraph } from "./documents";
import { createGraph, createSidecar } from "./graph";
import type { NodeRunPreview } from "./runs/node-preview";

const graphWith = (inputs: Record<string, GraphInputDefinition>, extra: Partial<WorkflowGraph> = {}): WorkflowGraph => ({
  ...createGraph(),
  inputs,
  ...extra,
});
const sidecarWith = (app: EditorAppConfig) => ({ ...createSidecar(), app });
const text: GraphInputDefinition = { type: "string" };

describe("app title and tagline", () => {
  it.each([
    ["the graph's name", "Portraits", undefined, "Portraits"],
    ["the default for an untitled graph", "Untitled workflow", undefined, "Your app"],
    ["the default for a nameless graph", "", undefined, "Your app"],
    ["a trimmed app title", "Portraits", "  Studio  ", "Studio"],
    ["the graph's name over a title of spaces", "Portraits", "   ", "Portraits"],
  ])("%s", (_case, name, title, expected) => {
    expect(appTitle({ ...createGraph(), name }, sidecarWith(title === undefined ? {} : { title }))).toBe(expected);
  });

  it("trims the tagline, empty without one", () => {
    expect(appTagline(sidecarWith({ tagline: "  Fast portraits " }))).toBe("Fast portraits");
    expect(appTagline(createSidecar())).toBe("");
  });
});

describe("app fields", () => {
  const abc = graphWith({ a: text, b: text, c: { type: "integer", required: true } });
  const names = (app: EditorAppConfig) => appFields(abc, sidecarWith(app)).map((field) => field.name);

  it.each([
    ["graph order without settings", {}, ["a", "b", "c"]],
    ["explicit orders interleaved with positions, ties kept in graph order", { fields: { c: { order: 0 }, a: { order: 1 } } }, ["c", "a", "b"]],
    ["hidden fields left out", { fields: { b: { hidden: true } } }, ["a", "c"]],
  ])("%s", (_case, app, expected) => {
    expect(names(app)).toEqual(expected);
  });

  it("labels by the trimmed setting, else the friendly name, and marks locks", () => {
    const fields = appFields(graphWith({ image_seed: text, prompt: text }), sidecarWith({ fields: { prompt: { label: " Idea ", locked: true }, image_seed: { label: "  " } } }));
    expect(fields.map(({ label, locked }) => [label, locked])).toEqual([
      ["Image seed", false],
      ["Idea", true],
    ]);
  });

  it("merges a changed setting into the existing one", () => {
    const sidecar = withAppFieldSetting(sidecarWith({ title: "T", fields: { a: { label: "A", order: 2 } } }), "a", { hidden: true });
    expect(sidecar.app).toEqual({ title: "T", fields: { a: { label: "A", order: 2, hidden: true } } });
  });

  it.each([
    ["the last field earlier", "c", -1, ["a", "c", "b"]],
    ["the first field later", "a", 1, ["b", "a", "c"]],
    ["the first field earlier: nothing", "a", -1, null],
    ["the last field later: nothing", "c", 1, null],
    ["a hidden field: nothing", "h", 1, null],
  ] as const)("moves %s", (_case, name, direction, expected) => {
    const graph = graphWith({ ...abc.inputs, h: text });
    const sidecar = sidecarWith({ fields: { h: { hidden: true, label: "H" } } });
    const moved = moveAppField(graph, sidecar, name, direction);
    if (expected === null) return expect(moved).toBeNull();
    expect(appFields(graph, moved!).map((field) => field.name)).toEqual(expected);
    // Every form field gets its index; the hidden one keeps its setting untouched.
    expect(moved!.app!.fields!.h).toEqual({ hidden: true, label: "H" });
    expect(expected.map((field) => moved!.app!.fields![field]!.order)).toEqual([0, 1, 2]);
  });
});

describe("outputs and results", () => {
  const graph = graphWith(
    {},
    {
      outputs: {
        picture: { $ref: "nodes.gen.outputs.image" },
        caption: { $ref: "nodes.words.outputs.text" },
        echo: { $ref: "inputs.prompt" },
        lost: { $ref: "nodes.gone.outputs.text" },
      },
    },
  );
  const preview = (items: NodeRunPreview["items"]): NodeRunPreview => ({ runId: "r1", state: "finished", items });

  it("resolves node outputs and skips other references", () => {
    expect(resolveOutputs(graph).map((output) => [output.name, output.nodeId, output.outputName])).toEqual([
      ["picture", "gen", "image"],
      ["caption", "words", "text"],
      ["lost", "gone", "text"],
    ]);
  });

  it("takes the item of the output's name, else the preview's first item, else none", () => {
    const previews = new Map([
      ["gen", preview([{ outputName: "Preview" }, { outputName: "image", value: "png" }])],
      ["words", preview([{ outputName: "other", value: "hi" }])],
    ]);
    expect(outputResults(graph, previews).map((result) => result.item?.value)).toEqual(["png", "hi", undefined]);
    expect(outputResults(graph, null).every((result) => result.item === undefined)).toBe(true);
  });
});

describe("variation candidates", () => {
  const graph = graphWith({
    steps: { type: "integer" },
    style: { type: "enum", values: ["x", "y", "z"] },
    lone: { type: "enum", values: ["x"] },
    image_seed: { type: "integer" },
    seedling: { type: "integer" },
    SEED: { type: "number" },
    prompt: text,
  });

  it("finds seeds, choices with more than one value and numbers", () => {
    expect(variationCandidates(graph).map(({ name, kind }) => [name, kind])).toEqual([
      ["steps", "number"],
      ["style", "choice"],
      ["image_seed", "seed"],
      ["seedling", "number"],
      ["SEED", "number"],
    ]);
  });

  it("defaults to the first seed, else the first candidate, else none", () => {
    expect(defaultVariationField(graph)?.name).toBe("image_seed");
    expect(defaultVariationField(graphWith({ a: { type: "number" }, b: { type: "integer" } }))?.name).toBe("a");
    expect(defaultVariationField(graphWith({ a: text }))).toBeUndefined();
  });
});

describe("variation values", () => {
  const candidate = (name: string, kind: VariationCandidate["kind"]): VariationCandidate => ({ name, label: name, kind });
  const values = (definition: GraphInputDefinition, count: number, base: Record<string, number> = {}, kind: VariationCandidate["kind"] = "number") =>
    variationValues(graphWith({ v: definition }), base, candidate("v", kind), count).map((variation) => variation.value);

  it.each([
    ["an integer from 1 to 4 swept 6 times", { type: "integer", minimum: 1, maximum: 4 }, 6, {}, [1, 2, 2, 3, 3, 4]],
    ["a number from 0 to twice its value", { type: "number", minimum: 0 }, 6, { v: 5 }, [0, 2, 4, 6, 8, 10]],
    ["a number from 0 to min + n without a value", { type: "number" }, 3, {}, [0, 1.5, 3]],
    ["a number to two decimals", { type: "number", minimum: 0, maximum: 1 }, 4, {}, [0, 0.33, 0.67, 1]],
    ["a count of 1 as 2", { type: "integer", minimum: 0, maximum: 10 }, 1, {}, [0, 10]],
  ] as const)("%s", (_case, definition, count, base, expected) => {
    expect(values(definition, count, base)).toEqual(expected);
  });

  it.each([
    [30, 24],
    [1, 2],
    [0, 2],
    [Number.NaN, 2],
    [7.9, 7],
    [Number.POSITIVE_INFINITY, 24],
  ])("a count of %s runs %s", (count, expected) => {
    expect(variationCount(count)).toBe(expected);
    expect(values({ type: "number" }, count)).toHaveLength(expected);
  });

  it("takes the first declared choices, fewer when fewer are declared", () => {
    expect(values({ type: "enum", values: ["x", "y", "z"] }, 6, {}, "choice")).toEqual(["x", "y", "z"]);
    expect(values({ type: "enum", values: ["a", "b", "c", "d"] }, 2, {}, "choice")).toEqual(["a", "b"]);
  });

  it("labels numbers by their text and seeds as seeds", () => {
    const numbers = variationValues(graphWith({ v: { type: "integer", minimum: 1, maximum: 2 } }), {}, candidate("v", "number"), 2);
    expect(numbers.map((variation) => variation.label)).toEqual(["1", "2"]);
    const draws = [0.1, 0.2];
    const seeds = variationValues(graphWith({ v: { type: "integer" } }), {}, candidate("v", "seed"), 2, () => draws.shift()!);
    expect(seeds).toEqual([
      { label: "seed 100000000", value: 100000000 },
      { label: "seed 200000000", value: 200000000 },
    ]);
  });

  it("draws distinct seeds, giving up after 20 draws per seed", () => {
    const sequence = [0.5, 0.5, 0.25, 0.5, 0.75];
    expect(seedSweep(3, () => sequence.shift() ?? 0.5)).toEqual([500000000, 250000000, 750000000]);
    let draws = 0;
    expect(seedSweep(2, () => (draws++, 0.5))).toEqual([500000000]);
    expect(draws).toBe(40);
  });

  it("builds one input set per variation over the base inputs", () => {
    const base = { prompt: "cat", seed: 1 };
    expect(buildVariationInputs(base, "seed", [{ label: "a", value: 5 }, { label: "b", value: 6 }])).toEqual([
      { prompt: "cat", seed: 5 },
      { prompt: "cat", seed: 6 },
    ]);
    expect(base).toEqual({ prompt: "cat", seed: 1 });
  });
});

describe("run requests of a sweep", () => {
  const graph = createGraph();
  it.each([
    ["accepted", [{ graph, inputs: { a: 1 }, executor: "local" }], null],
    ["nothing to run", [], "There is nothing to run."],
    ["an empty target", [{ graph, inputs: {}, executor: "local" }, { graph, inputs: {}, executor: "" }], "b: executor must be a non-empty string"],
    ["inputs that are no object", [{ graph, inputs: null as never, executor: "local" }], "a: inputs must be an object"],
    ["a value JSON cannot carry", [{ graph, inputs: { v: Number.NaN }, executor: "local" }], "a: inputs.v is not a finite number"],
    ["a nested value JSON would drop", [{ graph, inputs: { v: [1, undefined as never] }, executor: "local" }], "a: inputs.v[1] has no JSON value"],
  ])("%s", (_case, requests, expected) => {
    expect(runRequestsProblem(requests, ["a", "b"])).toBe(expected);
  });
});

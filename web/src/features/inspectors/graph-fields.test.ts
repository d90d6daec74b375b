import { describe, expect, it } from "vitest";
import type { GraphInputDefinition } from "../../model/documents";
import { fieldChoices } from "../../model/field-choices";
import type { FieldType } from "../../model/json";
import { constantEditorKind } from "./editors";
import {
  drawnRows,
  frameSize,
  graphOutline,
  graphSummary,
  inputTypeChoices,
  inputValueField,
  outputSourceOptions,
  shownInputValue,
  parallelNodes,
  shownParallelNodes,
} from "./graph-fields";
import { catalog, graphOf, node } from "../../testing/inspector-fixtures";

describe("graph inputs", () => {
  it.each<[FieldType, FieldType[]]>([
    ["string", ["string", "integer", "number", "boolean", "enum", "asset", "asset_directory"]],
    ["json", ["json", "string", "integer", "number", "boolean", "enum", "asset", "asset_directory"]],
    ["asset_array", ["asset_array", "string", "integer", "number", "boolean", "enum", "asset", "asset_directory"]],
  ])("a %s input offers the types %j", (type, choices) => {
    expect(inputTypeChoices(type)).toEqual(choices);
  });

  it.each<[string, GraphInputDefinition, string]>([
    ["a text input without multiline", { type: "string" }, "long-text"],
    ["a text input declared single-line", { type: "string", multiline: false }, "text"],
    ["an integer input from 1 to 4", { type: "integer", minimum: 1, maximum: 4 }, "choice"],
    ["an asset input", { type: "asset" }, "text"],
  ])("%s is edited with the %s editor", (_, definition, kind) => {
    expect(constantEditorKind(inputValueField("value", definition))).toBe(kind);
  });

  it("offers 1 to 4 for an integer input from 1 to 4", () => {
    expect(fieldChoices(inputValueField("count", { type: "integer", minimum: 1, maximum: 4 }))).toEqual([1, 2, 3, 4]);
  });

  it("shows the document's value, else the declared default", () => {
    const definition: GraphInputDefinition = { type: "string", default: "fallback" };
    expect(shownInputValue({ prompt: "mine" }, "prompt", definition)).toBe("mine");
    expect(shownInputValue({}, "prompt", definition)).toBe("fallback");
    expect(shownInputValue({ prompt: null }, "prompt", definition)).toBeNull();
  });
});

describe("graph outputs", () => {
  const graph = graphOf([node("resize", "image.resize"), node("mystery", "unknown.kind"), node("words", "text.value")], {
    outputs: { image: { $ref: "nodes.resize.outputs.image" } },
  });

  it("offers every catalog output of every node, of any type", () => {
    expect(outputSourceOptions(graph, catalog)).toEqual([
      { value: "nodes.resize.outputs.image", label: "resize / image" },
      { value: "nodes.resize.outputs.width", label: "resize / width" },
      { value: "nodes.words.outputs.text", label: "words / text" },
    ]);
  });
});

describe("frame sizes", () => {
  it.each<[string, number | undefined]>([
    ["300", 300],
    ["50", 50],
    ["12.5", 12.5],
    ["", undefined],
  ])("a typed size %j is stored as %j", (text, size) => {
    expect(frameSize(text)).toBe(size);
  });
});

describe("the graph", () => {
  it("shows one parallel node when unset and reads a typed count, none for an empty box", () => {
    expect(shownParallelNodes(graphOf([], { execution: undefined }))).toBe(1);
    expect(shownParallelNodes(graphOf([], { execution: { max_parallel_nodes: 3 } }))).toBe(3);
    expect(["4", "", " "].map(parallelNodes)).toEqual([4, undefined, undefined]);
  });

  it("counts only arguments that are whole references to node outputs as connections", () => {
    const graph = graphOf(
      [
        node("a", "text.value", { value: "x" }),
        node("b", "text.value", { value: { $ref: "nodes.a.outputs.text" }, other: { $ref: "inputs.p" } }),
        node("c", "text.value", { list: [{ $ref: "nodes.a.outputs.text" }], value: { $ref: "nodes.a.outputs.text", note: 1 } }),
      ],
      { inputs: { p: { type: "string" } }, outputs: { out: { $ref: "nodes.b.outputs.text" } } },
    );
    expect(graphSummary(graph)).toEqual({ nodes: "3 nodes", connections: "1 connection", inputs: "1 inputs", outputs: "1 outputs" });
    expect(graphSummary(graphOf([node("a", "text.value")]))).toEqual({ nodes: "1 node", connections: "0 connections", inputs: "0 inputs", outputs: "0 outputs" });
  });

  it("outlines the nodes by position, title or kind, and id", () => {
    const nodes = Array.from({ length: 10 }, (_, i) => node(`n${i}`, i === 9 ? "unknown.kind" : "text.value"));
    const outline = graphOutline(graphOf(nodes).nodes, catalog);
    expect(outline[0]).toEqual({ id: "n0", position: "01", title: "Text" });
    expect(outline[9]).toEqual({ id: "n9", position: "10", title: "unknown.kind" });
  });

  it("titles each node by its own kind and provider, however many share them", () => {
    const outline = graphOutline(
      [node("a", "text.value"), node("b", "text.value", {}, { provider: "elsewhere" }), node("c", "text.value"), node("d", "integer.value")],
      catalog,
    );
    expect(outline.map((row) => row.title)).toEqual(["Text", "text.value", "Text", "Integer"]);
  });

  // Rows 30 px apart; the view given from the list's top.
  it.each<[string, number, number, number, number, { first: number; last: number }]>([
    ["before the rows are measured", 5000, 0, 0, 600, { first: 0, last: 200 }],
    ["a short list before it is measured", 40, 0, 0, 600, { first: 0, last: 40 }],
    ["a short list, all in view", 40, 30, 0, 600, { first: 0, last: 40 }],
    ["the list below the view's top", 5000, 30, -200, 400, { first: 0, last: 150 }],
    ["scrolled into the list", 5000, 30, 14800, 15400, { first: 350, last: 650 }],
    ["a little further, in the same blocks", 5000, 30, 14900, 15500, { first: 350, last: 650 }],
    ["at the list's end", 5000, 30, 149400, 150000, { first: 4850, last: 5000 }],
    ["past the list's end", 5000, 30, 300000, 300600, { first: 5000, last: 5000 }],
  ])("draws the rows near the view: %s", (_, count, pitch, start, end, rows) => {
    expect(drawnRows(count, pitch, start, end)).toEqual(rows);
  });
});

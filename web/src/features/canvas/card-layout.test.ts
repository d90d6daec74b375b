import { describe, expect, it } from "vitest";
import type { CatalogEntry } from "../../model/catalog";
import { argumentPathHandle } from "../../model/graph";
import { CARD, graphInputCardLayout, inlinePromptField, materialField, workflowCardLayout } from "./card-layout";
import { entry, node } from "../../testing/canvas-fixtures";

const material = (kind: string, inputs: CatalogEntry["inputs"], primary = inputs[0]!.name): CatalogEntry => ({
  kind,
  title: kind,
  inputs,
  outputs: [],
  presentation: { style: "material", primary_argument: primary },
});

describe("workflowCardLayout", () => {
  it("puts each port's handle at the middle of its row and the ordering handles on the edges", () => {
    const layout = workflowCardLayout(node("c", "collage", { frames: ["a", "b"] }), entry("collage"), "pro");
    const firstRow = CARD.strip + CARD.header + CARD.badge + CARD.portsPadding + CARD.portHeading;
    expect(layout.firstRow).toBe(firstRow);
    const at = (id: string) => layout.handles.find((handle) => handle.id === id)!;
    expect([at("images").x, at("images").y]).toEqual([-5, firstRow + 7]);
    expect(at(argumentPathHandle(["frames", "1"])).y).toBe(firstRow + 3 * CARD.portRow + 7);
    expect(at("options").y).toBe(firstRow + 4 * CARD.portRow + 7);
    expect([at("caption").x, at("caption").y, at("caption").type]).toEqual([328 - 5, firstRow + CARD.portRow + 7, "source"]);
    // images, frames and its two elements, options and its a and b, strict and its a.
    expect(layout.rows).toBe(9);
    expect(layout.height).toBe(firstRow + 9 * CARD.portRow + CARD.portsPadding + CARD.footer + CARD.bottom);
    expect([at("__order-in").x, at("__order-in").y]).toEqual([(328 - 16) / 2, -3]);
    expect(at("__order-out").y).toBe(layout.height - 3);
  });

  it("is compact in Easy mode and shows the network badge there only when required", () => {
    const easy = workflowCardLayout(node("t", "text.value"), entry("text.value"), "easy");
    expect([easy.width, easy.badge, easy.chips]).toEqual([300, false, []]);
    expect(easy.height).toBe(CARD.strip + CARD.easyHeader + CARD.portsPadding + CARD.portRow + CARD.portsPadding + CARD.bottom);
    const generate = workflowCardLayout(node("g", "image.generate"), entry("image.generate"), "easy");
    expect([generate.badge, generate.creative]).toEqual([true, true]);
  });

  it("has no ports, one empty row and no editors without a catalog entry", () => {
    const layout = workflowCardLayout(node("x", "mystery"), undefined, "pro");
    expect([layout.inputs, layout.outputs, layout.prompt, layout.material, layout.rows]).toEqual([[], [], undefined, undefined, 1]);
    expect(layout.handles.map((handle) => handle.id)).toEqual(["__order-in", "__order-out"]);
  });

  it("drops the inline prompt's argument from the two chips", () => {
    const layout = workflowCardLayout(node("g", "image.generate", { prompt: "a cat", steps: 20, count: 2 }), entry("image.generate"), "pro");
    expect(layout.prompt?.name).toBe("prompt");
    expect(layout.chips.map((chip) => chip.name)).toEqual(["count"]);
  });
});

describe("inline editors", () => {
  it("edits the prompt unless its value is something other than text", () => {
    expect(inlinePromptField(node("g", "image.generate", { prompt: "x" }), entry("image.generate"))?.name).toBe("prompt");
    expect(inlinePromptField(node("g", "image.generate"), entry("image.generate"))?.name).toBe("prompt");
    expect(inlinePromptField(node("g", "image.generate", { prompt: { $ref: "inputs.p" } }), entry("image.generate"))).toBeUndefined();
    const secret = { ...entry("image.generate"), inputs: [{ name: "prompt", type: "string" as const, secret: true }] };
    expect(inlinePromptField(node("g", "image.generate"), secret)).toBeUndefined();
  });

  it.each([
    ["choice.value", material("choice.value", [{ name: "selected", type: "string" }]), { options: ["a", "b", "a", 3, { $ref: "x" }] }, { kind: "choice-value", options: ["a", "b"] }],
    ["a field with choices", material("k", [{ name: "mode", type: "enum", values: ["x", "y"] }]), {}, { kind: "field-choice", choices: ["x", "y"] }],
    ["an integer range", material("k", [{ name: "n", type: "integer", minimum: 1, maximum: 3 }]), {}, { kind: "field-choice", choices: [1, 2, 3] }],
    ["a boolean", material("k", [{ name: "on", type: "boolean" }]), {}, { kind: "boolean" }],
    ["a number", material("k", [{ name: "n", type: "number" }]), {}, { kind: "number" }],
    ["multiline text", material("k", [{ name: "s", type: "string", multiline: true }]), {}, { kind: "text-area" }],
    ["a template's text", material("text.template", [{ name: "s", type: "string" }]), {}, { kind: "text-area" }],
    ["other text", material("k", [{ name: "s", type: "string" }]), {}, { kind: "text" }],
    ["media", material("k", [{ name: "m", type: "asset_array" }]), {}, { kind: "asset" }],
    ["a join's list", material("text.join", [{ name: "parts", type: "json" }]), { parts: ["a", "b", "c"] }, { kind: "join", count: 3 }],
    ["a join without a list", material("text.join", [{ name: "parts", type: "json" }]), {}, { kind: "json" }],
    ["structured data", material("k", [{ name: "j", type: "json" }]), {}, { kind: "json" }],
  ] as const)("%s", (_case, catalogEntry, args, editor) => {
    expect(materialField(node("m", catalogEntry.kind, args as never), catalogEntry as CatalogEntry)?.editor).toEqual(editor);
  });

  it("edits nothing when the primary argument names no input", () => {
    expect(materialField(node("m", "k"), material("k", [{ name: "a", type: "string" }], "b"))).toBeUndefined();
  });
});

describe("graphInputCardLayout", () => {
  it("makes room for a preview only for an asset path", () => {
    const media = graphInputCardLayout({ type: "asset" }, "assets/a.png", "pro");
    const text = graphInputCardLayout({ type: "asset" }, { $ref: "x" } as never, "pro");
    expect([media.width, media.height > text.height]).toEqual([264, true]);
    expect(graphInputCardLayout({ type: "string" }, "x", "easy").width).toBe(270);
    expect(media.handles[0]).toMatchObject({ id: "__graph-input", type: "source", x: 264 - 5 });
  });
});

import { describe, expect, it } from "vitest";
import type { CatalogEntry } from "../../model/catalog";
import type { WorkflowNode } from "../../model/documents";
import type { JsonValue } from "../../model/json";
import { argumentPathHandle } from "../../model/graph";
import { CARD, graphInputCardLayout, inlinePromptField, materialField, modelRow, workflowCardLayout, type CardModels, type CardShows } from "./card-layout";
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

describe("modelRow", () => {
  const models = (installed: string[], extra: Partial<CardModels> = {}): CardModels => ({ installed, canInstall: true, canRace: true, ...extra });
  const eight = ["image-1", "image-2", "image-3", "image-4", "image-5", "image-6", "image-7", "image-8"];
  it.each([
    ["an image node is offered image models, its own first", "image.portrait", "image-a", models(["video-x", "image-b", "image-a"]), { current: "image-a", candidates: ["image-a", "image-b"], missing: false, install: false, race: ["image-a", "image-b"] }],
    ["a model the target lacks is missing, with Install", "image.portrait", "image-z", models(["image-b"]), { current: "image-z", candidates: ["image-z", "image-b"], missing: true, install: true, race: ["image-z", "image-b"] }],
    ["no Install where installs are impossible", "image.portrait", "image-z", models(["image-b"], { canInstall: false }), { current: "image-z", candidates: ["image-z", "image-b"], missing: true, install: false, race: ["image-z", "image-b"] }],
    ["a target without installed models marks nothing missing", "image.portrait", "image-z", models([]), { current: "image-z", candidates: ["image-z"], missing: false, install: false, race: [] }],
    ["without a model the default stands and no Install shows", "image.portrait", undefined, models(["image-b"]), { current: undefined, candidates: ["image-b"], missing: false, install: false, race: [] }],
    ["a reference is no model of its own", "image.portrait", { $ref: "inputs.m" }, models(["image-b", "image-c"]), { current: undefined, candidates: ["image-b", "image-c"], missing: false, install: false, race: ["image-b", "image-c"] }],
    ["eight candidates race the first six", "image.portrait", undefined, models(eight), { current: undefined, candidates: eight, missing: false, install: false, race: eight.slice(0, 6) }],
    ["no comparison without a race", "image.portrait", undefined, models(eight, { canRace: false }), { current: undefined, candidates: eight, missing: false, install: false, race: [] }],
    ["other categories are offered every model", "text.summarize", undefined, models(["video-x", "image-b"]), { current: undefined, candidates: ["video-x", "image-b"], missing: false, install: false, race: ["video-x", "image-b"] }],
    ["no row without a candidate", "image.portrait", undefined, models(["video-x"]), undefined],
    ["no row for an entry without a model field", "image.generate", "image-a", models(["image-a"]), undefined],
  ] as const)("%s", (_case, kind, model, target, row) => {
    const args: WorkflowNode["arguments"] = model === undefined ? {} : { model: model as JsonValue };
    expect(modelRow(node("n", kind, args), entry(kind), target)).toEqual(row);
  });
});

describe("what a card shows sets its height and its ports", () => {
  const target: CardModels = { installed: ["image-a", "image-b"], canInstall: true, canRace: true };
  const shows = (extra: Partial<CardShows>): CardShows => ({ models: target, execution: false, output: false, editOpen: false, ...extra });
  const prompt = CARD.editorPadding + CARD.editorLabel + CARD.textArea;
  const top = CARD.strip + CARD.easyHeader;
  // Easy mode: a creative card, its stage always there and taller with an output; the prompt and
  // model fold under an output.
  it.each([
    ["no model row without the target's models", {}, false, { fold: undefined, prompt: true, model: false, ports: top + CARD.media + prompt }],
    ["the model row below the prompt", shows({}), false, { fold: undefined, prompt: true, model: true, ports: top + CARD.media + prompt + CARD.modelRow }],
    ["an output folds both into a closed disclosure", shows({ output: true }), false, { fold: { open: false }, prompt: false, model: false, ports: top + CARD.stageOutput + CARD.disclosure }],
    ["the open disclosure shows both", shows({ output: true, editOpen: true }), false, { fold: { open: true }, prompt: true, model: true, ports: top + CARD.stageOutput + CARD.disclosure + prompt + CARD.modelRow }],
    ["the execution badge above the stage", shows({ execution: true }), false, { fold: undefined, prompt: true, model: true, ports: top + CARD.execution + CARD.media + prompt + CARD.modelRow }],
    ["a card with nothing to fold has no disclosure", shows({ output: true }), true, { fold: undefined, prompt: false, model: false, ports: top + CARD.stageOutput }],
  ] as const)("%s", (_case, cardShows, bare, expected) => {
    const catalogEntry = bare ? { ...entry("image.portrait"), inputs: [] } : entry("image.portrait");
    const layout = workflowCardLayout(node("p", "image.portrait", { model: "image-a" }), catalogEntry, "easy", cardShows as CardShows);
    expect([layout.fold, layout.prompt !== undefined, layout.model !== undefined, layout.portsTop]).toEqual([expected.fold, expected.prompt, expected.model, expected.ports]);
    const image = layout.handles.find((handle) => handle.id === "image")!;
    expect(image.y).toBe(layout.firstRow + (CARD.portRow - 10) / 2);
    expect(layout.handles.find((handle) => handle.id === "__order-out")!.y).toBe(layout.height - 3);
  });

  // "fits": the card ends the clearance above the card below.
  it.each<[string, "easy" | "pro", string, number | undefined, number | "fits"]>([
    ["a panel with no card below takes all it may", "pro", "text.summarize", undefined, CARD.output],
    ["a panel takes the room down to the card below", "pro", "text.summarize", 400, "fits"],
    ["a panel kept lower than its least still shows its least", "pro", "text.summarize", 100, CARD.outputLeast],
    ["a panel with more room than it may take takes no more", "pro", "text.summarize", 5000, CARD.output],
    ["a media stage takes the room down to the card below", "easy", "image.portrait", 380, "fits"],
    ["a media stage is never lower than its placeholder", "easy", "image.portrait", 100, CARD.media],
  ])("%s", (_case, mode, kind, room, expected) => {
    const layout = workflowCardLayout(node("n", kind), entry(kind), mode, { execution: true, output: true, editOpen: false, room });
    const [least, most] = layout.stageOutput ? [CARD.media, CARD.stageOutput] : [CARD.outputLeast, CARD.output];
    if (expected === "fits") {
      expect(layout.height + CARD.outputClearance).toBe(room);
      expect(layout.outputArea > least && layout.outputArea < most).toBe(true);
    } else expect(layout.outputArea).toBe(expected);
    expect(layout.handles.find((handle) => handle.id === "__order-out")!.y).toBe(layout.height - 3);
  });

  it("gives a card that is not creative its output panel above the ports", () => {
    const plain = workflowCardLayout(node("s", "text.summarize"), entry("text.summarize"), "pro");
    const output = workflowCardLayout(node("s", "text.summarize"), entry("text.summarize"), "pro", { execution: false, output: true, editOpen: false });
    expect([plain.output, output.output, output.stageOutput, output.fold]).toEqual([false, true, false, undefined]);
    expect(output.portsTop - plain.portsTop).toBe(CARD.output);
    expect(output.height - plain.height).toBe(CARD.output);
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
    ["connected multiline text", material("k", [{ name: "s", type: "string", multiline: true }]), { s: { $ref: "nodes.t.outputs.text" } }, { kind: "connected" }],
    ["a connected number", material("k", [{ name: "n", type: "integer" }]), { n: { $ref: "inputs.n" } }, { kind: "connected" }],
    ["a connected field with choices", material("k", [{ name: "mode", type: "enum", values: ["x", "y"] }]), { mode: { $ref: "inputs.m" } }, { kind: "connected" }],
    ["a connected choice", material("choice.value", [{ name: "selected", type: "string" }]), { options: ["a"], selected: { $ref: "inputs.c" } }, { kind: "connected" }],
    ["media", material("k", [{ name: "m", type: "asset_array" }]), {}, { kind: "asset" }],
    ["connected media", material("k", [{ name: "m", type: "asset" }]), { m: { $ref: "inputs.photo" } }, { kind: "asset" }],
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

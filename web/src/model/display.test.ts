import { describe, expect, it } from "vitest";
import type { CatalogEntry, CatalogField } from "./catalog";
import {
  argumentSummaries,
  categoryKey,
  categoryTitle,
  describeReference,
  friendlyLabel,
  friendlyType,
  isEssentialField,
  isLongTextField,
  isSliderField,
  portTypeKey,
  splitFieldsForMode,
  summarizeValue,
  textValue,
} from "./display";
import type { FieldType, JsonValue } from "./json";

describe("names and types", () => {
  it.each([
    ["max_tokens", "Max tokens"],
    ["vae_model_id", "VAE model ID"],
    ["imageUrl", "Image URL"],
    ["id", "ID"],
    ["fps", "FPS"],
    ["model2Name", "Model2 name"],
    ["  spaced   out\tname ", "Spaced out name"],
    ["--lead__and-trail--", "Lead and trail"],
    ["HTTPServer", "Httpserver"],
    ["apiKey_CPU-gpu", "API key CPU GPU"],
    ["ÉcoleName", "École name"],
    ["élanVital", "Élan vital"],
    ["__", "__"],
    ["", ""],
    ["x", "X"],
  ])("friendlyLabel(%j) is %j", (name, label) => {
    expect(friendlyLabel(name)).toBe(label);
  });

  it.each([
    ["integer", "whole number"],
    ["asset_collection", "media collection"],
    ["tensor", "tensor"],
    ["constructor", "constructor"],
  ])("friendlyType(%s) is %s", (type, text) => {
    expect(friendlyType(type)).toBe(text);
  });

  it.each<[string | undefined, string, string]>([
    ["values", "values", "Values"],
    ["model", "model", "Models"],
    ["dataset", "dataset", "Datasets"],
    ["audio", "audio", "Audio"],
    ["Image", "other", "Other"],
    ["models", "other", "Other"],
    ["toString", "other", "Other"],
    [undefined, "other", "Other"],
  ])("category %j has the key %s and the title %s", (category, key, title) => {
    expect(categoryKey(category)).toBe(key);
    expect(categoryTitle(category)).toBe(title);
    expect(categoryTitle(categoryKey(category))).toBe(title);
  });

  it.each<[FieldType, string]>([
    ["asset", "asset"],
    ["asset_directory", "asset"],
    ["asset_array", "asset"],
    ["asset_collection", "asset"],
    ["string", "text"],
    ["enum", "text"],
    ["integer", "number"],
    ["number", "number"],
    ["boolean", "bool"],
    ["json", "data"],
  ])("portTypeKey(%s) is %s", (type, key) => {
    expect(portTypeKey(type)).toBe(key);
  });
});

describe("fields", () => {
  const field = (name: string, extra: Partial<CatalogField> = {}): CatalogField => ({ name, type: "string", ...extra });

  it.each<[string, CatalogField, boolean]>([
    ["required wins over a default and optional", field("a", { required: true, default: "x", optional: true }), true],
    ["required false", field("a", { required: false }), false],
    ["optional", field("a", { optional: true }), false],
    ["undeclared without default", field("a"), true],
    ["undeclared with a default", field("a", { default: "" }), false],
    ["undeclared with a null default", field("a", { default: null }), false],
    ["undeclared secret", field("a", { secret: true }), false],
  ])("isEssentialField: %s", (_name, value, essential) => {
    expect(isEssentialField(value)).toBe(essential);
  });

  it("splits fields by mode in their own order", () => {
    const fields = [field("a", { optional: true }), field("b"), field("c", { default: 1 }), field("d", { required: true })];
    expect(splitFieldsForMode(fields, "pro")).toEqual({ primary: fields, advanced: [] });
    const easy = splitFieldsForMode(fields, "easy");
    expect(easy.primary.map((f) => f.name)).toEqual(["b", "d"]);
    expect(easy.advanced.map((f) => f.name)).toEqual(["a", "c"]);
  });

  it.each<[string, Partial<CatalogField>, boolean]>([
    ["an integer with both bounds", { type: "integer", minimum: 0, maximum: 10 }, true],
    ["a number with both bounds", { type: "number", minimum: -1, maximum: 1 }, true],
    ["equal bounds", { type: "number", minimum: 1, maximum: 1 }, false],
    ["a maximum below the minimum", { type: "integer", minimum: 2, maximum: 1 }, false],
    ["a minimum only", { type: "integer", minimum: 0 }, false],
    ["a string with bounds", { type: "string", minimum: 0, maximum: 10 }, false],
  ])("isSliderField: %s", (_name, extra, slider) => {
    expect(isSliderField(field("n", extra))).toBe(slider);
  });

  it.each<[string, CatalogField, boolean]>([
    ["multiline", field("text", { multiline: true }), true],
    ["named prompt", field("prompt"), true],
    ["ending in _prompt", field("negative_prompt"), true],
    ["prompt inside the name", field("prompts"), false],
    ["a plain string", field("title"), false],
    ["a multiline json field", { name: "prompt", type: "json", multiline: true }, false],
  ])("isLongTextField: %s", (_name, value, long) => {
    expect(isLongTextField(value)).toBe(long);
  });
});

describe("references and values", () => {
  it.each([
    ["nodes.load.outputs.image", "load · image"],
    ["nodes.load.outputs.a.b", "load · a.b"],
    ["inputs.prompt", "input · prompt"],
    ["steps.s.outputs.x", "steps.s.outputs.x"],
    ["nodes.load.image", "nodes.load.image"],
    ["inputs.", "inputs."],
    ["", ""],
  ])("describeReference(%j) is %j", (reference, text) => {
    expect(describeReference(reference)).toBe(text);
  });

  const thirty = "abcdefghijklmnopqrstuvwxyz0123";
  it.each<[string, JsonValue | undefined, string]>([
    ["no value", undefined, "—"],
    ["a node output", { $ref: "nodes.a.outputs.text" }, "→ a · text"],
    ["a graph input", { $ref: "inputs.prompt" }, "→ input · prompt"],
    ["a reference with a further member", { $ref: "inputs.prompt", x: 1 }, "{…}"],
    ["a secret", { $secret: "openai" }, "secret · openai"],
    ["an unset secret", { $secret: "" }, "secret · unset"],
    ["null", null, "null"],
    ["true", true, "on"],
    ["false", false, "off"],
    ["a number", 2.5, "2.5"],
    ["a 30-character text", thirty, "abcdefghijklmnopqrstuvwxy…"],
    ["a 26-character text", thirty.slice(0, 26), thirty.slice(0, 26)],
    ["white space collapsed", "  a \n\t b  ", "a b"],
    ["an empty text", "", "—"],
    ["white space only", " \n ", "—"],
    ["emoji counted as characters", "😀".repeat(26), "😀".repeat(26)],
    ["emoji cut whole", "😀".repeat(27), "😀".repeat(25) + "…"],
    ["one item", [1], "1 item"],
    ["no items", [], "0 items"],
    ["three items", [1, 2, 3], "3 items"],
    ["an object", { a: 1 }, "{…}"],
  ])("summarizeValue of %s", (_name, value, text) => {
    expect(summarizeValue(value)).toBe(text);
  });

  it("cuts at a given limit", () => {
    expect(summarizeValue("abcdef", 4)).toBe("abc…");
    expect(summarizeValue("abcd", 4)).toBe("abcd");
  });

  it.each<[unknown, string | undefined, string]>([
    ["text", undefined, "text"],
    [3, undefined, "3"],
    [false, undefined, "false"],
    [null, undefined, ""],
    [{ a: 1 }, "none", "none"],
    [undefined, "?", "?"],
  ])("textValue(%j, %j) is %j", (value, fallback, text) => {
    expect(textValue(value, fallback)).toBe(text);
  });
});

describe("argumentSummaries", () => {
  const entry: CatalogEntry = {
    kind: "image.generate",
    title: "Generate",
    inputs: [
      { name: "seed", type: "integer", default: 0 },
      { name: "prompt", type: "string", required: true },
      { name: "api_key", type: "string", secret: true },
      { name: "image", type: "asset" },
      { name: "options", type: "json" },
      { name: "max_tokens", type: "integer", required: true },
      { name: "constructor", type: "string" },
    ],
    outputs: [],
  };

  it("shows constants and secrets, essential fields first, up to the maximum", () => {
    const node = {
      id: "g",
      kind: "image.generate",
      arguments: {
        seed: 7,
        prompt: "a cat",
        api_key: { $secret: "" },
        image: { $ref: "inputs.image" },
        options: { steps: 4 },
        max_tokens: 512,
      },
    };
    expect(argumentSummaries(node, entry)).toEqual([
      { name: "prompt", label: "Prompt", text: "a cat", kind: "constant" },
      { name: "max_tokens", label: "Max tokens", text: "512", kind: "constant" },
      { name: "seed", label: "Seed", text: "7", kind: "constant" },
    ]);
    expect(argumentSummaries(node, entry, 10).map((summary) => [summary.name, summary.text, summary.kind])).toEqual([
      ["prompt", "a cat", "constant"],
      ["max_tokens", "512", "constant"],
      ["seed", "7", "constant"],
      ["api_key", "secret · unset", "secret"],
    ]);
  });

  it("skips absent arguments, references, lists and objects", () => {
    const node = { id: "g", kind: "image.generate", arguments: { prompt: { $ref: "inputs.p" }, seed: [1], image: "a.png" } };
    expect(argumentSummaries(node, entry, 10).map((summary) => summary.name)).toEqual(["image"]);
  });

  it("gives nothing without a catalog entry", () => {
    expect(argumentSummaries({ id: "g", kind: "x", arguments: { prompt: "p" } }, undefined)).toEqual([]);
  });
});

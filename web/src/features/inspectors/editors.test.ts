import { describe, expect, it } from "vitest";
import type { CatalogField } from "../../model/catalog";
import { fieldChoices, numberPresets } from "../../model/field-choices";
import type { JsonValue } from "../../model/json";
import { constantEditorKind, jsonEditorValue, numberStep, parseJsonText, readNumber, sliderBounds, type ConstantEditorKind } from "./editors";
import { field } from "../../testing/inspector-fixtures";

describe("the constant editor of a field", () => {
  it.each<[string, CatalogField, ConstantEditorKind]>([
    ["an integer from 1 to 10", field("count", "integer", { minimum: 1, maximum: 10 }), "choice"],
    ["an integer from 0 to 100", field("strength", "integer", { minimum: 0, maximum: 100 }), "slider"],
    ["an integer from 1 to 20 (too many choices)", field("count", "integer", { minimum: 1, maximum: 20 }), "slider"],
    ["a number width without bounds", field("width", "number"), "presets"],
    ["an integer width with bounds", field("width", "integer", { minimum: 8, maximum: 512, step: 8 }), "slider"],
    ["steps with a minimum only", field("steps", "integer", { minimum: 10 }), "presets"],
    ["a width whose step leaves no preset", field("width", "integer", { step: 1000 }), "number"],
    ["a number with a minimum only", field("scale", "number", { minimum: 0 }), "number"],
    ["a seed", field("seed", "integer"), "number"],
    ["an enum without values", field("mode", "enum"), "choice"],
    ["an enum with values", field("mode", "enum", { values: ["a", "b"] }), "choice"],
    ["a string with values", field("tone", "string", { values: ["warm"] }), "choice"],
    ["a boolean", field("enabled", "boolean"), "switch"],
    ["a json value", field("data", "json"), "json"],
    ["a media list", field("frames", "asset_array"), "json"],
    ["a media collection", field("set", "asset_collection"), "json"],
    ["a field with a value schema", field("parts", "json", { value_schema: { type: "array" } }), "schema"],
    ["a schema beats choices", field("mode", "enum", { values: ["a"], value_schema: { type: "enum" } }), "schema"],
    ["negative_prompt", field("negative_prompt", "string"), "long-text"],
    ["prompt", field("prompt", "string"), "long-text"],
    ["a multiline string", field("notes", "string", { multiline: true }), "long-text"],
    ["a plain string", field("title", "string"), "text"],
    ["an asset", field("image", "asset", { multiline: true }), "text"],
    ["a media folder", field("folder", "asset_directory"), "text"],
  ])("%s gets the %s editor", (_, catalogField, kind) => {
    expect(constantEditorKind(catalogField)).toBe(kind);
  });

  it("gives the ten values of an integer from 1 to 10, none for an enum without values, and width's presets", () => {
    expect(fieldChoices(field("count", "integer", { minimum: 1, maximum: 10 }))).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    expect(fieldChoices(field("mode", "enum"))).toEqual([]);
    expect(numberPresets(field("width", "number"))).toEqual([256, 512, 768, 1024, 1280, 1536, 1920, 2048]);
  });
});

describe("numbers typed into boxes and sliders", () => {
  it.each<[string, CatalogField["type"], number, number]>([
    ["12", "integer", 0, 12],
    ["1.9", "integer", 0, 1],
    ["-3", "integer", 0, -3],
    ["1.5", "number", 0, 1.5],
    ["1e3", "number", 0, 1000],
    ["", "integer", 4, 4],
    ["   ", "number", 0, 0],
    ["abc", "number", 2, 2],
    ["1e999", "number", 5, 5],
  ])("%j as %s (fallback %d) reads %d", (text, type, fallback, value) => {
    expect(readNumber(text, type, fallback)).toBe(value);
  });

  it.each<[Partial<CatalogField>, number | "any"]>([
    [{ type: "integer" }, 1],
    [{ type: "number" }, "any"],
    [{ type: "number", step: 0.25 }, 0.25],
  ])("a number box of %j steps by %s", (catalogField, step) => {
    expect(numberStep(catalogField as CatalogField)).toBe(step);
  });

  it.each<[Partial<CatalogField>, ReturnType<typeof sliderBounds>]>([
    [{ type: "integer", minimum: 0, maximum: 100 }, { minimum: 0, maximum: 100, step: 1 }],
    [{ type: "number", minimum: 0, maximum: 1 }, { minimum: 0, maximum: 1, step: 0.01 }],
    [{ type: "number", minimum: 20, maximum: 20020, step: 5 }, { minimum: 20, maximum: 20020, step: 5 }],
    [{ type: "number" }, { minimum: 0, maximum: 100, step: 1 }],
  ])("a slider of %j has the bounds %j", (catalogField, bounds) => {
    expect(sliderBounds(catalogField as CatalogField)).toEqual(bounds);
  });
});

describe("the JSON text editor", () => {
  it("opens on the value, or an empty object or list", () => {
    expect(jsonEditorValue("json", undefined)).toEqual({});
    expect(jsonEditorValue("asset_array", undefined)).toEqual([]);
    expect(jsonEditorValue("asset_collection", undefined)).toEqual([]);
    expect(jsonEditorValue("json", null)).toBeNull();
  });

  it.each<[string, JsonValue | undefined]>([
    ['{"a": [1, 2]}', { a: [1, 2] }],
    ["null", null],
    ["  7 ", 7],
    ["{", undefined],
    ["", undefined],
    ["[1,]", undefined],
  ])("%j parses to %j", (text, value) => {
    expect(parseJsonText(text)).toEqual(value);
  });
});

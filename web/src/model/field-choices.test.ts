import { describe, expect, it } from "vitest";
import {
  type ChoiceField,
  type NamedChoiceField,
  choicesWithCurrent,
  fieldChoices,
  integerChoices,
  numberPresets,
  stringChoices,
} from "./field-choices";

const MAX_SAFE = Number.MAX_SAFE_INTEGER;

describe("fieldChoices", () => {
  it.each<[string, ChoiceField, (string | number)[] | undefined]>([
    ["an integer range of four", { type: "integer", minimum: 1, maximum: 4, step: 1 }, [1, 2, 3, 4]],
    ["an integer range without step", { type: "integer", minimum: -1, maximum: 1 }, [-1, 0, 1]],
    ["twenty values: free entry", { type: "integer", minimum: 1, maximum: 20 }, undefined],
    ["exactly twelve values", { type: "integer", minimum: 1, maximum: 12 }, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]],
    ["a step of five", { type: "integer", minimum: 0, maximum: 10, step: 5 }, [0, 5, 10]],
    ["a step that does not reach the maximum", { type: "integer", minimum: 0, maximum: 11, step: 5 }, [0, 5, 10]],
    ["a single value", { type: "integer", minimum: 3, maximum: 3 }, undefined],
    ["a maximum below the minimum", { type: "integer", minimum: 4, maximum: 1 }, undefined],
    ["a zero step", { type: "integer", minimum: 0, maximum: 4, step: 0 }, undefined],
    ["a negative step", { type: "integer", minimum: 0, maximum: 4, step: -1 }, undefined],
    ["a fractional step", { type: "integer", minimum: 0, maximum: 2, step: 0.5 }, undefined],
    ["a fractional bound", { type: "integer", minimum: 0.5, maximum: 3 }, undefined],
    ["an unsafe bound", { type: "integer", minimum: MAX_SAFE - 1, maximum: MAX_SAFE + 1 }, undefined],
    ["the safe extremes, one step", { type: "integer", minimum: -MAX_SAFE, maximum: MAX_SAFE, step: MAX_SAFE }, [-MAX_SAFE, 0, MAX_SAFE]],
    ["no maximum", { type: "integer", minimum: 0 }, undefined],
    ["a number field with bounds", { type: "number", minimum: 1, maximum: 4 }, undefined],
    ["an enum without values", { type: "enum" }, []],
    ["an enum with empty values", { type: "enum", values: [] }, []],
    ["an enum", { type: "enum", values: ["x", "y", "x"] }, ["x", "y"]],
    ["a string with repeated values", { type: "string", values: ["a", "b", "a"] }, ["a", "b"]],
    ["a string without values", { type: "string" }, undefined],
    ["values on a boolean", { type: "boolean", values: ["a"] }, undefined],
    ["values on an integer field are ignored", { type: "integer", values: ["a"], minimum: 1, maximum: 2 }, [1, 2]],
  ])("%s", (_name, field, expected) => {
    expect(fieldChoices(field)).toEqual(expected);
  });

  it("offers string choices only for enum and string fields", () => {
    expect(stringChoices({ type: "json", values: ["a"] })).toBeUndefined();
    expect(integerChoices({ type: "string", minimum: 1, maximum: 2 })).toBeUndefined();
  });
});

describe("choicesWithCurrent", () => {
  it.each<[string, (string | number)[], string | number | undefined, (string | number)[]]>([
    ["a value no longer offered comes first", [512, 1024], 640, [640, 512, 1024]],
    ["an offered value changes nothing", [512, 1024], 1024, [512, 1024]],
    ["no value changes nothing", ["a"], undefined, ["a"]],
    ["a number is not its text", ["1"], 1, [1, "1"]],
  ])("%s", (_name, choices, current, expected) => {
    expect(choicesWithCurrent(choices, current)).toEqual(expected);
  });
});

describe("numberPresets", () => {
  it.each<[string, NamedChoiceField, number[] | undefined]>([
    ["width within bounds on the step", { name: "width", type: "integer", minimum: 512, maximum: 1536, step: 256 }, [512, 768, 1024, 1280, 1536]],
    ["a string field named width", { name: "width", type: "string" }, undefined],
    ["a field without a row", { name: "seed", type: "integer" }, undefined],
    ["a prototype member's name", { name: "constructor", type: "integer" }, undefined],
    ["height without bounds", { name: "height", type: "number" }, [256, 512, 720, 768, 1024, 1080, 1280, 1536, 1920, 2048]],
    ["a step counted from 0 without minimum", { name: "fps", type: "integer", step: 12 }, [12, 24, 48, 60]],
    ["a non-positive step is ignored", { name: "rank", type: "integer", maximum: 16, step: 0 }, [4, 8, 16]],
    ["bounds that keep nothing", { name: "steps", type: "integer", minimum: 51 }, undefined],
    ["a maximum only", { name: "max_tokens", type: "integer", maximum: 300 }, [128, 256]],
    ["duration on a fractional step", { name: "duration", type: "number", minimum: 0, step: 2.5 }, [5, 10, 15, 30, 60]],
  ])("%s", (_name, field, expected) => {
    expect(numberPresets(field)).toEqual(expected);
  });
});

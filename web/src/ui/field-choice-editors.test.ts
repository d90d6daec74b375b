import { describe, expect, it } from "vitest";
import { chosenOption, finiteSelectModel, numberPresetModel, readNumberText } from "./field-choice-editors";

describe("finiteSelectModel", () => {
  it("puts a value that is not offered first, marked, and selects it", () => {
    const model = finiteSelectModel([1, 2, 3], 7);
    expect(model.entries.map((entry) => entry.label)).toEqual(["Use default", "7 (not available)", "1", "2", "3"]);
    expect(model.selected).toBe("1");
    expect(chosenOption(model, "")).toBeUndefined();
    expect(chosenOption(model, "3")).toBe(2);
  });

  it("keeps a number and a text that read alike apart", () => {
    const model = finiteSelectModel(["5", 5], 5);
    expect(model.entries.map((entry) => [entry.value, entry.label])).toEqual([["", "Use default"], ["1", "5"], ["2", "5"]]);
    expect(model.selected).toBe("2");
    expect(chosenOption(model, "1")).toBe("5");
    expect(chosenOption(model, "2")).toBe(5);
  });

  it.each([
    ["no choices and no value", [], undefined, ["No choices available"], true, ""],
    ["no choices but a value", [], "x", ["Use default", "x (gone)"], false, "1"],
    ["a value among the choices", ["a", "b"], "b", ["Use default", "a", "b"], false, "2"],
    ["no value", ["a"], undefined, ["Use default", "a"], false, ""],
  ] as const)("%s", (_case, choices, value, labels, disabled, selected) => {
    const model = finiteSelectModel(choices, value, undefined, "gone");
    expect(model.entries.map((entry) => entry.label)).toEqual(labels);
    expect(model.disabled).toBe(disabled);
    expect(model.selected).toBe(selected);
  });

  it("answers nothing for an entry it does not hold", () => {
    const model = finiteSelectModel(["a"], undefined);
    expect(chosenOption(model, "2")).toBeUndefined();
    expect(chosenOption(model, "x")).toBeUndefined();
  });
});

describe("readNumberText", () => {
  it.each([
    ["12", "integer", 12],
    ["12.7", "integer", 12],
    ["", "integer", undefined],
    ["x", "integer", undefined],
    ["-3", "integer", -3],
    ["2.5", "number", 2.5],
    ["", "number", 0],
    ["1e3", "number", 1000],
    ["abc", "number", undefined],
    ["Infinity", "number", undefined],
  ])("%j as %s", (text, type, expected) => {
    expect(readNumberText(text, type)).toBe(expected);
  });
});

describe("numberPresetModel", () => {
  const presets = [4, 8, 20, 30];
  it.each([
    ["a preset value", 20, false, "20", false],
    ["a number that is no preset", 25, false, "custom", true],
    ["no value", undefined, false, "", false],
    ["a text value", "20", false, "", false],
    ["custom chosen over a preset", 20, true, "custom", true],
  ])("%s", (_case, value, chosen, selected, custom) => {
    const model = numberPresetModel(presets, value, chosen);
    expect(model.selected).toBe(selected);
    expect(model.custom).toBe(custom);
  });

  it("lists Use default, the presets and Custom…", () => {
    expect(numberPresetModel([1, 2], undefined, false).entries.map((entry) => entry.label)).toEqual(["Use default", "1", "2", "Custom…"]);
  });
});

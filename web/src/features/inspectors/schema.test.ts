import { describe, expect, it } from "vitest";
import type { CatalogValueSchema } from "../../model/catalog";
import type { JsonObject } from "../../model/json";
import {
  arrayValue,
  declaredProperties,
  objectValue,
  schemaLeafField,
  schemaSource,
  undeclaredKeys,
  withAddedProperty,
  withAppendedItem,
  withItem,
  withRenamedProperty,
  withoutItem,
  withoutProperty,
} from "./schema";

const variables: CatalogValueSchema = {
  type: "object",
  properties: { name: { type: "string", title: "Name" }, size: { type: "integer", minimum: 1 } },
  required: ["size"],
  additional_properties: { type: "string" },
};

describe("object schemas", () => {
  it("adds value_1 and then value_2", () => {
    const once = withAddedProperty(variables, {});
    const twice = withAddedProperty(variables, once);
    expect(twice).toEqual({ value_1: "", value_2: "" });
  });

  it.each<[string, JsonObject, string]>([
    ["after the undeclared members", { name: "x", size: 2, colour: "red" }, "value_2"],
    ["past keys already taken", { value_2: "a" }, "value_3"],
    ["filling a gap only when counting lands on it", { value_1: "a", value_3: "b" }, "value_4"],
    ["declared members do not count", { name: "n", size: 1 }, "value_1"],
  ])("picks the next free key %s", (_, object, key) => {
    const added = withAddedProperty(variables, object);
    expect(Object.keys(added).filter((member) => !(member in object))).toEqual([key]);
  });

  it("gives an added member the default of the extra members' schema", () => {
    expect(withAddedProperty({ type: "object", additional_properties: { type: "integer", minimum: 3 } }, {})).toEqual({ value_1: 3 });
  });

  it.each<[string, string, string, string[]]>([
    ["renames in place", "value_1", "colour", ["name", "colour", "value_2"]],
    ["ignores an empty key", "value_1", "", ["name", "value_1", "value_2"]],
    ["ignores an unchanged key", "value_1", "value_1", ["name", "value_1", "value_2"]],
    ["ignores a key in use", "value_1", "value_2", ["name", "value_1", "value_2"]],
    ["ignores a missing member", "gone", "colour", ["name", "value_1", "value_2"]],
  ])("%s", (_, from, to, keys) => {
    const object = { name: "n", value_1: "a", value_2: "b" };
    const renamed = withRenamedProperty(object, from, to);
    expect(Object.keys(renamed)).toEqual(keys);
    if (to === "colour" && from === "value_1") expect(renamed.colour).toBe("a");
  });

  it("lists declared properties with their titles, marks the required ones, and finds the extra members", () => {
    expect(declaredProperties(variables).map(({ name, heading, schema }) => [name, heading, schema.title])).toEqual([
      ["name", "Name", "Name"],
      ["size", "size *", "size"],
    ]);
    expect(undeclaredKeys(variables, { size: 1, extra: "e", name: "n", more: "m" })).toEqual(["extra", "more"]);
    expect(withoutProperty({ a: 1, b: 2 }, "a")).toEqual({ b: 2 });
  });

  it("edits an empty object in place of a reference or a non-object", () => {
    expect(objectValue({ $ref: "inputs.a" })).toEqual({});
    expect(objectValue([1])).toEqual({});
    expect(objectValue({ $ref: "inputs.a", other: 1 })).toEqual({ $ref: "inputs.a", other: 1 });
    expect(schemaSource({ $ref: "inputs.a" })).toBe("reference");
    expect(schemaSource({ a: 1 })).toBe("constant");
  });
});

describe("array schemas", () => {
  it("appends the item schema's default, a text without one, and replaces or removes by position", () => {
    expect(withAppendedItem({ type: "array", items: { type: "number", minimum: 2 } }, [1])).toEqual([1, 2]);
    expect(withAppendedItem({ type: "array" }, [])).toEqual([""]);
    expect(withItem(["a", "b", "c"], 1, "B")).toEqual(["a", "B", "c"]);
    expect(withoutItem(["a", "b", "c"], 0)).toEqual(["b", "c"]);
    expect(arrayValue("x")).toEqual([]);
  });
});

describe("leaf schemas", () => {
  it("become a field named by the title, typed by the schema, with its bounds and values", () => {
    expect(schemaLeafField({ type: "integer", title: "Count", minimum: 1, maximum: 4, step: 1 })).toEqual({
      name: "Count",
      type: "integer",
      minimum: 1,
      maximum: 4,
      step: 1,
    });
    expect(schemaLeafField({ type: "enum", values: ["a"], multiline: false })).toEqual({ name: "value", type: "enum", values: ["a"], multiline: false });
    expect(schemaLeafField({ type: "object" }).type).toBe("json");
  });
});

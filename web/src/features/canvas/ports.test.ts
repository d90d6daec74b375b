import { describe, expect, it } from "vitest";
import { entry, node } from "../../testing/canvas-fixtures";
import { inputPortRows, nestedPorts } from "./ports";

const collage = entry("collage");
const fieldOf = (name: string) => collage.inputs.find((field) => field.name === name)!;

describe("nestedPorts", () => {
  it.each([
    ["declared members first, then the value's own by additional_properties", "options", { c: "x", a: "y" }, [["options", "a"], ["options", "b"], ["options", "c"]]],
    ["no port for a member the schema does not allow", "strict", { a: "y", c: "x" }, [["strict", "a"]]],
    ["one port per list element", "frames", ["x", { $ref: "inputs.p" }], [["frames", "0"], ["frames", "1"]]],
    ["none for an empty list", "frames", [], []],
    ["none for a list not yet present", "frames", undefined, []],
    ["declared members of an absent object", "options", undefined, [["options", "a"], ["options", "b"]]],
  ])("%s", (_case, name, value, paths) => {
    expect(nestedPorts(fieldOf(name), value as never).map((port) => port.path)).toEqual(paths);
  });

  it("labels list elements from one and carries the types and values", () => {
    expect(nestedPorts(fieldOf("frames"), ["x", "y"])).toEqual([
      { path: ["frames", "0"], label: "frames 1", type: "string", value: "x" },
      { path: ["frames", "1"], label: "frames 2", type: "string", value: "y" },
    ]);
    expect(nestedPorts(fieldOf("options"), { b: 2 }).map((port) => [port.label, port.type, port.value])).toEqual([
      ["a", "string", undefined],
      ["b", "number", 2],
    ]);
  });
});

describe("inputPortRows", () => {
  const generate = entry("image.generate");
  const names = (rows: ReturnType<typeof inputPortRows>) => rows.map((row) => row.field.name);

  it("shows every input in Pro and the essential, media and wired ones in Easy", () => {
    const plain = node("g", "image.generate", { prompt: "x", steps: 20 });
    expect(names(inputPortRows(plain, generate, "pro"))).toEqual(["prompt", "steps", "scale", "count", "style"]);
    expect(names(inputPortRows(plain, generate, "easy"))).toEqual(["prompt", "count"]);
    // A non-essential text argument holding a reference keeps its port; a number does not gain one.
    const wired = node("g", "image.generate", { style: { $ref: "nodes.t.outputs.text" }, scale: 2 });
    expect(names(inputPortRows(wired, generate, "easy"))).toEqual(["prompt", "count", "style"]);
    const nested = node("c", "collage", { frames: ["a", { $ref: "inputs.x" }] });
    expect(names(inputPortRows(nested, collage, "easy"))).toEqual(["images", "frames"]);
  });

  it("marks required, wired and referenced rows", () => {
    const rows = inputPortRows(node("g", "image.generate", { prompt: { $ref: "inputs.p" } }), generate, "pro");
    const row = (name: string) => rows.find((each) => each.field.name === name)!;
    expect([row("prompt").referenced, row("prompt").wired, row("prompt").required]).toEqual([true, true, false]);
    expect(row("count").required).toBe(true);
    const counted = inputPortRows(node("g", "image.generate", { count: 2 }), generate, "pro").find((each) => each.field.name === "count")!;
    expect(counted.required).toBe(false);
    const nested = inputPortRows(node("c", "collage", { frames: [{ $ref: "inputs.x" }] }), collage, "pro").find((each) => each.field.name === "frames")!;
    expect([nested.referenced, nested.wired]).toEqual([false, true]);
  });

  it("never marks a required field with a declared default", () => {
    const withDefault = { ...generate, inputs: [{ name: "count", type: "integer" as const, required: true, default: 1 }] };
    expect(inputPortRows(node("g", "image.generate"), withDefault, "pro")[0]!.required).toBe(false);
  });
});

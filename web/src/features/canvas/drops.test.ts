import { describe, expect, it } from "vitest";
import { NODE_DRAG_TYPE, PRESET_DRAG_TYPE, acceptsDrag, fileDropPoint, pageDrop } from "./drops";
import { CATALOG } from "../../testing/canvas-fixtures";

const area = { left: 272, top: 120, right: 1136, bottom: 800 };

describe("fileDropPoint", () => {
  it.each([
    ["physical pixels at scale 2", { x: 1000, y: 600 }, 2, { x: 500, y: 300, inside: true }],
    ["the area's corner, edges included", { x: 272, y: 120 }, 1, { x: 272, y: 120, inside: true }],
    ["the far edge", { x: 2272, y: 1600 }, 2, { x: 1136, y: 800, inside: true }],
    ["over the library panel", { x: 400, y: 600 }, 2, { x: 200, y: 300, inside: false }],
    ["over the inspector", { x: 1137, y: 300 }, 1, { x: 1137, y: 300, inside: false }],
    ["a scale factor that is no number", { x: 300, y: 200 }, Number.NaN, { x: 300, y: 200, inside: true }],
  ])("%s", (_case, position, scale, expected) => {
    expect(fileDropPoint({ position }, scale, area)).toEqual(expected);
  });
});

describe("page drops", () => {
  const data = (values: Record<string, string>) => [Object.keys(values), (type: string) => values[type] ?? ""] as const;

  it.each([
    ["a preset before anything else", { [PRESET_DRAG_TYPE]: "p1", [NODE_DRAG_TYPE]: "vorn.run:text.value" }, { kind: "preset", id: "p1" }],
    ["a catalog entry by its key", { [NODE_DRAG_TYPE]: "vorn.run:text.value" }, { kind: "node", entry: CATALOG[0] }],
    ["a key no entry has", { [NODE_DRAG_TYPE]: "acme:text.value" }, { kind: "none" }],
    ["files of neither type", { Files: "" }, { kind: "unsupported-files" }],
    ["anything else", { "text/plain": "x" }, { kind: "none" }],
  ])("%s", (_case, values, expected) => {
    const [types, get] = data(values);
    expect(pageDrop(types, get, CATALOG)).toEqual(expected);
  });

  it("takes library items and files over the canvas, nothing else", () => {
    expect([[NODE_DRAG_TYPE], [PRESET_DRAG_TYPE], ["Files"], ["text/plain"]].map(acceptsDrag)).toEqual([true, true, true, false]);
  });
});

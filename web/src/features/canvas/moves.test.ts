import { describe, expect, it } from "vitest";
import { snapToGrid } from "./moves";

describe("snapToGrid", () => {
  it.each([
    [{ x: 7.9, y: 8 }, { x: 0, y: 16 }],
    [{ x: 24.1, y: -7.9 }, { x: 32, y: -0 }],
    [{ x: 160, y: 48 }, { x: 160, y: 48 }],
    [{ x: -25, y: 1000.2 }, { x: -32, y: 1008 }],
  ])("%j → %j", (position, snapped) => {
    expect(snapToGrid(position)).toEqual(snapped);
  });
});

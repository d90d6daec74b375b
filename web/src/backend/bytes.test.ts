import { describe, expect, it } from "vitest";
import { decodeBytes } from "./bytes";

describe("decodeBytes", () => {
  it("takes a buffer unchanged and copies a view", () => {
    const buffer = new Uint8Array([1, 2, 3, 4]).buffer;
    expect(decodeBytes(buffer).buffer).toBe(buffer);
    const view = new DataView(buffer, 1, 2);
    const copy = decodeBytes(view);
    expect(Array.from(copy)).toEqual([2, 3]);
    expect(copy.buffer).not.toBe(buffer);
  });

  const arrays: [unknown, string | number[]][] = [
    [[0, 255, 3], [0, 255, 3]],
    [[256], "Invalid binary response: expected bytes from 0 to 255"],
    [[1.5], "Invalid binary response: expected bytes from 0 to 255"],
    [[-1], "Invalid binary response: expected bytes from 0 to 255"],
    [["a"], "Invalid binary response[0]: expected a finite number"],
    ["bytes", "Invalid binary response: expected an array"],
  ];
  it.each(arrays)("decodes %j as %j", (value, expected) => {
    if (typeof expected === "string") expect(() => decodeBytes(value)).toThrow(expected);
    else expect(Array.from(decodeBytes(value))).toEqual(expected);
  });
});

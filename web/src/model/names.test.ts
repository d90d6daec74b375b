import { describe, expect, it } from "vitest";
import { slug } from "./names";

describe("slug", () => {
  it.each([
    ["My Flow!", "my-flow"],
    ["Über Flow", "ber-flow"],
    ["", "workflow"],
    ["!!!", "workflow"],
    ["  Portrait   Batch 2 ", "portrait-batch-2"],
    ["a--b", "a-b"],
  ])("%j gives %j", (name, expected) => {
    expect(slug(name)).toBe(expected);
  });
});

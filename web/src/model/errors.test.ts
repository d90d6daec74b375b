import { describe, expect, it } from "vitest";
import { errorMessage } from "./errors";

describe("errorMessage", () => {
  it.each([
    ["a plain error text", "Runtime is unavailable", "Runtime is unavailable"],
    ["a raised error", new TypeError("Load failed"), "Load failed"],
    ["anything else", 42, "42"],
  ])("%s", (_case, error, text) => {
    expect(errorMessage(error)).toBe(text);
  });
});

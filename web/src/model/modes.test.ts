import { describe, expect, it } from "vitest";
import { OSTREL_VIEWS, coerceViewForMode, viewAvailableInMode } from "./modes";

describe("views by mode", () => {
  const proOnly = ["program", "json", "prepare"];

  it.each(OSTREL_VIEWS)("%s", (view) => {
    const inEasy = !proOnly.includes(view);
    expect(viewAvailableInMode(view, "pro")).toBe(true);
    expect(viewAvailableInMode(view, "easy")).toBe(inEasy);
    expect(coerceViewForMode(view, "pro")).toBe(view);
    expect(coerceViewForMode(view, "easy")).toBe(inEasy ? view : "canvas");
  });
});

import { describe, expect, it } from "vitest";
import { elapsedLabel, formatBytes, percentText, phaseText } from "./format";

const START = "2026-01-01T10:00:00+00:00";
const at = (seconds: number) => Date.parse(START) + seconds * 1000;

describe("elapsedLabel", () => {
  it.each([
    ["59 seconds", START, undefined, at(59.9), "59 s"],
    ["60 seconds", START, undefined, at(60), "1 min 0 s"],
    ["75 seconds to an end", START, "2026-01-01T10:01:15+00:00", at(500), "1 min 15 s"],
    ["an end before the start", START, "2026-01-01T09:59:00+00:00", at(0), "0 s"],
    ["no start", undefined, undefined, at(5), undefined],
    ["a start that does not parse", "soon", undefined, at(5), undefined],
    ["an end that does not parse", START, "later", at(5), undefined],
  ])("%s", (_, start, end, now, expected) => {
    expect(elapsedLabel(start, end, now)).toBe(expected);
  });
});

describe("sizes and progress", () => {
  it.each([
    [undefined, "Size unavailable"],
    [0, "0 B"],
    [500, "500 B"],
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [10240, "10 KB"],
    [5 * 1024 * 1024 + 300 * 1024, "5.3 MB"],
    [3 * 1024 ** 5, "3072 TB"],
  ])("%s bytes read %s", (bytes, expected) => {
    expect(formatBytes(bytes)).toBe(expected);
  });

  it("writes fractions as whole percentages and phases as words", () => {
    expect([0.25, 0.004, 0.995, 1].map(percentText)).toEqual(["25%", "0%", "100%", "100%"]);
    expect(phaseText("loading_model_weights")).toBe("loading model weights");
  });
});

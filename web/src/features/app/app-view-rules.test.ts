import { describe, expect, it } from "vitest";
import type { AppField } from "../../model/app-mode";
import type { GraphInputDefinition } from "../../model/documents";
import type { OstrelRun } from "../../model/records";
import { appRunning, fieldControl, missingBanner, sliderPosition, variationSummary } from "./app-view-rules";

const run = (id: string, state: string) => ({ id, state }) as OstrelRun;

describe("the missing-models banner", () => {
  it.each([
    ["none missing", [], null, true, null],
    [
      "one, installable, with a route",
      ["video-lite-v1"],
      { model: "video-lite-v1", target: "ssh:gpu-box" },
      true,
      {
        heading: "A model is missing from the selected executor",
        models: "video-lite-v1",
        install: { label: "Install video-lite-v1", title: "Install video-lite-v1" },
        route: { label: "Run on ssh:gpu-box", title: "Run on ssh:gpu-box, which has video-lite-v1" },
      },
    ],
    [
      "three, not installable here",
      ["a", "b", "c"],
      null,
      false,
      { heading: "3 models are missing from the selected executor", models: "a, b, c", install: null, route: null },
    ],
  ])("%s", (_case, missing, route, canInstall, expected) => {
    expect(missingBanner(missing, route, canInstall)).toEqual(expected);
  });

  it("counts the others on a several-model install", () => {
    expect(missingBanner(["a", "b", "c"], null, true)?.install).toEqual({ label: "Install a +2", title: "Install a" });
  });
});

describe("the App view's running flag and variation summary", () => {
  it.each([
    ["its run going", { selectedRun: run("a", "queued"), appRunId: "a", busy: null }, true],
    ["its run ended", { selectedRun: run("a", "finished"), appRunId: "a", busy: null }, false],
    ["another run selected", { selectedRun: run("b", "running"), appRunId: "a", busy: null }, false],
    ["a run being submitted", { selectedRun: null, appRunId: null, busy: "Submitting" }, true],
  ])("%s", (_case, state, expected) => {
    expect(appRunning(state)).toBe(expected);
  });

  it("counts finished variations and says while any goes", () => {
    const variations = [run("a", "finished"), run("b", "failed"), run("c", "assigned")].map((entry) => ({ label: entry.id, run: entry }));
    expect(variationSummary(variations, "Seed")).toBe("by Seed · 1/3 done · running");
    expect(variationSummary(variations.slice(0, 2), null)).toBe("1/2 done");
  });
});

describe("form controls", () => {
  const field = (name: string, definition: GraphInputDefinition, locked = false): AppField => ({ name, definition, label: name, locked });

  it.each([
    ["a locked field", field("a", { type: "boolean" }, true), undefined, "locked"],
    ["a boolean", field("a", { type: "boolean" }), undefined, "switch"],
    ["an integer range", field("a", { type: "integer", minimum: 1, maximum: 4 }), undefined, "choice-editor"],
    ["a few choices", field("a", { type: "enum", values: ["x", "y"] }), "x", "choice-buttons"],
    ["a text outside the choices", field("a", { type: "enum", values: ["x", "y"] }), "z", "finite-select"],
    ["many choices", field("a", { type: "enum", values: ["1", "2", "3", "4", "5"] }), undefined, "finite-select"],
    ["an enum without values", field("a", { type: "enum" }), undefined, "finite-select"],
    ["an open width", field("width", { type: "integer", minimum: 64 }), undefined, "presets"],
    ["a bounded width", field("width", { type: "integer", minimum: 64, maximum: 4096 }), undefined, "number"],
    ["a number", field("strength", { type: "number" }), undefined, "number"],
    ["a media input", field("image", { type: "asset" }), undefined, "media"],
    ["a prompt by name", field("negative_Prompt", { type: "string" }), undefined, "prompt"],
    ["a multiline text", field("notes", { type: "string", multiline: true }), undefined, "prompt"],
    ["a text", field("title", { type: "string" }), undefined, "text"],
  ])("%s", (_case, given, value, kind) => {
    expect(fieldControl(given, value).kind).toBe(kind);
  });

  it("has a slider only with both bounds, placed at the value, default, minimum or 0", () => {
    expect(fieldControl(field("s", { type: "number", minimum: 0, maximum: 1 }), undefined)).toEqual({ kind: "number", slider: true });
    expect([sliderPosition(0.5, 0.2, 0), sliderPosition(undefined, 0.2, 0), sliderPosition(undefined, undefined, 3), sliderPosition("x", undefined, undefined)]).toEqual([0.5, 0.2, 3, 0]);
  });
});

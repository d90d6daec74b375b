import { describe, expect, it } from "vitest";
import { formatBytes, installAction, pullFraction, summarizeModelPreflight } from "./model-install";
import type { JsonValue } from "./json";
import type { CommandDocument } from "./records";

const preflight = (result: JsonValue, stderr = ""): CommandDocument => ({ exit_code: 0, result, stdout: "", stderr });

describe("model preflight summary", () => {
  it("reads the model's entry, diagnostics, sizes and terms", () => {
    const summary = summarizeModelPreflight(
      "image-xl-licensed",
      preflight({
        status: "ok",
        summary: "Ready to download",
        cloud: false,
        diagnostics: [
          { severity: "warning", message: "Needs a licence" },
          { severity: "note", title: "Large download" },
          { severity: "note" },
          { severity: "info", message: "ignored" },
        ],
        result: {
          models: [
            { id: "other", selected: true },
            { id: "image-xl-licensed", supported: true, usage_terms: ["Non-commercial use", "  ", 3], estimated_download_bytes: 2048 },
          ],
          estimated_download_bytes: 1,
          estimated_required_bytes: 4096,
          model_store: { available_bytes: 1e9 },
        },
      }),
    );
    expect(summary).toEqual({
      model: "image-xl-licensed",
      status: "ok",
      supported: true,
      installed: false,
      blocked: false,
      cloud: false,
      summary: "Ready to download",
      downloadBytes: 2048,
      requiredBytes: 4096,
      availableBytes: 1e9,
      usageTerms: ["Non-commercial use"],
      blockers: [],
      notes: ["Needs a licence", "Large download"],
    });
  });

  it.each([
    ["the selected entry when none has the id", { result: { models: [{ id: "a" }, { id: "b", selected: true }] } }, { model: "b" }],
    ["the first entry otherwise", { result: { models: [{ id: "a", supported: false }] } }, { model: "a", supported: false }],
    ["installed by status", { status: "ready" }, { installed: true, status: "ready" }],
    ["blocked by status", { status: "blocked" }, { blocked: true }],
    ["blocked by a blocker, untitled", { diagnostics: [{ severity: "blocker" }] }, { blocked: true, blockers: ["Blocker"] }],
  ] as [string, JsonValue, object][])("%s", (_case, result, expected) => {
    expect(summarizeModelPreflight("wanted", preflight(result))).toMatchObject(expected);
  });

  it("blocks a document without a result object", () => {
    expect(summarizeModelPreflight("m", preflight(null, "  error: unknown model: m \n"))).toMatchObject({ blocked: true, blockers: ["error: unknown model: m"] });
    expect(summarizeModelPreflight("m", preflight([1]))).toMatchObject({ blocked: true, blockers: ["Could not inspect this model."] });
  });
});

describe("install action", () => {
  const summary = (changes: Partial<ReturnType<typeof summarizeModelPreflight>>) => ({ ...summarizeModelPreflight("m", preflight({})), status: "ok", ...changes });
  const none = { acceptLicense: false, allowUnsupported: false };

  it.each([
    ["no summary yet", null, false, none, false, "Install m"],
    ["while starting", summary({}), true, none, false, "Install m"],
    ["a plain model", summary({}), false, none, true, "Install m"],
    ["terms not accepted", summary({ usageTerms: ["t"] }), false, none, false, "To install this model, accept the usage terms"],
    ["terms accepted", summary({ usageTerms: ["t"] }), false, { ...none, acceptLicense: true }, true, "Install m"],
    ["terms and unsupported, terms only", summary({ usageTerms: ["t"], supported: false, blocked: true }), false, { ...none, acceptLicense: true }, false, "To install this model, resolve the reported issue"],
    ["terms and unsupported, both ticked", summary({ usageTerms: ["t"], supported: false, blocked: true }), false, { acceptLicense: true, allowUnsupported: true }, true, "Install m"],
    ["supported but blocked", summary({ blocked: true }), false, { acceptLicense: true, allowUnsupported: true }, false, "To install this model, resolve the reported issue"],
  ])("%s", (_case, given, starting, choices, enabled, hint) => {
    expect(installAction("m", given, starting, choices)).toEqual({ enabled, hint });
  });
});

describe("byte sizes and progress", () => {
  it.each([
    [null, null],
    [-1, null],
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [1048576, "1.0 MB"],
    [157286400, "150 MB"],
    [2.5 * 2 ** 30, "2.5 GB"],
    [3 * 2 ** 50, "3072 TB"],
  ])("formatBytes(%s) is %s", (bytes, expected) => {
    expect(formatBytes(bytes)).toBe(expected);
  });

  it.each([
    [null, null, 150, 1],
    [null, null, 37.5, 0.375],
    [512, 2048, null, 0.25],
    [4096, 2048, null, 1],
    [512, 0, null, null],
    [512, null, -1, null],
  ])("received %s of %s at %s%% is %s", (received, total, percent, expected) => {
    expect(pullFraction(received, total, percent)).toBe(expected);
  });
});

import { describe, expect, it } from "vitest";
import type { WorkflowGraph, WorkflowNode } from "./documents";
import type { JsonValue } from "./json";
import { createGraph } from "./graph";
import {
  buildModelVariants,
  candidateModels,
  installedModelSets,
  missingModels,
  missingModelsOnTarget,
  modelFieldFor,
  parseInstalledModels,
  parseInstalledModelsByExecutor,
  parseLocalModelInventory,
  referencedModels,
} from "./models";

const node = (id: string, args: WorkflowNode["arguments"]): WorkflowNode => ({ id, kind: "image.generate", arguments: args });
const graph = (...nodes: WorkflowNode[]): WorkflowGraph => ({ ...createGraph(), nodes });

describe("models a graph refers to", () => {
  const sample = graph(
    node("a", { model: "image-xl-licensed" }),
    node("b", { model: { $ref: "inputs.model" } }),
    node("c", { model: "" }),
    node("d", { prompt: "no model" }),
    node("e", { model: "video-lite-v1" }),
    node("f", { model: "image-xl-licensed" }),
    node("g", { model: "image-krea2-turbo" }),
  );

  it("takes only non-empty model texts, by node", () => {
    expect(referencedModels(sample)).toEqual([
      { nodeId: "a", model: "image-xl-licensed" },
      { nodeId: "e", model: "video-lite-v1" },
      { nodeId: "f", model: "image-xl-licensed" },
      { nodeId: "g", model: "image-krea2-turbo" },
    ]);
  });

  it.each([
    ["two missing, each once, in first-seen order", ["image-krea2-turbo"], ["image-xl-licensed", "video-lite-v1"]],
    ["none missing", ["image-krea2-turbo", "video-lite-v1", "image-xl-licensed"], []],
    ["all missing from an empty list", [], ["image-xl-licensed", "video-lite-v1", "image-krea2-turbo"]],
  ])("%s", (_case, installed, expected) => {
    expect(missingModels(sample, installed)).toEqual(expected);
  });
});

describe("installed models per target", () => {
  const executors: JsonValue = {
    executors: [
      { kind: "local", name: "local", reference: "local", installed_model_ids: ["image-krea2-turbo"] },
      { name: "gpu", kind: "ssh", installed_models: [{ id: "image-a" }, "video-b", 7] },
      { name: "studio", kind: "relay", reference: "relay:studio", Models: ["audio-c"] },
      { kind: "ssh", status: "unnamed" },
    ],
  };
  const inventory: JsonValue = {
    inventory: {
      rows: [
        { id: "image-krea2-turbo", status: "installed" },
        { id: "image-gone", status: "installed", runtimeAvailable: false },
        { id: "video-lite-v1", status: "available" },
        { id: "local-only", status: "installed", runtimeAvailable: true },
      ],
    },
  };

  it("reads ids under every model-list member, first found first", () => {
    expect(parseInstalledModels(executors)).toEqual(["image-krea2-turbo", "image-a", "video-b", "audio-c"]);
  });

  it("keeps usable local rows only", () => {
    expect(parseLocalModelInventory(inventory)).toEqual(["image-krea2-turbo", "local-only"]);
    expect(parseLocalModelInventory({ rows: [] })).toBeUndefined();
  });

  it("groups by each executor's first identifying member", () => {
    expect(parseInstalledModelsByExecutor(executors)).toEqual({
      local: ["image-krea2-turbo"],
      gpu: ["image-a", "video-b"],
      "relay:studio": ["audio-c"],
    });
  });

  it("merges the listings, the local inventory replacing the executor list's local entry", () => {
    expect(installedModelSets(executors, inventory)).toEqual({
      availableModels: ["image-krea2-turbo", "image-a", "video-b", "audio-c", "local-only"],
      installedByExecutor: { local: ["image-krea2-turbo", "local-only"], gpu: ["image-a", "video-b"], "relay:studio": ["audio-c"] },
    });
    // Without a model list the local inventory counts as empty.
    expect(installedModelSets(executors, null).installedByExecutor.local).toEqual([]);
  });
});

describe("models offered to a node", () => {
  const image = { category: "image", inputs: [{ name: "model", type: "string" as const }] };

  it.each([
    ["the current model first, then installed ones of its kind", image, "image-x", ["image-x", "image-a"]],
    ["the installed one once when current", image, "image-a", ["image-a"]],
    ["no current model", image, undefined, ["image-a"]],
    ["a reference is no current model", image, { $ref: "inputs.model" }, ["image-a"]],
    ["all installed for other categories", { category: "text", inputs: [] }, "", ["image-a", "video-b", "audio-c"]],
    ["videos for a video node", { category: "video", inputs: [] }, undefined, ["video-b"]],
  ])("%s", (_case, entry, current, expected) => {
    expect(candidateModels(entry, current, ["image-a", "video-b", "audio-c"])).toEqual(expected);
  });

  it.each([
    ["string", "model"],
    ["enum", "model"],
    ["json", undefined],
  ] as const)("a model field of type %s counts: %s", (type, expected) => {
    expect(modelFieldFor({ inputs: [{ name: "model", type }] })).toBe(expected);
    expect(modelFieldFor({ inputs: [{ name: "checkpoint", type }] })).toBeUndefined();
  });
});

describe("missing models on the selected target", () => {
  const needs = graph(node("a", { model: "video-lite-v1" }), node("b", { model: "image-krea2-turbo" }), node("c", { model: "audio-x" }));
  const installed = { local: ["image-krea2-turbo"], "relay:studio": ["audio-x"], "ssh:gpu-box": ["video-lite-v1", "audio-x"] };
  const targets = ["local", "ssh:gpu-box", "relay:studio"];

  it.each([
    ["routes the first missing model some listed target has", "local", targets, { missing: ["video-lite-v1", "audio-x"], route: { model: "video-lite-v1", target: "ssh:gpu-box" } }],
    ["skips targets not in the list", "local", ["local", "relay:studio"], { missing: ["video-lite-v1", "audio-x"], route: { model: "audio-x", target: "relay:studio" } }],
    ["never routes to the selected target", "relay:studio", ["relay:studio"], { missing: ["video-lite-v1", "image-krea2-turbo"], route: null }],
    ["an unknown target lacks everything", "ssh:other", targets, { missing: ["video-lite-v1", "image-krea2-turbo", "audio-x"], route: { model: "video-lite-v1", target: "ssh:gpu-box" } }],
  ])("%s", (_case, selected, listed, expected) => {
    expect(missingModelsOnTarget(needs, ["x"], installed, listed, selected)).toEqual(expected);
  });

  it("counts nothing missing without any inventory", () => {
    expect(missingModelsOnTarget(needs, [], installed, targets, "local")).toEqual({ missing: [], route: null });
  });
});

describe("model variants", () => {
  it("copies the graph once per model, leaving the source alone", () => {
    const source = graph(node("gen", { model: "image-a", prompt: "cat" }), node("other", {}));
    const variants = buildModelVariants(source, "gen", ["image-b", "image-c"]);
    expect(variants.map((variant) => [variant.model, variant.graph.nodes[0]!.arguments])).toEqual([
      ["image-b", { model: "image-b", prompt: "cat" }],
      ["image-c", { model: "image-c", prompt: "cat" }],
    ]);
    expect(source.nodes[0]!.arguments.model).toBe("image-a");
    expect(buildModelVariants(source, "missing", ["image-b"])[0]!.graph).toEqual(source);
  });
});

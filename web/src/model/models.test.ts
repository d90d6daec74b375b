import { describe, expect, it } from "vitest";
import type { WorkflowGraph, WorkflowNode } from "./documents";
import { createGraph } from "./graph";
import { missingModels, referencedModels } from "./models";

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

import { describe, expect, it } from "vitest";
import { canonicalJson, sha256Canonical } from "../canonical";
import type { WorkflowGraph, WorkflowNode } from "../documents";
import { createGraph } from "../graph";
import type { OstrelRun } from "../records";
import { captureRunSource, outputContexts, runMatchesSource } from "./source";

const graphOf = (nodes: WorkflowNode[]): WorkflowGraph => ({ ...createGraph(), nodes });
const ref = (id: string, output = "text") => ({ $ref: `nodes.${id}.outputs.${output}` });

// A chain of `length` references: the consumer's prompt refers to v1, v1's value to v2, and so on.
function chain(length: number): WorkflowNode[] {
  const nodes: WorkflowNode[] = [{ id: "use", kind: "image.generate", arguments: { prompt: ref("v1") } }];
  for (let i = 1; i <= length; i += 1) {
    nodes.push({ id: `v${i}`, kind: "text.value", arguments: { value: i === length ? "deep" : ref(`v${i + 1}`) } });
  }
  return nodes;
}

describe("outputContexts", () => {
  it("resolves a chain of nine references through value nodes, not one of ten", () => {
    expect(outputContexts(graphOf(chain(9)), {}).get("use")).toEqual({ prompt: "deep" });
    expect(outputContexts(graphOf(chain(10)), {}).get("use")).toEqual({});
  });

  it.each([
    ["constants of the right types", { prompt: "a fox", model: "image-xl", seed: 42 }, { prompt: "a fox", model: "image-xl", seed: "42" }],
    ["values of the wrong types", { prompt: 3, model: ["m"], seed: "42" }, {}],
    ["graph inputs, taken as they are", { prompt: { $ref: "inputs.prompt" }, seed: { $ref: "inputs.seed" }, model: { $ref: "inputs.nested" } }, { prompt: "from input", seed: "7" }],
    ["an input that is not given", { prompt: { $ref: "inputs.missing" } }, {}],
    ["a choice node's selection and a seed node", { model: ref("choice", "value"), seed: ref("seed", "seed") }, { model: "image-krea2-turbo", seed: "9" }],
    ["a node that is no value node, and a node that does not exist", { prompt: ref("join"), model: ref("ghost") }, {}],
    ["an inherited member name", { prompt: { $ref: "inputs.constructor" } }, {}],
  ])("%s", (_, args, expected) => {
    const graph = graphOf([
      { id: "use", kind: "image.generate", arguments: args as WorkflowNode["arguments"] },
      { id: "choice", kind: "choice.value", arguments: { choices: ["image-krea2-turbo"], selected: "image-krea2-turbo", value: "not this" } },
      { id: "seed", kind: "seed.value", arguments: { value: 9 } },
      { id: "join", kind: "text.join", arguments: { parts: ["a"] } },
    ]);
    const inputs = { prompt: "from input", seed: 7, nested: { $ref: "inputs.prompt" } };
    expect(outputContexts(graph, inputs).get("use")).toEqual(expected);
  });
});

describe("captureRunSource and runMatchesSource", () => {
  it("captures the canonical texts and their fingerprints, the ones the runtime writes into the manifest", async () => {
    const graph = graphOf(chain(1));
    const inputs = { b: 1, a: "é" };
    const source = await captureRunSource(graph, inputs);
    expect([source.graphJson, source.inputsJson]).toEqual([canonicalJson(graph), canonicalJson(inputs)]);
    expect([source.graphHash, source.inputHash]).toEqual([await sha256Canonical(graph), await sha256Canonical(inputs)]);
    expect(source.inputHash).toBe("6d9eb45284090145dc16661b06abe01185a16a7dabba07c992a131bffa6b8114");
    expect(source.nodes.get("use")).toEqual({ prompt: "deep" });
  });

  const run = (manifest: unknown) => ({ id: "r", manifest }) as OstrelRun;
  it.each([
    ["both fingerprints equal", { source_graph_fingerprint: "g", source_input_fingerprint: "i" }, true],
    ["the inputs differ", { source_graph_fingerprint: "g", source_input_fingerprint: "x" }, false],
    ["no input fingerprint", { source_graph_fingerprint: "g" }, false],
    ["no manifest", undefined, false],
    ["a manifest that is an array", [{ source_graph_fingerprint: "g", source_input_fingerprint: "i" }], false],
  ])("%s", (_, manifest, expected) => {
    expect(runMatchesSource(run(manifest), "g", "i")).toBe(expected);
  });
});

// UI benchmark workloads, bundled by run.mjs and timed inside Chromium.
import { decodeWorkflowGraph } from "../../web/src/model/documents";
import { connectNodeOutput, createGraph, wouldCreateDependencyCycle } from "../../web/src/model/graph";
import { decodeCatalogCommand } from "../../web/src/backend/replies";
import type { WorkflowGraph } from "../../web/src/model/documents";
export * from "./editing.workloads";

export * from "./canonical.workloads";
export { workspaceWorkloads } from "./workspace.workloads";
export { runsWorkloads } from "./runs.workloads";

// A graph shaped like real ones: inputs, references, nested arguments, ordering edges.
export function graphReply(nodeCount: number): unknown {
  const nodes = [];
  for (let i = 0; i < nodeCount; i += 1) {
    const previous = i > 0 ? `n${i - 1}` : undefined;
    nodes.push({
      id: `n${i}`,
      kind: i % 3 === 0 ? "image.generate" : "text.join",
      ...(i % 7 === 0 ? { provider: "vorn.comfy-bridge" } : {}),
      arguments: {
        prompt: previous ? { $ref: `nodes.${previous}.outputs.text` } : { $ref: "inputs.prompt" },
        parts: ["a", { $ref: "inputs.prompt" }, { nested: { depth: [1, 2, 3] } }],
        width: 512,
        seed: i,
        options: { sampler: "euler", steps: 20, guidance: 3.5, tags: ["x", "y"] },
      },
      ...(i % 5 === 0 && previous ? { depends_on: [previous] } : {}),
      execution: { cache: "auto", max_attempts: 2, timeout_seconds: 600 },
    });
  }
  return JSON.parse(
    JSON.stringify({
      schema_version: 1,
      kind: "vorn.run/workflow-graph",
      name: "Benchmark",
      inputs: {
        prompt: { type: "string", required: true, description: "Prompt", multiline: true },
        seed: { type: "integer", minimum: 0, maximum: 2147483647, default: 7 },
      },
      execution: { max_parallel_nodes: 4 },
      nodes,
      outputs: { text: { $ref: `nodes.n${nodeCount - 1}.outputs.text` } },
      metadata: { created_by: "bench" },
    }),
  );
}

export function catalogReply(entryCount: number): unknown {
  const nodes = [];
  for (let i = 0; i < entryCount; i += 1) {
    nodes.push({
      kind: `family${i % 40}.kind${i}`,
      title: `Kind ${i}`,
      description: "A node kind of the benchmark catalog",
      category: ["text", "image", "video", "audio"][i % 4],
      ...(i % 9 === 0 ? { provider: { id: "vorn.comfy-bridge", version: "1.0.0", catalog_sha256: "ab" } } : {}),
      inputs: [
        { name: "prompt", type: "string", required: true, multiline: true, description: "Prompt" },
        { name: "steps", type: "integer", minimum: 1, maximum: 100, step: 1, default: 20 },
        { name: "mode", type: "enum", values: ["fast", "balanced", "quality"] },
        { name: "image", type: "asset", content_types: ["image/png", "image/jpeg"] },
        {
          name: "options",
          type: "json",
          value_schema: {
            type: "object",
            properties: {
              sampler: { type: "enum", values: ["euler", "dpm"] },
              scale: { type: "number", minimum: 0, maximum: 10 },
              frames: { type: "array", items: { type: "string" } },
            },
            additional_properties: { type: "string" },
          },
        },
      ],
      outputs: [{ name: "image", type: "asset" }, { name: "text", type: "string" }],
      traits: { cacheable: true, deterministic: false, supports_progress: true, side_effects: "none" },
      requirements: { accelerator_backends: ["cuda", "metal"], network_access: false, model_ids: ["image-krea2-turbo"] },
      ...(i % 3 === 0 ? { presentation: { style: "material", primary_argument: "prompt" } } : {}),
    });
  }
  return JSON.parse(
    JSON.stringify({ exit_code: 0, result: { graph_schema_version: 1, graph_kind: "vorn.run/workflow-graph", nodes }, stderr: "", stdout: "" }),
  );
}

export function decodeGraph(reply: unknown): number {
  return decodeWorkflowGraph(reply, "IPC ostrel_load_project.graph").nodes.length;
}

export function decodeCatalog(reply: unknown): number {
  return decodeCatalogCommand(reply, "IPC ostrel_catalog").result?.nodes.length ?? 0;
}

export function unconnectedGraph(nodeCount: number): WorkflowGraph {
  const graph = createGraph();
  for (let i = 0; i < nodeCount; i += 1) graph.nodes.push({ id: `n${i}`, kind: "text.value", arguments: {} });
  return graph;
}

// Connects a chain of `edgeCount` edges one at a time, each after the canvas's cycle check, in
// either order: from the near end every check walks back through the whole chain built so far.
export function connectChain(graph: WorkflowGraph, edgeCount: number, fromNearEnd: boolean): number {
  let current = graph;
  let refused = 0;
  for (let step = 1; step <= edgeCount; step += 1) {
    const i = fromNearEnd ? step : edgeCount + 1 - step;
    const source = `n${i - 1}`;
    const target = `n${i}`;
    if (wouldCreateDependencyCycle(current, source, target)) refused += 1;
    else current = connectNodeOutput(current, source, "text", target, "value");
  }
  // The closing edge must be refused: the chain now leads from n0 to the end.
  if (refused !== 0 || !wouldCreateDependencyCycle(current, `n${edgeCount}`, "n0")) return -1;
  return current.nodes.length;
}

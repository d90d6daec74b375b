// Backend replies shaped like real ones, shared by the workload modules.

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

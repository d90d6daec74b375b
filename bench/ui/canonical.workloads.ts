// Canonical JSON and SHA-256 fingerprint of a whole document, as the canvas computes them after
// every edit to tell whether a run was made from the document in the editor.
import { sha256Canonical } from "../../web/src/model/canonical";

// Members deliberately out of order and texts beyond ASCII, so key sorting and escaping are paid.
export function canonicalDocument(nodeCount: number): unknown {
  const nodes = [];
  const positions: Record<string, unknown> = {};
  for (let i = 0; i < nodeCount; i += 1) {
    const previous = i > 0 ? `n${i - 1}` : undefined;
    nodes.push({
      kind: i % 3 === 0 ? "image.generate" : "text.join",
      id: `n${i}`,
      execution: { timeout_seconds: 600, cache: "auto", max_attempts: 2 },
      arguments: {
        prompt: previous ? { $ref: `nodes.${previous}.outputs.text` } : { $ref: "inputs.prompt" },
        title: `Étape ${i} — café, naïve, 東京 😀`,
        width: 512,
        guidance: 3.5 + i / 1000,
        parts: ["a", { $ref: "inputs.prompt" }, { nested: { depth: [1, 2, 3], flag: i % 2 === 0 } }],
        options: { steps: 20, sampler: "euler", tags: ["x", "y"], seed: i * 7919 },
      },
      ...(i % 5 === 0 && previous ? { depends_on: [previous] } : {}),
    });
    positions[`n${i}`] = { y: 80 + Math.floor(i / 3) * 520, x: 80 + (i % 3) * 420 };
  }
  return {
    graph: {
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
    },
    inputs: { seed: 42, prompt: "Un chat qui lit le journal au café" },
    sidecar: { schema_version: 1, kind: "vorn.run/workflow-editor", viewport: { x: 0, y: 0, zoom: 1 }, nodes: positions },
  };
}

export async function fingerprintDocument(document: unknown): Promise<number> {
  const digest = await sha256Canonical(document);
  return /^[0-9a-f]{64}$/.test(digest) ? digest.length : -1;
}

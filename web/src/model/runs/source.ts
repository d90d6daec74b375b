// What a run was started from: the document's canonical texts and fingerprints, and per node the
// prompt, model and seed its arguments resolved to, so outputs can say how they were made.

import { canonicalJson, sha256CanonicalText } from "../canonical";
import type { InputValues, WorkflowGraph, WorkflowNode } from "../documents";
import { NODE_REFERENCE, isGraphReference } from "../graph";
import type { JsonValue } from "../json";
import type { OstrelRun } from "../records";
import type { OutputContext } from "./node-preview";

export interface RunSource {
  graphJson: string;
  inputsJson: string;
  graphHash: string;
  inputHash: string;
  nodes: ReadonlyMap<string, OutputContext>;
}

// Value nodes pass their argument through unchanged, so a reference to one can be followed.
const VALUE_ARGUMENT: Readonly<Record<string, string>> = {
  "text.value": "value",
  "integer.value": "value",
  "number.value": "value",
  "seed.value": "value",
  "choice.value": "selected",
};

// A reference met deeper than this gives nothing: nine references in a chain still resolve.
const MAX_REFERENCE_DEPTH = 8;

function resolveArgument(
  value: JsonValue | undefined,
  depth: number,
  nodes: ReadonlyMap<string, WorkflowNode>,
  inputs: InputValues,
): JsonValue | undefined {
  if (!isGraphReference(value)) return value;
  if (depth > MAX_REFERENCE_DEPTH) return undefined;
  const reference = value.$ref;
  if (reference.startsWith("inputs.")) {
    const name = reference.slice("inputs.".length);
    return Object.prototype.hasOwnProperty.call(inputs, name) ? inputs[name] : undefined;
  }
  const match = NODE_REFERENCE.exec(reference);
  const node = match ? nodes.get(match[1]!) : undefined;
  const argument = node ? VALUE_ARGUMENT[node.kind] : undefined;
  if (!node || argument === undefined) return undefined;
  return resolveArgument(node.arguments[argument], depth + 1, nodes, inputs);
}

/** Per node: what its "prompt", "model" and "seed" arguments resolve to, where they do. */
export function outputContexts(graph: WorkflowGraph, inputs: InputValues): Map<string, OutputContext> {
  const nodes = new Map(graph.nodes.map((node) => [node.id, node]));
  const contexts = new Map<string, OutputContext>();
  for (const node of graph.nodes) {
    const context: OutputContext = {};
    const prompt = resolveArgument(node.arguments.prompt, 0, nodes, inputs);
    const model = resolveArgument(node.arguments.model, 0, nodes, inputs);
    const seed = resolveArgument(node.arguments.seed, 0, nodes, inputs);
    if (typeof prompt === "string") context.prompt = prompt;
    if (typeof model === "string") context.model = model;
    if (typeof seed === "number") context.seed = String(seed);
    contexts.set(node.id, context);
  }
  return contexts;
}

export async function captureRunSource(graph: WorkflowGraph, inputs: InputValues): Promise<RunSource> {
  const graphJson = canonicalJson(graph);
  const inputsJson = canonicalJson(inputs);
  const [graphHash, inputHash] = await Promise.all([sha256CanonicalText(graphJson), sha256CanonicalText(inputsJson)]);
  return { graphJson, inputsJson, graphHash, inputHash, nodes: outputContexts(graph, inputs) };
}

/** The run's manifest names these documents as the ones it was started from. */
export function runMatchesSource(run: OstrelRun, graphHash: string, inputHash: string): boolean {
  const manifest = run.manifest;
  if (typeof manifest !== "object" || manifest === null || Array.isArray(manifest)) return false;
  return manifest.source_graph_fingerprint === graphHash && manifest.source_input_fingerprint === inputHash;
}

// Per-node output previews of a run: what the events announced while it ran, replaced by what
// the manifest records, and for remote runs pointed at the artifacts fetched into the run folder.

import { isPlainRecord } from "../json";
import type { OstrelRun, RunArtifact } from "../records";
import { PREVIEW_KIND, type NodeRunPreview, type NodeRunPreviewItem, type OutputContext } from "./node-preview";
import { nodeState } from "./states";

const NODE_OUTPUT_KIND = "graph.node-output";

function artifactItem(value: unknown, fallbackName?: string): NodeRunPreviewItem | undefined {
  if (!isPlainRecord(value) || typeof value.path !== "string" || value.path === "") return undefined;
  const name = typeof value.name === "string" ? value.name : (fallbackName ?? value.path);
  const kind = typeof value.kind === "string" ? value.kind : "file";
  const artifact: RunArtifact = { name, kind, path: value.path };
  if (typeof value.content_type === "string") artifact.content_type = value.content_type;
  if (typeof value.size_bytes === "number") artifact.size_bytes = value.size_bytes;
  if (typeof value.sha256 === "string") artifact.sha256 = value.sha256;
  const outputName = kind === PREVIEW_KIND ? "Preview" : kind === NODE_OUTPUT_KIND ? "Output" : name;
  return { outputName, artifact };
}

function eventPreviews(run: OstrelRun, previews: Map<string, NodeRunPreview>): void {
  for (const event of run.events ?? []) {
    if (typeof event.node_id !== "string" || (event.type !== "artifact_ready" && event.type !== "preview_ready")) continue;
    const item = artifactItem(event.artifact);
    if (!item) continue;
    const updatedAt =
      typeof event.sequence === "number" ? String(event.sequence) : typeof event.created_at === "string" ? event.created_at : "";
    const preview: NodeRunPreview = { runId: run.id, state: nodeState(event.state ?? "running"), items: [item], updatedAt };
    if (event.type === "preview_ready") preview.intermediate = true;
    previews.set(event.node_id, preview);
  }
}

function manifestPreviews(run: OstrelRun, previews: Map<string, NodeRunPreview>): void {
  const manifest = run.manifest;
  if (!isPlainRecord(manifest) || !Array.isArray(manifest.nodes)) return;
  for (const node of manifest.nodes) {
    if (!isPlainRecord(node) || typeof node.id !== "string") continue;
    const items: NodeRunPreviewItem[] = [];
    const seen = new Set<string>();
    for (const output of Array.isArray(node.outputs) ? node.outputs : []) {
      if (!isPlainRecord(output)) continue;
      const name = typeof output.name === "string" ? output.name : undefined;
      if (Object.prototype.hasOwnProperty.call(output, "value")) {
        items.push(name === undefined ? { value: output.value } : { outputName: name, value: output.value });
      }
      const item = artifactItem(output, name);
      if (item) {
        items.push(item);
        seen.add(item.artifact!.path);
      }
    }
    for (const artifact of Array.isArray(node.artifacts) ? node.artifacts : []) {
      const item = artifactItem(artifact);
      if (!item || seen.has(item.artifact!.path)) continue;
      seen.add(item.artifact!.path);
      items.push(item);
    }
    if (items.length === 0) continue;
    const preview: NodeRunPreview = { runId: run.id, state: nodeState(typeof node.state === "string" ? node.state : "running"), items };
    // The runtime keeps a node's preview beside the outputs it then finished with: only a node
    // that has nothing but previews shows an intermediate output.
    if (items.every((item) => item.artifact?.kind === PREVIEW_KIND)) preview.intermediate = true;
    previews.set(node.id, preview);
  }
}

// A remote run's manifest names the files as the executor wrote them; the run's own artifact
// list names what reached the local run folder.
function localArtifact(item: NodeRunPreviewItem, artifacts: readonly RunArtifact[]): NodeRunPreviewItem {
  const wanted = item.artifact;
  if (!wanted) return item;
  const found = artifacts.find(
    (artifact) =>
      artifact.name === wanted.path ||
      artifact.name === wanted.name ||
      (wanted.sha256 !== undefined && artifact.sha256 === wanted.sha256),
  );
  return found ? { ...item, artifact: found } : item;
}

/** Node id → the outputs the run shows for that node. */
export function nodePreviews(run: OstrelRun): Map<string, NodeRunPreview> {
  const previews = new Map<string, NodeRunPreview>();
  eventPreviews(run, previews);
  manifestPreviews(run, previews);
  if (run.remote_reference !== null) {
    const artifacts = run.artifacts ?? [];
    for (const [id, preview] of previews) {
      previews.set(id, { ...preview, items: preview.items.map((item) => localArtifact(item, artifacts)) });
    }
  }
  return previews;
}

/** The model a manifest node reports it used: the first `models` entry's `id`. */
export function manifestModels(run: OstrelRun): Map<string, string> {
  const models = new Map<string, string>();
  const manifest = run.manifest;
  if (!isPlainRecord(manifest) || !Array.isArray(manifest.nodes)) return models;
  for (const node of manifest.nodes) {
    if (!isPlainRecord(node) || typeof node.id !== "string" || !Array.isArray(node.models)) continue;
    const first = node.models[0];
    if (isPlainRecord(first) && typeof first.id === "string") models.set(node.id, first.id);
  }
  return models;
}

/**
 * The previews as the canvas shows them: each with the prompt, model and seed it was made from
 * (the model the runtime reports wins), and marked previous when the run is not the document's.
 */
export function canvasPreviews(
  run: OstrelRun,
  contexts: ReadonlyMap<string, OutputContext> | null,
  matches: boolean,
): Map<string, NodeRunPreview> {
  const previews = nodePreviews(run);
  const models = manifestModels(run);
  for (const [id, preview] of previews) {
    const captured = contexts?.get(id);
    const model = models.get(id);
    const decorated: NodeRunPreview = { ...preview };
    if (captured || model !== undefined) decorated.context = model === undefined ? { ...captured } : { ...captured, model };
    if (!matches) decorated.previous = true;
    previews.set(id, decorated);
  }
  return previews;
}

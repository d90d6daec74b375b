// What a node card shows of a run for that node: its execution state and its outputs.

import type { JsonValue } from "../json";
import type { OstrelMode } from "../modes";
import type { RunArtifact } from "../records";
import type { NodeState } from "./states";

/** What a node's arguments "prompt", "model" and "seed" resolved to when its run started. */
export interface OutputContext {
  prompt?: string;
  model?: string;
  seed?: string;
}

/** The artifact kind of a stand-in a node shows while it runs: never a final output. */
export const PREVIEW_KIND = "graph.preview";

export interface NodeRunPreviewItem {
  /** Display name. */
  outputName?: string;
  /** A JSON value the node produced. */
  value?: JsonValue;
  artifact?: RunArtifact;
}

export interface NodeRunPreview {
  runId: string;
  /** State of the node that produced the preview. */
  state: NodeState;
  /** Never empty. */
  items: NodeRunPreviewItem[];
  context?: OutputContext;
  /** The run does not belong to the document in the editor. */
  previous?: boolean;
  /** Not a final output. */
  intermediate?: boolean;
  /** Changes when a newer event supplied the preview. */
  updatedAt?: string;
}

/** A media output of the run, not a stand-in shown while the node ran. */
export const finalMediaItem = (item: NodeRunPreviewItem): item is NodeRunPreviewItem & { artifact: RunArtifact } =>
  item.artifact !== undefined && item.artifact.kind !== PREVIEW_KIND;

export interface NodeExecutionState {
  state: NodeState;
  phase?: string;
  /** From 0 to 1. */
  fraction?: number;
  detail?: string;
  startedAt?: string;
  completedAt?: string;
}

/**
 * Whether a card shows the node's execution state: in Pro mode whenever there is one; in Easy mode
 * not once the node finished or was not run and the card shows an output instead.
 */
export function executionShown(execution: NodeExecutionState | undefined, hasOutput: boolean, mode: OstrelMode): boolean {
  if (execution === undefined) return false;
  const settled = execution.state === "finished" || execution.state === "skipped";
  return !(mode === "easy" && settled && hasOutput);
}

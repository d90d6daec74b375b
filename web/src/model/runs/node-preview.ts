// What a node card shows of a run for that node: its execution state and its outputs.

import type { JsonValue } from "../json";
import type { RunArtifact } from "../records";

/** What a node's arguments "prompt", "model" and "seed" resolved to when its run started. */
export interface OutputContext {
  prompt?: string;
  model?: string;
  seed?: string;
}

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
  state: string;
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

export interface NodeExecutionState {
  /** A run state word, or one of the node-only words "skipped", "unknown", "interrupted". */
  state: string;
  phase?: string;
  /** From 0 to 1. */
  fraction?: number;
  detail?: string;
  startedAt?: string;
  completedAt?: string;
}

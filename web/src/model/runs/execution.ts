// Per-node execution state of a run, from its manifest and then its event log, and what a node
// still going shows once the run itself has ended.

import { isPlainRecord } from "../json";
import type { OstrelRun, RunEvent, TypedRunEvent } from "../records";
import type { NodeExecutionState } from "./node-preview";
import { nodeState, runActive, type NodeState, type RunState } from "./states";

export type { NodeExecutionState };

export interface ProgressReading {
  fraction?: number;
  detail?: string;
}

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const text = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);

/** The fraction and the "<current> / <total> <unit>" detail of a progress object. */
export function readProgress(progress: Record<string, unknown>): ProgressReading {
  const { current, total, unit } = progress;
  let fraction = finite(progress.fraction) ? progress.fraction : finite(current) && finite(total) && total > 0 ? current / total : undefined;
  if (fraction !== undefined && !(fraction >= 0 && fraction <= 1)) fraction = undefined;
  const reading: ProgressReading = {};
  if (fraction !== undefined) reading.fraction = fraction;
  if (finite(current) && finite(total)) reading.detail = `${current} / ${total} ${text(unit) ?? ""}`.trim();
  return reading;
}

// Only a time that parses counts as present when an event is compared with a completion.
function time(value: string | undefined): number | undefined {
  if (value === undefined) return undefined;
  const parsed = Date.parse(value);
  return Number.isNaN(parsed) ? undefined : parsed;
}

// Merged runs hand the same event objects to every later computation, and each event of a
// finished node is compared with its completion: its time is parsed once.
const eventTimes = new WeakMap<object, number | undefined>();

function eventTime(event: RunEvent & TypedRunEvent, at: string | undefined): number | undefined {
  if (eventTimes.has(event)) return eventTimes.get(event);
  const parsed = time(at);
  eventTimes.set(event, parsed);
  return parsed;
}

// Every member always present, so that thousands of progress events change one object of one
// shape per node. Each progress event replaces all the previous one said, so only the last is
// read, once, when the states are handed out (with only the members that are set).
interface Working {
  state: NodeState;
  progress: (RunEvent & TypedRunEvent) | undefined;
  /** A finish after the last progress event took its fraction away. */
  fractionCleared: boolean;
  startedAt: string | undefined;
  completedAt: string | undefined;
  /** `completedAt` parsed, once it is asked for: null until then. */
  completedTime: number | undefined | null;
}

const planned = (): Working => ({
  state: "planned",
  progress: undefined,
  fractionCleared: false,
  startedAt: undefined,
  completedAt: undefined,
  completedTime: null,
});

function eventApplies(node: Working, event: RunEvent & TypedRunEvent, at: string | undefined): boolean {
  if (runActive(node.state)) return true;
  if (node.completedTime === null) node.completedTime = time(node.completedAt);
  const completed = node.completedTime;
  const happened = eventTime(event, at);
  if (completed !== undefined && happened !== undefined) return happened > completed;
  return event.type === "node_resumed";
}

function applyEvent(node: Working, event: RunEvent & TypedRunEvent, at: string | undefined): void {
  if (event.type === "node_started" || event.type === "node_resumed") {
    Object.assign(node, planned(), { state: "running", startedAt: at });
    return;
  }
  if (event.state !== undefined) node.state = nodeState(event.state);
  if (event.type === "node_preflight_started") node.state = "preflighting";
  if (event.type === "node_progress") {
    node.progress = event;
    node.fractionCleared = false;
  }
  if (event.type === "node_finished") {
    node.completedAt = at;
    node.completedTime = null;
    node.fractionCleared = true;
  }
}

const NO_PROGRESS: ProgressReading = {};

/**
 * What a node's state reads once its run has ended. A node the ended run left going was not
 * reached, or its outcome is not known; every view of a node's state reads it through this.
 */
export function endedNodeState(node: NodeState, run: RunState): NodeState {
  if (runActive(run) || !runActive(node)) return node;
  if (node === "planned") return "skipped";
  if (run === "finished") return "unknown";
  if (run === "failed") return "interrupted";
  return run;
}

function settled(node: Working): NodeExecutionState {
  const state: NodeExecutionState = { state: node.state };
  const event = node.progress;
  if (event) {
    const progress = isPlainRecord(event.progress) ? event.progress : undefined;
    const phase = text(progress?.phase) ?? event.phase;
    const { fraction, detail } = progress ? readProgress(progress) : NO_PROGRESS;
    if (phase !== undefined) state.phase = phase;
    if (fraction !== undefined && !node.fractionCleared) state.fraction = fraction;
    if (detail !== undefined) state.detail = detail;
  }
  if (node.startedAt !== undefined) state.startedAt = node.startedAt;
  if (node.completedAt !== undefined) state.completedAt = node.completedAt;
  return state;
}

/** The execution state of exactly the given nodes; a node the run does not mention is "planned". */
export function nodeExecution(run: OstrelRun, nodeIds: Iterable<string>): Map<string, NodeExecutionState> {
  const nodes = new Map<string, Working>();
  for (const id of nodeIds) nodes.set(id, planned());

  const manifest = run.manifest;
  const listed = isPlainRecord(manifest) && Array.isArray(manifest.nodes) ? manifest.nodes : [];
  for (const entry of listed) {
    if (!isPlainRecord(entry) || typeof entry.id !== "string") continue;
    const node = nodes.get(entry.id);
    if (!node) continue;
    const state = text(entry.state);
    if (state !== undefined) node.state = nodeState(state);
    node.startedAt = text(entry.started_at) ?? node.startedAt;
    node.completedAt = text(entry.completed_at) ?? node.completedAt;
    node.completedTime = null;
  }

  for (const event of run.events ?? []) {
    const id = event.node_id;
    const node = id === undefined ? undefined : nodes.get(id);
    if (!node) continue;
    const at = text(event.created_at);
    if (eventApplies(node, event, at)) applyEvent(node, event, at);
  }

  const ended = !runActive(run.state);
  const states = new Map<string, NodeExecutionState>();
  for (const [id, node] of nodes) {
    if (ended && runActive(node.state)) {
      node.state = endedNodeState(node.state, run.state);
      node.completedAt = run.updated_at;
      node.fractionCleared = true;
    }
    states.set(id, settled(node));
  }
  return states;
}

// Per-node execution state of a run, from its manifest and then its event log, and what a node
// still going shows once the run itself has ended.

import { isPlainRecord } from "../../model/json";
import type { OstrelRun, RunEvent, TypedRunEvent } from "../../model/records";
import type { NodeExecutionState } from "../../model/run-preview";
import { runActive } from "../../model/run-states";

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

function eventApplies(node: NodeExecutionState, event: RunEvent & TypedRunEvent, at: string | undefined): boolean {
  if (runActive(node.state)) return true;
  const completed = time(node.completedAt);
  const happened = time(at);
  if (completed !== undefined && happened !== undefined) return happened > completed;
  return event.type === "node_resumed";
}

function applyEvent(node: NodeExecutionState, event: RunEvent & TypedRunEvent, at: string | undefined): NodeExecutionState {
  if (event.type === "node_started" || event.type === "node_resumed") {
    return at === undefined ? { state: "running" } : { state: "running", startedAt: at };
  }
  const next: NodeExecutionState = { ...node };
  if (event.state !== undefined) next.state = event.state;
  if (event.type === "node_preflight_started") next.state = "preflighting";
  if (event.type === "node_progress") {
    const progress = isPlainRecord(event.progress) ? event.progress : undefined;
    const phase = text(progress?.phase) ?? event.phase;
    const { fraction, detail } = progress ? readProgress(progress) : {};
    delete next.phase;
    delete next.fraction;
    delete next.detail;
    if (phase !== undefined) next.phase = phase;
    if (fraction !== undefined) next.fraction = fraction;
    if (detail !== undefined) next.detail = detail;
  }
  if (event.type === "node_finished") {
    delete next.completedAt;
    if (at !== undefined) next.completedAt = at;
    delete next.fraction;
  }
  return next;
}

// A node the ended run left going: not reached, or its outcome is not known.
function endedState(node: NodeExecutionState, runState: string): string {
  if (node.state === "planned") return "skipped";
  if (runState === "finished") return "unknown";
  if (runState === "failed") return "interrupted";
  return runState;
}

/** The execution state of exactly the given nodes; a node the run does not mention is "planned". */
export function nodeExecution(run: OstrelRun, nodeIds: Iterable<string>): Map<string, NodeExecutionState> {
  const nodes = new Map<string, NodeExecutionState>();
  for (const id of nodeIds) nodes.set(id, { state: "planned" });

  const manifest = run.manifest;
  const listed = isPlainRecord(manifest) && Array.isArray(manifest.nodes) ? manifest.nodes : [];
  for (const entry of listed) {
    if (!isPlainRecord(entry) || typeof entry.id !== "string") continue;
    const node = nodes.get(entry.id);
    if (!node) continue;
    const state = text(entry.state);
    const startedAt = text(entry.started_at);
    const completedAt = text(entry.completed_at);
    if (state !== undefined) node.state = state;
    if (startedAt !== undefined) node.startedAt = startedAt;
    if (completedAt !== undefined) node.completedAt = completedAt;
  }

  for (const event of run.events ?? []) {
    const id = event.node_id;
    const node = id === undefined ? undefined : nodes.get(id);
    if (!node) continue;
    const at = text(event.created_at);
    if (eventApplies(node, event, at)) nodes.set(id!, applyEvent(node, event, at));
  }

  if (!runActive(run.state)) {
    for (const [id, node] of nodes) {
      if (!runActive(node.state)) continue;
      const ended: NodeExecutionState = { ...node, state: endedState(node, run.state), completedAt: run.updated_at };
      delete ended.fraction;
      nodes.set(id, ended);
    }
  }
  return nodes;
}

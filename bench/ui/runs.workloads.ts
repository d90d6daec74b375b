// Runs workload: one watch update of the canvas run, with 500 runs listed and a 200-node graph
// tracked, through the workspace's controller (merge, per-node state and previews, the run list)
// and React's re-render of the run bar and the node pieces of the cards it changed.
import { createElement, memo } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { RuntimeProvider } from "../../web/src/backend/RuntimeContext";
import type { OstrelRuntime } from "../../web/src/backend/runtime";
import { WorkspaceRunBar } from "../../web/src/features/runs/CanvasRunBar";
import { NodeRunExecution, NodeRunOutput } from "../../web/src/features/runs/NodeRun";
import { runFixture } from "../../web/src/testing/run-fixture";
import { captureRunSource } from "../../web/src/model/runs/source";
import type { WorkflowGraph } from "../../web/src/model/documents";
import { createGraph, createSidecar } from "../../web/src/model/graph";
import type { JsonValue } from "../../web/src/model/json";
import { memoryStorage } from "../../web/src/testing/memory-storage";
import type { OstrelRun } from "../../web/src/model/records";
import { createWorkspace } from "../../web/src/state/workspace";
import { WorkspaceProvider } from "../../web/src/state/WorkspaceContext";

type Time = (prepare: () => unknown, work: (input: never) => number) => Promise<unknown>;

const NODES = 200;
const LISTED = 500;
// The backend answers with the last 250 lines of the event log; the merged run keeps 5,000.
const WINDOW = 250;
const KEPT = 5000;

const record = (id: string, state: string): OstrelRun =>
  runFixture({
    id,
    state,
    run_directory: `/w/runs/bench-${id}`,
    history: [{ created_at: "2026-01-01T10:00:00+00:00", kind: "created", message: "Run created in Ostrel", details: { executor: "local" } }],
  });

// The event log of a run through its nodes in turn, ten progress events each, 100 ms apart; the
// first 5,000 events all belong to the first node.
const BASE = Date.parse("2026-01-01T10:00:00Z");
const nodeOf = (sequence: number) => Math.floor(Math.max(0, sequence - KEPT - 1) / 10) % NODES;
const at = (sequence: number) => new Date(BASE + sequence * 100).toISOString();
const completion = (node: number) => new Date(BASE + (KEPT + node * 10 + 10) * 100 + 50).toISOString();

const progressEvent = (sequence: number) => ({
  sequence,
  type: "node_progress",
  node_id: `n${nodeOf(sequence)}`,
  state: "running",
  created_at: at(sequence),
  progress: { phase: "executing", current: (sequence % 10) + 1, total: 10, unit: "steps" },
  message: "progress",
});

// The run as an inspection reports it after `step` more events: the manifest with every node
// before the current one finished with its text, and the event log's last window.
function inspection(step: number, fingerprints: { graph: string; inputs: string }): OstrelRun {
  const last = KEPT + step;
  const current = nodeOf(last);
  const nodes: JsonValue[] = [];
  for (let i = 0; i < NODES; i += 1) {
    const state = i < current ? "finished" : i === current ? "running" : "planned";
    nodes.push({
      id: `n${i}`,
      kind: "text.value",
      state,
      attempt: i <= current ? 1 : 0,
      max_attempts: 1,
      ...(i <= current ? { started_at: at(KEPT + i * 10 + 1) } : {}),
      ...(i < current ? { outputs: [{ name: "text", value: `text of n${i}`, kind: "value" }], completed_at: completion(i) } : {}),
    });
  }
  const events = [];
  for (let sequence = last - WINDOW + 1; sequence <= last; sequence += 1) events.push(progressEvent(sequence));
  return {
    ...record("bench-run", "running"),
    manifest: { source_graph_fingerprint: fingerprints.graph, source_input_fingerprint: fingerprints.inputs, state: "running", nodes },
    events,
    artifacts: [],
    node_details: [],
  };
}

// A card with its run pieces, as the canvas places them; the card itself selects nothing.
const Card = memo(function Card({ nodeId }: { nodeId: string }) {
  return createElement(
    "div",
    { className: "bench-card" },
    createElement("h3", null, nodeId),
    createElement(NodeRunExecution, { nodeId, mode: "pro" }),
    createElement(NodeRunOutput, { nodeId }),
  );
});

function Canvas({ ids }: { ids: string[] }) {
  return createElement("div", null, createElement(WorkspaceRunBar), ...ids.map((id) => createElement(Card, { key: id, nodeId: id })));
}

export async function runsWorkloads(time: Time): Promise<Record<string, unknown>> {
  let onUpdate: (run: OstrelRun) => void = () => {};
  const runtime = {
    watchRun: (_id: string, onRun: (run: OstrelRun) => void) => {
      onUpdate = onRun;
      return new Promise<void>(() => {});
    },
    artifactBlob: async () => new Blob([]),
  } as unknown as OstrelRuntime;

  const graph: WorkflowGraph = { ...createGraph(), name: "Bench", nodes: Array.from({ length: NODES }, (_, i) => ({ id: `n${i}`, kind: "text.value", arguments: { value: `v${i}` } })) };
  const workspace = createWorkspace(runtime, memoryStorage());
  workspace.ops.document.replace({ graph, inputs: {}, sidecar: createSidecar() }, true);
  const source = await captureRunSource(graph, {});
  const fingerprints = { graph: source.graphHash, inputs: source.inputHash };

  const tracked = inspection(0, fingerprints);
  tracked.events = Array.from({ length: KEPT }, (_, i) => progressEvent(i + 1));
  workspace.store.setState({ runs: Array.from({ length: LISTED }, (_, i) => record(`listed-${i}`, "finished")) });
  workspace.ops.runs.trackRun(tracked, source);

  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  const ids = graph.nodes.map((node) => node.id);
  flushSync(() => root.render(createElement(RuntimeProvider, { runtime }, createElement(WorkspaceProvider, { workspace }, createElement(Canvas, { ids })))));

  // Far enough into the run that most events belong to finished nodes.
  let step = 1000;
  flushSync(() => onUpdate(inspection(step, fingerprints)));
  // One update as it arrives; only cards whose own entry changed may render again.
  const update = (next: OstrelRun): number => {
    const before = workspace.store.getState();
    flushSync(() => onUpdate(next));
    const after = workspace.store.getState();
    if (after.canvasRun === before.canvasRun || after.runs.length !== LISTED + 1 || !after.canvasRunMatches) return -1;
    let changed = 0;
    for (const id of ids) {
      if (after.canvasExecution.get(id) !== before.canvasExecution.get(id)) changed += 1;
      if (after.canvasPreviews.get(id) !== before.canvasPreviews.get(id)) changed += 1;
    }
    return changed >= 1 && changed <= 3 ? changed : -1;
  };

  const rendered = await time(() => inspection((step += 1), fingerprints), update);
  root.unmount();
  container.remove();
  // The same without any view: what the controller's own work costs.
  const alone = await time(() => inspection((step += 1), fingerprints), update);
  return {
    "watch update, 200-node graph tracked, 500 runs listed (merge + re-render)": rendered,
    "the same watch update without views (controller and store only)": alone,
  };
}

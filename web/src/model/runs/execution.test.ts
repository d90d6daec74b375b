import { describe, expect, it } from "vitest";
import type { OstrelRun } from "../records";
import { runFixture, type RunFields } from "../../testing/run-fixture";
import { nodeExecution, readProgress, type NodeExecutionState } from "./execution";

const T = "2026-01-01T10:00:00+00:00";
const LATER = "2026-01-01T10:00:05+00:00";
const EARLIER = "2026-01-01T09:59:55+00:00";

const run = (fields: RunFields = {}): OstrelRun => runFixture({ id: "r1", updated_at: "2026-01-01T10:01:00+00:00", ...fields });

const one = (fields: RunFields, id = "a"): NodeExecutionState | undefined => nodeExecution(run(fields), [id]).get(id);

describe("readProgress", () => {
  it.each([
    ["current of total with a unit", { current: 3, total: 12, unit: "steps" }, { fraction: 0.25, detail: "3 / 12 steps" }],
    ["an own fraction wins over current / total", { fraction: 0.5, current: 1, total: 4 }, { fraction: 0.5, detail: "1 / 4" }],
    ["a fraction above 1 and nothing else", { fraction: 1.5 }, {}],
    ["a total of 0 gives no fraction, still a detail", { current: 0, total: 0 }, { detail: "0 / 0" }],
    ["current beyond total is no fraction", { current: 5, total: 4, unit: "files" }, { detail: "5 / 4 files" }],
    ["texts are no numbers", { current: "3", total: "12" }, {}],
  ])("%s", (_, progress, expected) => {
    expect(readProgress(progress)).toEqual(expected);
  });
});

describe("nodeExecution", () => {
  it("gives exactly the asked nodes, planned unless the manifest says otherwise", () => {
    const manifest = {
      nodes: [
        { id: "a", state: "finished", started_at: T, completed_at: LATER },
        { id: "b", state: 3, started_at: T },
        { id: "other", state: "failed" },
        "not a node",
      ],
    };
    const execution = nodeExecution(run({ manifest }), ["a", "b", "c"]);
    expect(Object.fromEntries(execution)).toEqual({
      a: { state: "finished", startedAt: T, completedAt: LATER },
      b: { state: "planned", startedAt: T },
      c: { state: "planned" },
    });
  });

  it.each<[string, Record<string, unknown>[], NodeExecutionState]>([
    ["a start drops phase, fraction and completion", [
      { type: "node_progress", node_id: "a", progress: { phase: "warm", fraction: 0.4 } },
      { type: "node_started", node_id: "a", created_at: T },
    ], { state: "running", startedAt: T }],
    ["progress of 3 / 12 steps", [
      { type: "node_started", node_id: "a", created_at: T },
      { type: "node_progress", node_id: "a", state: "running", phase: "outer", progress: { phase: "loading_model", current: 3, total: 12, unit: "steps" } },
    ], { state: "running", startedAt: T, phase: "loading_model", fraction: 0.25, detail: "3 / 12 steps" }],
    ["progress without a progress object takes the event's phase and clears the rest", [
      { type: "node_progress", node_id: "a", progress: { phase: "p", current: 1, total: 2 } },
      { type: "node_progress", node_id: "a", phase: "q", progress: 0.5 },
    ], { state: "planned", phase: "q" }],
    ["a fraction of 1.5 without current or total gives neither", [
      { type: "node_progress", node_id: "a", progress: { fraction: 1.5 } },
    ], { state: "planned" }],
    ["a preflight start", [{ type: "node_preflight_started", node_id: "a", state: "running" }], { state: "preflighting" }],
    ["a finish sets the completion and clears the fraction", [
      { type: "node_progress", node_id: "a", progress: { fraction: 0.9 } },
      { type: "node_finished", node_id: "a", state: "finished", created_at: T },
    ], { state: "finished", completedAt: T }],
    ["after the finish a progress event without a time is ignored", [
      { type: "node_finished", node_id: "a", state: "finished", created_at: T },
      { type: "node_progress", node_id: "a", state: "running", progress: { fraction: 0.5 } },
    ], { state: "finished", completedAt: T }],
    ["after the finish an earlier event is ignored, a later one applies", [
      { type: "node_finished", node_id: "a", state: "finished", created_at: T },
      { type: "node_progress", node_id: "a", state: "running", created_at: EARLIER, progress: { fraction: 0.1 } },
      { type: "node_progress", node_id: "a", state: "running", created_at: LATER, progress: { fraction: 0.5 } },
    ], { state: "running", completedAt: T, fraction: 0.5 }],
    ["a resume without times reopens a finished node", [
      { type: "node_finished", node_id: "a", state: "finished" },
      { type: "node_resumed", node_id: "a" },
    ], { state: "running" }],
    ["events of other nodes and without a node change nothing", [
      { type: "node_started", node_id: "b", created_at: T },
      { type: "node_started", created_at: T },
    ], { state: "planned" }],
  ])("%s", (_, events, expected) => {
    expect(one({ events })).toEqual(expected);
  });

  it("applies events to what the manifest recorded", () => {
    const manifest = { nodes: [{ id: "a", state: "finished", completed_at: T }] };
    expect(one({ manifest, events: [{ type: "node_resumed", node_id: "a", created_at: LATER }] })).toEqual({ state: "running", startedAt: LATER });
    expect(one({ manifest, events: [{ type: "node_resumed", node_id: "a", created_at: EARLIER }] })).toEqual({ state: "finished", completedAt: T });
  });

  it.each([
    ["finished", "running", "unknown", "Result unavailable"],
    ["failed", "running", "interrupted", "Stopped"],
    ["cancelled", "running", "cancelled", "Cancelled"],
    ["finished", "planned", "skipped", "Not run"],
    ["cancelled", "planned", "skipped", "Not run"],
    ["failed", "queued", "interrupted", "Stopped"],
  ])("a run ended %s leaves a %s node %s", (runState, nodeState, expected) => {
    const updated = "2026-01-01T10:02:00+00:00";
    const manifest = { nodes: [{ id: "a", state: nodeState }] };
    const events = [{ type: "node_progress", node_id: "a", progress: { fraction: 0.5 } }];
    expect(one({ state: runState, updated_at: updated, manifest, events })).toEqual({ state: expected, completedAt: updated });
  });

  it("leaves ended nodes alone when the run ends, and everything while it runs", () => {
    const manifest = { nodes: [{ id: "a", state: "failed" }, { id: "b", state: "running" }] };
    expect(Object.fromEntries(nodeExecution(run({ state: "failed", manifest }), ["a"]))).toEqual({ a: { state: "failed" } });
    expect(Object.fromEntries(nodeExecution(run({ state: "queued", manifest }), ["b"]))).toEqual({ b: { state: "running" } });
  });
});

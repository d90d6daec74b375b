import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OstrelRuntime } from "../backend/runtime";
import type { InputValues, WorkflowGraph } from "../model/documents";
import { createGraph } from "../model/graph";
import type { OstrelRun } from "../model/records";
import { createWorkspace } from "./workspace";

const run = (id: string, state = "starting"): OstrelRun =>
  ({ id, executor: "local", run_directory: `runs/${id}`, state, created_at: "", updated_at: "", result: null, stderr: "", history: [] }) as unknown as OstrelRun;

function setup(startRun: (graph: WorkflowGraph, inputs: InputValues, executor: string) => Promise<OstrelRun>, watchRun = vi.fn<OstrelRuntime["watchRun"]>(async () => {})) {
  const runtime = { startRun: vi.fn<OstrelRuntime["startRun"]>(startRun), watchRun, probeExecutor: vi.fn(async () => ({ exit_code: 1, result: null, stdout: "", stderr: "" })) };
  const workspace = createWorkspace(runtime as unknown as OstrelRuntime, null);
  const graph: WorkflowGraph = {
    ...createGraph(),
    name: "Sweep",
    inputs: { seed: { type: "integer" }, steps: { type: "integer", minimum: 1, maximum: 4 } },
    nodes: [{ id: "gen", kind: "image.generate", arguments: { model: "image-a", seed: { $ref: "inputs.seed" } } }],
  };
  workspace.ops.document.setGraph(graph);
  workspace.ops.document.setInputs({ seed: 1, steps: 2 });
  return { ...workspace, runtime };
}

let counter = 0;
const started = async () => run(`r${++counter}`);

beforeEach(() => {
  counter = 0;
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe("a sweep of variations", () => {
  it("starts one run per value, lists them first and follows them", async () => {
    const { ops, store, runtime } = setup(started);
    store.setState({ runs: [run("old", "finished")] });
    await ops.variations.runVariations({ name: "steps", label: "Steps", kind: "number" }, 6);
    expect(runtime.startRun.mock.calls.map(([, inputs]) => inputs.steps)).toEqual([1, 2, 2, 3, 3, 4]);
    const state = store.getState();
    expect(state.variations.map((variation) => [variation.label, variation.run.id])).toEqual([
      ["1", "r1"],
      ["2", "r2"],
      ["2", "r3"],
      ["3", "r4"],
      ["3", "r5"],
      ["4", "r6"],
    ]);
    expect([state.variationField, state.variationBusy]).toEqual(["steps", false]);
    expect(state.runs.map((entry) => entry.id)).toEqual(["r1", "r2", "r3", "r4", "r5", "r6", "old"]);
    expect(state.toasts.at(-1)).toMatchObject({ title: "Running 6 variations", message: "Varying Steps on local" });
    expect(runtime.watchRun.mock.calls.map(([id]) => id)).toEqual(["r1", "r2", "r3", "r4", "r5", "r6"]);
  });

  it.each([
    [30, 24],
    [1, 2],
  ])("a count of %s starts %s runs", async (count, expected) => {
    const { ops, runtime } = setup(started);
    await ops.variations.runVariations({ name: "seed", label: "Seed", kind: "seed" }, count);
    expect(runtime.startRun).toHaveBeenCalledTimes(expected);
  });

  it("is refused before any run starts when one request would be refused", async () => {
    const { ops, store, runtime } = setup(started);
    store.setState({ executor: "" });
    await ops.variations.runVariations({ name: "steps", label: "Steps", kind: "number" }, 3);
    expect(runtime.startRun).not.toHaveBeenCalled();
    expect(store.getState().diagnostics[0]).toMatchObject({ title: "Variations failed", message: "1: executor must be a non-empty string" });
    expect(store.getState().variations).toEqual([]);
  });

  it("fails as a whole when any start fails, keeping the earlier variations", async () => {
    const { ops, store } = setup(async () => {
      if (++counter === 2) throw new Error("disk full");
      return run(`r${counter}`);
    });
    store.setState({ variations: [{ label: "kept", run: run("k", "finished") }] });
    await ops.variations.runVariations({ name: "steps", label: "Steps", kind: "number" }, 3);
    const state = store.getState();
    expect(state.diagnostics[0]).toMatchObject({ title: "Variations failed", message: "disk full" });
    expect(state.variations.map((variation) => variation.label)).toEqual(["kept"]);
    expect(state.variationBusy).toBe(false);
  });

  it("replaces a variation's run with each update and stops following it when cleared", async () => {
    let report: ((run: OstrelRun) => void) | undefined;
    let signal: AbortSignal | undefined;
    const watchRun = vi.fn<OstrelRuntime["watchRun"]>(async (_id, onRun, abort) => {
      report = onRun;
      signal = abort;
    });
    const { ops, store } = setup(started, watchRun);
    await ops.variations.runVariations({ name: "steps", label: "Steps", kind: "number" }, 2);
    report!(run("r2", "finished"));
    expect(store.getState().variations.map((variation) => variation.run.state)).toEqual(["starting", "finished"]);
    ops.variations.clearVariations();
    expect([store.getState().variations, store.getState().variationField, signal!.aborted]).toEqual([[], null, true]);
  });
});

describe("a model race", () => {
  it("starts the first six models on copies of the graph and shows the App view", async () => {
    const { ops, store, runtime } = setup(started);
    const models = ["m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8"];
    await ops.variations.runModelRace("gen", models);
    expect(runtime.startRun.mock.calls.map(([graph]) => graph.nodes[0]!.arguments.model)).toEqual(models.slice(0, 6));
    expect(store.getState().history.present.graph.nodes[0]!.arguments.model).toBe("image-a");
    const state = store.getState();
    expect([state.view, state.variationField, state.variations[0]!.label]).toEqual(["app", "model", "m1"]);
    expect(state.toasts.at(-1)).toMatchObject({ title: "Comparing 6 models", message: "on local" });
  });
});

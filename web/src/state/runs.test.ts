import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OstrelRuntime } from "../backend/runtime";
import { sha256Canonical } from "../model/canonical";
import type { InputValues, WorkflowGraph } from "../model/documents";
import { createGraph } from "../model/graph";
import { memoryStorage } from "../testing/memory-storage";
import type { OstrelRun } from "../model/records";
import { runFixture, type RunFields } from "../testing/run-fixture";
import { CANCEL_FOLLOW_READS } from "../backend/polling";
import { CANCEL_FAILED, CANVAS_SEARCH_DELAY_MS, STREAM_DISCONNECTED } from "./canvas-run";
import { createWorkspace, type Workspace } from "./workspace";

const GRAPH: WorkflowGraph = {
  ...createGraph(),
  name: "Greeting",
  nodes: [
    { id: "hello", kind: "text.value", arguments: { value: "Hello" } },
    { id: "shout", kind: "text.template", arguments: { template: "{x}!", values: { x: { $ref: "nodes.hello.outputs.text" } } } },
  ],
};
const INPUTS: InputValues = { prompt: "a fox" };

let counter = 0;
function run(fields: RunFields = {}): OstrelRun {
  counter += 1;
  return runFixture({ id: `run-${counter}`, run_directory: `/w/runs/greeting-${counter}`, state: "starting", ...fields });
}

const finishedNodes = [
  { id: "hello", state: "finished", outputs: [{ name: "text", value: "Hello", kind: "value" }] },
  { id: "shout", state: "finished", outputs: [{ name: "text", value: "Hello!", kind: "value" }] },
];

async function manifestOf(graph: WorkflowGraph, inputs: InputValues, nodes: unknown[] = finishedNodes) {
  return { source_graph_fingerprint: await sha256Canonical(graph), source_input_fingerprint: await sha256Canonical(inputs), nodes };
}

interface Watch {
  id: string;
  onRun(run: OstrelRun): void;
  signal?: AbortSignal;
  settled: boolean;
  resolve(): void;
  reject(error: unknown): void;
}

function fakeRuntime() {
  const watches: Watch[] = [];
  const runtime = {
    startRun: vi.fn(async () => run()),
    listRuns: vi.fn(async () => ({ runs: [] as OstrelRun[] })),
    inspectRun: vi.fn(async (id: string): Promise<OstrelRun> => run({ id, state: "finished" })),
    cancelRun: vi.fn(async (id: string) => run({ id, state: "cancelled" })),
    fetchRun: vi.fn(async (id: string) => run({ id, state: "finished", remote_reference: "ssh://gpu-box/runs/x" })),
    retryRun: vi.fn(async (id: string) => run({ id, state: "queued", remote_reference: "ssh://gpu-box/runs/y" })),
    resumeRun: vi.fn(async (id: string) => run({ id, state: "starting" })),
    watchRun: vi.fn(
      (id: string, onRun: (run: OstrelRun) => void, signal?: AbortSignal) =>
        new Promise<void>((resolve, reject) => {
          const watch: Watch = {
            id,
            onRun,
            signal,
            settled: false,
            resolve: () => ((watch.settled = true), resolve()),
            reject: (error) => ((watch.settled = true), reject(error)),
          };
          watches.push(watch);
        }),
    ),
  };
  return { runtime, watches, live: () => watches.filter((watch) => !watch.settled && !watch.signal?.aborted) };
}

// Hashing finishes outside the timers; a few turns of the real event loop let it land.
const realTimeout = globalThis.setTimeout;
const turn = () => new Promise((resolve) => realTimeout(resolve, 0));
const settle = async () => {
  for (let i = 0; i < 20; i += 1) await turn();
};
const until = async (condition: () => boolean) => {
  while (!condition()) await turn();
};

let workspace: Workspace;
let fake: ReturnType<typeof fakeRuntime>;
const state = () => workspace.store.getState();
const ops = () => workspace.ops;

function open() {
  fake = fakeRuntime();
  workspace = createWorkspace(fake.runtime as unknown as OstrelRuntime, memoryStorage());
  workspace.ops.document.replace({ ...workspace.store.getState().history.present, graph: GRAPH, inputs: INPUTS }, true);
}

const editPrompt = (value: string) => ops().document.setInputs({ ...state().history.present.inputs, prompt: value });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  open();
});
afterEach(() => vi.useRealTimers());

describe("starting a run", () => {
  it("tracks the started run, matching at once before any manifest, lists and selects it, and says so", async () => {
    const started = run({ executor: "ssh:gpu-box" });
    fake.runtime.startRun.mockResolvedValueOnce(started);
    workspace.store.setState({ view: "json", executors: ["local", "ssh:gpu-box"] });
    const busy: (string | null)[] = [];
    workspace.store.subscribe(() => busy.push(state().busy));
    await ops().runs.runGraph({ target: "ssh:gpu-box" });

    expect(fake.runtime.startRun).toHaveBeenCalledWith(GRAPH, INPUTS, "ssh:gpu-box");
    expect(busy).toContain("Submitting");
    expect([state().busy, state().runStarting, state().executor, state().view]).toEqual([null, false, "ssh:gpu-box", "canvas"]);
    expect([state().canvasRun, state().selectedRun, state().runs[0]]).toEqual([started, started, started]);
    expect(state().canvasRunMatches).toBe(true);
    expect(state().toasts.map((toast) => [toast.tone, toast.title, toast.message])).toEqual([["info", "Run started", "Greeting on ssh:gpu-box"]]);
    expect(fake.live().map((watch) => watch.id)).toEqual([started.id]);
  });

  it("keeps the view for the App view and remembers the run there", async () => {
    workspace.store.setState({ view: "app" });
    await ops().runs.runGraph({ keepView: true });
    expect([state().view, state().appRunId]).toEqual(["app", state().canvasRun!.id]);
  });

  it("starts one run while a start is under way, from the button and the shortcut alike", async () => {
    let answer: (run: OstrelRun) => void = () => {};
    fake.runtime.startRun.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    const first = ops().runs.runGraph();
    expect(state().runStarting).toBe(true);
    await until(() => fake.runtime.startRun.mock.calls.length > 0);
    await ops().runs.runGraph();
    answer(run());
    await first;
    expect(fake.runtime.startRun).toHaveBeenCalledTimes(1);
    expect(state().runStarting).toBe(false);
  });

  it("shows a refused start and leaves the canvas run as it was", async () => {
    await ops().runs.runGraph();
    const tracked = state().canvasRun;
    fake.runtime.startRun.mockRejectedValueOnce(new Error("executor is offline"));
    await ops().runs.runGraph();
    expect(state().canvasRun).toBe(tracked);
    expect(state().diagnostics).toEqual([{ severity: "blocker", title: "Run failed", message: "executor is offline" }]);
    expect(state().toasts.at(-1)!.title).toBe("Run failed");
    expect([state().busy, state().runStarting]).toEqual([null, false]);
  });
});

describe("the canvas run", () => {
  it("merges every watch update, shows node execution and outputs, and stops watching once the run ends", async () => {
    await ops().runs.runGraph();
    const id = state().canvasRun!.id;
    const manifest = await manifestOf(GRAPH, INPUTS, [{ id: "hello", state: "running" }]);
    fake.live()[0].onRun(run({ id, state: "running", manifest, events: [{ sequence: 1, type: "node_started", node_id: "hello", created_at: "t" }] }));
    expect(state().canvasExecution.get("hello")).toEqual({ state: "running", startedAt: "t" });
    expect(state().canvasExecution.get("shout")).toEqual({ state: "planned" });
    const shoutBefore = state().canvasExecution.get("shout");

    fake.live()[0].onRun(run({ id, state: "finished", manifest: await manifestOf(GRAPH, INPUTS), events: [{ sequence: 2, type: "node_finished", node_id: "hello", state: "finished" }] }));
    expect(state().canvasRun!.events!.map((event) => event.sequence)).toEqual([1, 2]);
    expect(state().canvasExecution.get("hello")!.state).toBe("finished");
    expect(state().canvasExecution.get("shout")).not.toBe(shoutBefore);
    expect(state().canvasPreviews.get("shout")!.items).toEqual([{ outputName: "text", value: "Hello!" }]);
    expect(fake.live()).toEqual([]);
    expect(state().runs[0]).toBe(state().canvasRun);
  });

  it("keeps the entry of every node an update did not change", async () => {
    await ops().runs.runGraph();
    const id = state().canvasRun!.id;
    const manifest = await manifestOf(GRAPH, INPUTS, [{ id: "hello", state: "running" }, { id: "shout", state: "planned" }]);
    fake.live()[0].onRun(run({ id, state: "running", manifest }));
    const before = { execution: state().canvasExecution, shout: state().canvasExecution.get("shout") };
    fake.live()[0].onRun(run({ id, state: "running", manifest: await manifestOf(GRAPH, INPUTS, [{ id: "hello", state: "finished" }]) }));
    expect(state().canvasExecution).not.toBe(before.execution);
    expect(state().canvasExecution.get("shout")).toBe(before.shout);
    const unchanged = state().canvasExecution;
    fake.live()[0].onRun(run({ id, state: "running", updated_at: "later" }));
    expect(state().canvasExecution).toBe(unchanged);
  });

  it("marks the run previous after an edit, without node execution, and matches again after undo", async () => {
    await ops().runs.runGraph();
    const id = state().canvasRun!.id;
    fake.live()[0].onRun(run({ id, state: "finished", manifest: await manifestOf(GRAPH, INPUTS) }));
    editPrompt("a cat");
    expect(state().canvasRunMatches).toBe(false);
    expect(state().canvasExecution.size).toBe(0);
    expect(state().canvasPreviews.get("hello")!.previous).toBe(true);
    ops().document.undo();
    expect(state().canvasRunMatches).toBe(true);
    expect(state().canvasExecution.get("hello")!.state).toBe("finished");
    expect(state().canvasPreviews.get("hello")!.previous).toBeUndefined();
    // An edit that comes back to the same content matches too: the texts are compared.
    editPrompt("a cat");
    editPrompt("a fox");
    expect(state().canvasRunMatches).toBe(true);
  });

  it("shows a broken watch, and Reconnect watches again", async () => {
    await ops().runs.runGraph();
    fake.live()[0].reject(new Error("connection refused"));
    await settle();
    expect(state().canvasStreamError).toBe(STREAM_DISCONNECTED);
    ops().runs.reconnectCanvasRun();
    expect(state().canvasStreamError).toBeNull();
    expect(fake.live().length).toBe(1);
  });

  it("drops an update that arrives after its watch was stopped", async () => {
    await ops().runs.runGraph();
    const stale = fake.live()[0];
    ops().runs.resetCanvasRun();
    stale.onRun(run({ id: stale.id, state: "running" }));
    expect(state().canvasRun).toBeNull();
  });

  it("cancels: the reply is merged, keeping the manifest, then the run is read again; a failed cancel asks to reconnect", async () => {
    await ops().runs.runGraph();
    const id = state().canvasRun!.id;
    const manifest = await manifestOf(GRAPH, INPUTS, [{ id: "hello", state: "running" }]);
    fake.live()[0].onRun(run({ id, state: "running", manifest }));
    // What the folder holds once the run has ended: the cancel's reply carries the record alone.
    const details = [{ id: "hello", directory: "nodes/01-hello", preflight: null, stdout: "text: 5 characters\n", stderr: "" }];
    const artifacts = [{ name: "image", kind: "image", path: "nodes/01-hello/image.png" }];
    fake.runtime.inspectRun.mockResolvedValueOnce(run({ id, state: "cancelled", manifest, node_details: details, artifacts }));
    ops().runs.showRunDetails();
    await ops().runs.cancelCanvasRun();
    expect(fake.runtime.cancelRun).toHaveBeenCalledWith(id);
    expect(fake.runtime.inspectRun).toHaveBeenCalledWith(id);
    expect([state().canvasRun!.state, state().canvasRun!.manifest]).toEqual(["cancelled", manifest]);
    expect(state().canvasExecution.get("hello")!.state).toBe("cancelled");
    expect([state().selectedRun!.node_details, state().selectedRun!.artifacts]).toEqual([details, artifacts]);
    expect(fake.live()).toEqual([]);

    fake.runtime.cancelRun.mockRejectedValueOnce(new Error("gone"));
    await ops().runs.cancelCanvasRun();
    expect(state().canvasStreamError).toBe(CANCEL_FAILED);
  });

  it("after a cancel reads the run at the watch's interval until its worker has closed the record, and no longer", async () => {
    await ops().runs.runGraph();
    const id = state().canvasRun!.id;
    const entry = (kind: string, message: string) => ({ created_at: "2026-01-01T10:00:01+00:00", kind, message, details: {} });
    const marked = [entry("created", "Run created in Ostrel"), entry("execution_started", "Run process started"), entry("cancelled", "Cancellation requested")];
    const closed = [...marked, entry("execution_finished", "Run process ended in state cancelled")];
    fake.runtime.cancelRun.mockResolvedValueOnce(run({ id, state: "cancelled", history: marked }));
    fake.runtime.inspectRun
      .mockResolvedValueOnce(run({ id, state: "cancelled", history: marked }))
      .mockResolvedValueOnce(run({ id, state: "cancelled", history: marked }))
      .mockResolvedValueOnce(run({ id, state: "cancelled", exit_code: -1, stderr: "killed", history: closed }));
    ops().runs.showRunDetails();
    await ops().runs.cancelCanvasRun();
    expect(fake.runtime.inspectRun).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(349);
    expect(fake.runtime.inspectRun).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.runtime.inspectRun).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(350);
    expect(fake.runtime.inspectRun).toHaveBeenCalledTimes(3);
    expect([state().selectedRun!.exit_code, state().selectedRun!.stderr, state().selectedRun!.history.at(-1)!.message]).toEqual([
      -1,
      "killed",
      "Run process ended in state cancelled",
    ]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(fake.runtime.inspectRun).toHaveBeenCalledTimes(3);
  });

  it("stops reading a cancelled run whose worker never closes it after a bounded time, or once another run is tracked", async () => {
    await ops().runs.runGraph();
    const id = state().canvasRun!.id;
    const marked = [{ created_at: "2026-01-01T10:00:01+00:00", kind: "created", message: "Run created in Ostrel", details: {} }];
    fake.runtime.cancelRun.mockResolvedValue(run({ id, state: "cancelled", history: marked }));
    fake.runtime.inspectRun.mockImplementation(async (runId: string) => run({ id: runId, state: "cancelled", history: marked }));
    await ops().runs.cancelCanvasRun();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fake.runtime.inspectRun).toHaveBeenCalledTimes(1 + CANCEL_FOLLOW_READS);

    fake.runtime.inspectRun.mockClear();
    await ops().runs.cancelCanvasRun();
    ops().runs.trackRun(run({ id: "other", state: "finished" }));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fake.runtime.inspectRun).toHaveBeenCalledTimes(1);
  });

  it("pins only completed final outputs, keeps pins across runs, and drops them when the document is replaced", async () => {
    await ops().runs.runGraph();
    const id = state().canvasRun!.id;
    const preview = { name: "preview", kind: "graph.preview", path: "p.png" };
    const nodes = [
      { id: "hello", state: "finished", outputs: [{ name: "text", value: "Hello" }] },
      // Only the preview it shows while it runs, then its output beside that preview.
      { id: "shout", state: "finished", outputs: [], artifacts: [preview] },
      { id: "image", state: "finished", outputs: [{ name: "image", path: "i.png", kind: "image" }], artifacts: [preview] },
    ];
    fake.live()[0].onRun(run({ id, state: "running", manifest: await manifestOf(GRAPH, INPUTS, nodes) }));
    ops().runs.pinOutput("hello");
    ops().runs.pinOutput("shout");
    ops().runs.pinOutput("image");
    ops().runs.pinOutput("nothing");
    expect([...state().canvasPins.keys()]).toEqual(["hello", "image"]);
    expect(state().canvasPins.get("hello")).not.toBe(state().canvasPreviews.get("hello"));
    await ops().runs.runGraph();
    expect(state().canvasPins.get("hello")!.runId).toBe(id);
    ops().runs.unpinOutput("hello");
    ops().runs.unpinOutput("image");
    expect(state().canvasPins.size).toBe(0);
    ops().runs.pinOutput("hello");
    ops().editing.newWorkflow();
    expect([state().canvasRun, state().canvasPins.size]).toEqual([null, 0]);
  });
});

describe("finding the canvas run", () => {
  it("finds a run of the document among the first eight of the list, after the edits pause", async () => {
    const manifest = await manifestOf(GRAPH, INPUTS);
    const listed = Array.from({ length: 9 }, () => run({ state: "finished" }));
    fake.runtime.inspectRun.mockImplementation(async (id: string) => run({ id, state: "finished", manifest: id === listed[6].id ? manifest : {} }));
    fake.runtime.listRuns.mockResolvedValueOnce({ runs: listed });
    await ops().runs.loadRuns();
    vi.advanceTimersByTime(CANVAS_SEARCH_DELAY_MS - 1);
    await settle();
    expect(fake.runtime.inspectRun).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    await settle();
    expect(fake.runtime.inspectRun.mock.calls.map(([id]) => id)).toEqual(listed.slice(0, 7).map((entry) => entry.id));
    expect(state().canvasRun!.id).toBe(listed[6].id);
    expect(state().canvasRunMatches).toBe(true);
    expect(state().runs[0].id).toBe(listed[6].id);
  });

  it("an undo or redo across a replacement starts the canvas over and finds the run of the document it brings", async () => {
    const manifest = await manifestOf(GRAPH, INPUTS);
    await ops().runs.runGraph();
    const first = state().canvasRun!.id;
    ops().editing.newWorkflow();
    await ops().runs.runGraph();
    expect(state().canvasRun!.id).not.toBe(first);
    fake.runtime.inspectRun.mockImplementation(async (id: string) => run({ id, state: "finished", manifest: id === first ? manifest : {} }));
    const after = async (step: () => void) => {
      step();
      expect(state().canvasRun).toBeNull();
      vi.advanceTimersByTime(CANVAS_SEARCH_DELAY_MS);
      await settle();
      return state().canvasRun?.id;
    };
    // The new document's run matches nothing it finds again: its start's source went with it.
    expect([await after(ops().document.undo), await after(ops().document.redo)]).toEqual([first, undefined]);
  });

  it("does not look at the ninth run", async () => {
    const manifest = await manifestOf(GRAPH, INPUTS);
    const listed = Array.from({ length: 9 }, () => run({ state: "finished" }));
    fake.runtime.inspectRun.mockImplementation(async (id: string) => run({ id, state: "finished", manifest: id === listed[8].id ? manifest : {} }));
    fake.runtime.listRuns.mockResolvedValueOnce({ runs: listed });
    await ops().runs.loadRuns();
    vi.advanceTimersByTime(CANVAS_SEARCH_DELAY_MS);
    await settle();
    expect(fake.runtime.inspectRun).toHaveBeenCalledTimes(8);
    expect(state().canvasRun).toBeNull();
  });

  it("searches once per pause in typing and asks again only about runs that may still change", async () => {
    const listed = [run({ state: "finished" }), run({ state: "running" }), run({ state: "failed" })];
    fake.runtime.inspectRun.mockImplementation(async (id: string) => ({ ...listed.find((entry) => entry.id === id)!, manifest: {} }));
    fake.runtime.listRuns.mockResolvedValueOnce({ runs: listed });
    await ops().runs.loadRuns();
    for (const letter of "a cat in a hat") {
      editPrompt(`${state().history.present.inputs.prompt}${letter}`);
      vi.advanceTimersByTime(100);
      await settle();
    }
    expect(fake.runtime.inspectRun).not.toHaveBeenCalled();
    vi.advanceTimersByTime(CANVAS_SEARCH_DELAY_MS);
    await settle();
    expect(fake.runtime.inspectRun).toHaveBeenCalledTimes(3);
    editPrompt("a dog");
    vi.advanceTimersByTime(CANVAS_SEARCH_DELAY_MS);
    await settle();
    expect(fake.runtime.inspectRun.mock.calls.slice(3).map(([id]) => id)).toEqual([listed[1].id]);
  });

  it("skips a run whose inspection fails, and gives up when a run is tracked meanwhile", async () => {
    const manifest = await manifestOf(GRAPH, INPUTS);
    const listed = [run({ state: "finished" }), run({ state: "finished" }), run({ state: "finished" })];
    let release: () => void = () => {};
    fake.runtime.inspectRun
      .mockRejectedValueOnce(new Error("unreadable"))
      .mockImplementationOnce(async (id) => run({ id, state: "finished", manifest }));
    fake.runtime.listRuns.mockResolvedValueOnce({ runs: listed });
    await ops().runs.loadRuns();
    vi.advanceTimersByTime(CANVAS_SEARCH_DELAY_MS);
    await settle();
    expect(state().canvasRun!.id).toBe(listed[1].id);

    ops().runs.resetCanvasRun();
    fake.runtime.inspectRun.mockImplementationOnce((id) => new Promise((resolve) => (release = () => resolve(run({ id, state: "running", manifest })))));
    vi.advanceTimersByTime(CANVAS_SEARCH_DELAY_MS);
    await settle();
    const started = run({ state: "starting" });
    fake.runtime.startRun.mockResolvedValueOnce(started);
    await ops().runs.runGraph();
    release();
    await settle();
    expect(state().canvasRun!.id).toBe(started.id);
  });
});

describe("the Runs view's operations", () => {
  it("refreshes the list and inspects the selected run again; a failure keeps both", async () => {
    const selected = run({ state: "finished" });
    workspace.store.setState({ selectedRun: selected });
    fake.runtime.listRuns.mockResolvedValueOnce({ runs: [run(), selected] });
    const inspected = run({ id: selected.id, state: "finished", updated_at: "fresh" });
    fake.runtime.inspectRun.mockResolvedValueOnce(inspected);
    await ops().runs.refreshRuns();
    expect([state().runs.length, state().selectedRun]).toEqual([2, inspected]);

    fake.runtime.listRuns.mockRejectedValueOnce(new Error("no workspace"));
    await ops().runs.refreshRuns();
    expect(state().runs.length).toBe(2);
    expect(state().diagnostics[0]).toEqual({ severity: "blocker", title: "Run refresh failed", message: "no workspace" });
  });

  it("lists the runs silently at start", async () => {
    fake.runtime.listRuns.mockRejectedValueOnce(new Error("no workspace"));
    await ops().runs.loadRuns();
    expect([state().diagnostics, state().toasts]).toEqual([[], []]);
  });

  it.each([
    ["select", () => ops().runs.selectRun("r"), "inspectRun", "Run inspection failed"],
    ["cancel", () => ops().runs.cancelRun("r"), "cancelRun", "Cancellation failed"],
    ["fetch", () => ops().runs.fetchRun("r", false, ["a"]), "fetchRun", "Download failed"],
    ["retry", () => ops().runs.retryRun("r"), "retryRun", "Retry failed"],
    ["resume", () => ops().runs.resumeRun("r"), "resumeRun", "Resume failed"],
  ] as const)("shows a failed %s with its title", async (_, operation, method, title) => {
    fake.runtime[method].mockRejectedValueOnce(new Error("refused"));
    await operation();
    expect(state().diagnostics).toEqual([{ severity: "blocker", title, message: "refused" }]);
  });

  it.each([
    ["another run", false],
    ["the canvas run", true],
  ])("after a cancel of %s reads it at the watch's interval until its worker has closed the record", async (_, canvasRun) => {
    await ops().runs.runGraph();
    if (!canvasRun) workspace.store.setState({ selectedRun: run({ state: "running" }) });
    const id = state().selectedRun!.id;
    const entry = (kind: string, message: string) => ({ created_at: "2026-01-01T10:00:01+00:00", kind, message, details: {} });
    const marked = [entry("created", "Run created in Ostrel"), entry("execution_started", "Run process started"), entry("cancelled", "Cancellation requested")];
    const closed = [...marked, entry("execution_finished", "Run process ended in state cancelled")];
    fake.runtime.cancelRun.mockResolvedValueOnce(run({ id, state: "cancelled", history: marked }));
    fake.runtime.listRuns.mockResolvedValueOnce({ runs: [run({ id, state: "cancelled", history: marked })] });
    fake.runtime.inspectRun
      .mockResolvedValueOnce(run({ id, state: "cancelled", history: marked }))
      .mockResolvedValueOnce(run({ id, state: "cancelled", exit_code: -1, stderr: "killed", history: closed }));
    const closing = (shown: OstrelRun | null) => [shown!.exit_code, shown!.stderr, shown!.history.at(-1)!.message];
    await ops().runs.cancelRun(id);
    expect(fake.runtime.inspectRun).toHaveBeenCalledTimes(1);
    expect(state().selectedRun!.history.at(-1)!.message).toBe("Cancellation requested");
    await vi.advanceTimersByTimeAsync(350);
    expect(fake.runtime.inspectRun).toHaveBeenCalledTimes(2);
    expect(closing(state().selectedRun)).toEqual([-1, "killed", "Run process ended in state cancelled"]);
    if (canvasRun) expect(closing(state().canvasRun)).toEqual(closing(state().selectedRun));
    // Only the canvas's watch of its own run, still going, is left.
    expect(fake.live().map((watch) => watch.id)).toEqual(canvasRun ? [] : [state().canvasRun!.id]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(fake.runtime.inspectRun).toHaveBeenCalledTimes(2);
  });

  it("fetches, refreshes and says what was downloaded", async () => {
    await ops().runs.fetchRun("r", false, ["image"]);
    expect(fake.runtime.fetchRun).toHaveBeenCalledWith("r", false, ["image"]);
    expect(fake.runtime.listRuns).toHaveBeenCalledTimes(1);
    expect(state().selectedRun!.id).toBe("r");
    await ops().runs.fetchRun("r", true, []);
    expect(state().toasts.map((toast) => toast.message)).toEqual(["Selected outputs downloaded.", "All artifacts downloaded."]);
  });

  it("tracks the canvas run again after a resume or a retry of it", async () => {
    await ops().runs.runGraph();
    const id = state().canvasRun!.id;
    await ops().runs.cancelCanvasRun();
    await ops().runs.resumeRun(id);
    expect([state().canvasRun!.state, state().selectedRun!.state, state().runs[0].id]).toEqual(["starting", "starting", id]);
    expect(state().canvasRunMatches).toBe(true);
    expect(fake.live().map((watch) => watch.id)).toEqual([id]);
    await ops().runs.retryRun(id);
    expect(state().canvasRun!.state).toBe("queued");
    await ops().runs.resumeRun("other");
    expect(state().canvasRun!.id).toBe(id);
  });

  it("follows the selected run while it goes, unless it is the canvas run", async () => {
    const selected = run({ state: "running" });
    workspace.store.setState({ selectedRun: selected, runs: [run(), selected] });
    expect(fake.live().map((watch) => watch.id)).toEqual([selected.id]);
    const update = run({ id: selected.id, state: "running", updated_at: "next" });
    fake.live()[0].onRun(update);
    expect([state().selectedRun, state().runs[0]]).toEqual([update, update]);
    fake.live()[0].onRun(run({ id: selected.id, state: "finished" }));
    expect(fake.live()).toEqual([]);

    workspace.store.setState({ selectedRun: run({ state: "queued" }) });
    fake.live()[0].reject(new Error("gone"));
    await settle();
    expect(state().diagnostics[0].title).toBe("Run stream failed");

    await ops().runs.runGraph();
    ops().runs.showRunDetails();
    expect([state().view, state().selectedRun]).toEqual(["runs", state().canvasRun]);
    expect(fake.live().map((watch) => watch.id)).toEqual([state().canvasRun!.id]);
  });
});

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Profiler, act, type ReactNode } from "react";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { RuntimeProvider } from "../../backend/RuntimeContext";
import type { OstrelRuntime } from "../../backend/runtime";
import { createGraph } from "../../model/graph";
import { memoryStorage } from "../../testing/memory-storage";
import type { OstrelRun } from "../../model/records";
import { createWorkspace, type Workspace } from "../../state/workspace";
import { WorkspaceProvider } from "../../state/WorkspaceContext";
import { NodeRunExecution, NodeRunOutput } from "./NodeRun";
import { runFixture } from "../../testing/run-fixture";
import { captureRunSource } from "../../model/runs/source";

const IDS = ["a", "b", "c"];
let workspace: Workspace;
let update: (run: OstrelRun) => void;
const renders = new Map<string, number>();

function counted(id: string, children: ReactNode) {
  return (
    <Profiler id={id} onRender={() => renders.set(id, (renders.get(id) ?? 0) + 1)}>
      {children}
    </Profiler>
  );
}

// The tracked run with node a running at `step`, b finished with a text, c not started.
const inspection = (step: number, fingerprints: Record<string, string>) =>
  runFixture({
    id: "r1",
    manifest: {
      ...fingerprints,
      nodes: [
        { id: "a", state: "running" },
        { id: "b", state: "finished", outputs: [{ name: "text", value: "Hello!" }] },
        { id: "c", state: "planned" },
      ],
    },
    events: [{ sequence: step, type: "node_progress", node_id: "a", progress: { current: step, total: 10, unit: "steps" } }],
  });

// A card's run pieces, as the card places them.
const Pieces = ({ nodeId, mode }: { nodeId: string; mode: "easy" | "pro" }) => (
  <>
    <NodeRunExecution nodeId={nodeId} mode={mode} />
    <NodeRunOutput nodeId={nodeId} />
  </>
);

async function open(mode: "easy" | "pro") {
  const runtime = {
    watchRun: (_id: string, onRun: (run: OstrelRun) => void) => {
      update = onRun;
      return new Promise<void>(() => {});
    },
    artifactBlob: async () => new Blob(["png"], { type: "image/png" }),
    importRunArtifact: async (_id: string, path: string) => ({ name: "image.png", path: `assets/${path.split("/").pop()}`, content_type: "image/png", size_bytes: 3 }),
  } as unknown as OstrelRuntime;
  workspace = createWorkspace(runtime, memoryStorage());
  const graph = { ...createGraph(), nodes: IDS.map((id) => ({ id, kind: "text.value", arguments: {} })) };
  workspace.ops.document.replace({ ...workspace.store.getState().history.present, graph }, true);
  const source = await captureRunSource(graph, {});
  const fingerprints = { source_graph_fingerprint: source.graphHash, source_input_fingerprint: source.inputHash };
  workspace.ops.runs.trackRun(runFixture({ id: "r1", state: "starting" }), source);
  render(
    <RuntimeProvider runtime={runtime}>
      <WorkspaceProvider workspace={workspace}>{IDS.map((id) => counted(id, <Pieces key={id} nodeId={id} mode={mode} />))}</WorkspaceProvider>
    </RuntimeProvider>,
  );
  return fingerprints;
}

beforeEach(() => renders.clear());
afterEach(cleanup);

describe("a card's run pieces", () => {
  it("re-render only for the nodes a watch update changed", async () => {
    const fingerprints = await open("pro");
    act(() => update(inspection(1, fingerprints)));
    expect(screen.getByText("1 / 10 steps")).toBeTruthy();
    renders.clear();
    act(() => update(inspection(2, fingerprints)));
    expect(screen.getByText("2 / 10 steps")).toBeTruthy();
    expect(Object.fromEntries(renders)).toEqual({ a: 1 });
  });

  it("shows the badge in Pro mode always, in Easy mode not beside a finished node's output", async () => {
    const fingerprints = await open("easy");
    act(() => update(inspection(1, fingerprints)));
    const labels = () => [...document.querySelectorAll(".node-execution-state")].map((label) => label.textContent);
    expect(labels()).toEqual(["Running", "Waiting"]);
    expect(screen.getByText("Hello!")).toBeTruthy();
    cleanup();
    const pro = await open("pro");
    act(() => update(inspection(1, pro)));
    expect(labels()).toEqual(["Running", "Completed", "Waiting"]);
  });
});

describe("a finished media output on the card", () => {
  beforeEach(() => {
    URL.createObjectURL = () => "blob:image";
    URL.revokeObjectURL = () => {};
  });

  it("is saved to the board and used as a new input of the document", async () => {
    const fingerprints = await open("pro");
    const image = { name: "image", kind: "image", path: "nodes/01-a/image.png", content_type: "image/png" };
    await act(async () => update(runFixture({ id: "r1", state: "finished", manifest: { ...fingerprints, nodes: [{ id: "a", state: "finished", outputs: [image] }] } })));
    fireEvent.click(screen.getByRole("button", { name: "Save to board" }));
    const board = () => workspace.store.getState().history.present.sidecar.board ?? [];
    expect(board().map((item) => [item.node_id, item.run_id, item.path])).toEqual([["a", "r1", "nodes/01-a/image.png"]]);
    expect(workspace.store.getState().toasts.at(-1)!.title).toBe("Saved to comparison board");

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Use as input" })));
    const present = workspace.store.getState().history.present;
    expect(board().length).toBe(1);
    expect(present.graph.inputs.image).toEqual({ type: "asset", required: true });
    expect(present.inputs.image).toBe("assets/image.png");
    expect(workspace.store.getState().selectedInputName).toBe("image");
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OstrelDocument } from "../../model/documents";
import { createGraph, createSidecar } from "../../model/graph";
import type { NodeRunPreview } from "../../model/runs/node-preview";
import { memoryStorage } from "../../testing/memory-storage";
import { editOneMember, node, openWorkspace, runtime, type Ops } from "../../testing/workspace-fixture";
import type { CardBoxes } from "../kit";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("board outputs", () => {
  const preview: NodeRunPreview = {
    runId: "run-1",
    state: "finished",
    items: [{ outputName: "image", artifact: { name: "out.png", kind: "image", path: "nodes/gen/out.png", content_type: "image/png" } }],
  };

  it("saves one board item for the same output twice, committing once", () => {
    const { ops, present, store } = openWorkspace({ graph: { ...createGraph(), nodes: [node("gen")] } });
    ops.editing.saveOutput("gen", preview, preview.items[0]);
    const afterFirst = store.getState().history;
    ops.editing.saveOutput("gen", preview, preview.items[0]);
    expect(present().sidecar.board).toHaveLength(1);
    expect(store.getState().history).toBe(afterFirst);
    expect(store.getState().toasts.map((toast) => toast.title)).toEqual(["Saved to comparison board", "Saved to comparison board"]);
  });

  it("uses an output of a node without a position at (460, 140)", async () => {
    const { ops, present, store } = openWorkspace({ graph: { ...createGraph(), nodes: [node("gen")] } });
    await ops.editing.useOutput("gen", preview, preview.items[0]);
    expect(present().graph.inputs.out).toEqual({ type: "asset", required: true });
    expect(present().sidecar.inputs?.out).toEqual({ x: 460, y: 140 });
    expect(store.getState()).toMatchObject({ selectedInputName: "out", view: "canvas", busy: null });
  });

  it("moves the new input on below the card of the next node where it would cover it", async () => {
    // Node cards 328 × 400 and input cards 264 × 222, where the sidecar puts them.
    const cardBoxes: CardBoxes = (_state, document) => [
      ...Object.entries(document.sidecar.nodes).map(([id, at]) => ({ id, ...at, width: 328, height: 400 })),
      ...Object.entries(document.sidecar.inputs ?? {}).map(([name, at]) => ({ id: `graph-input:${name}`, ...at, width: 264, height: 222 })),
    ];
    const sidecar = { ...createSidecar(), nodes: { gen: { x: 80, y: 80 }, next: { x: 500, y: 80 } } };
    const { ops, present } = openWorkspace({ graph: { ...createGraph(), nodes: [node("gen"), node("next")] }, sidecar }, runtime(), memoryStorage(), cardBoxes);
    await ops.editing.useOutput("gen", preview, preview.items[0]);
    expect(present().sidecar.inputs?.out).toEqual({ x: 460, y: 496 });
    // The place it was asked for is free once the next node has moved away.
    ops.document.setSidecar({ ...present().sidecar, nodes: { ...present().sidecar.nodes, next: { x: 900, y: 80 } } });
    await ops.editing.applyBoardOutput(present().sidecar.board![0]);
    expect(present().sidecar.inputs?.["out-2"]).toEqual({ x: 460, y: 140 });
  });

  it("refuses an output of a run still running", () => {
    const { ops, store } = openWorkspace();
    ops.editing.saveOutput("gen", { ...preview, state: "running" }, preview.items[0]);
    expect(store.getState().diagnostics[0]).toMatchObject({
      title: "Could not save output",
      message: "Only completed media outputs can be saved to the board.",
    });
  });
});

describe("edits of one member", () => {
  it.each<[string, (ops: Ops) => void, (document: OstrelDocument) => unknown, unknown]>([
    ["a board item removed", (ops) => ops.editing.removeBoardItem("b1"), (d) => d.sidecar.board, []],
  ])("sets %s in one undo step", (_name, edit, read, expected) => {
    const { before, after, steps, undone } = editOneMember(edit, read);
    expect([after, steps, undone]).toEqual([expected, 1, before]);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WorkflowGraph } from "../../model/documents";
import { createGraph } from "../../model/graph";
import { STORAGE_KEY } from "../../model/presets";
import { memoryStorage } from "../../testing/memory-storage";
import { node, openWorkspace, runtime } from "../../testing/workspace-fixture";
import { createWorkspace } from "../workspace";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("presets", () => {
  it("saves a preset newest first and inserts it as a group", () => {
    const graph: WorkflowGraph = { ...createGraph(), nodes: [node("a"), node("b", { x: { $ref: "nodes.a.outputs.text" } })] };
    const storage = memoryStorage();
    const { ops, present, store } = openWorkspace({ graph }, runtime(), storage);
    ops.selection.selectNodes(["a", "b"]);
    store.setState({ presetName: " Pair ", dialog: "preset" });
    ops.editing.saveReusablePreset();
    expect(store.getState()).toMatchObject({ dialog: null });
    expect(JSON.parse(storage.entries[STORAGE_KEY])[0].title).toBe("Pair");
    ops.editing.addPreset(store.getState().presets[0]);
    expect(present().graph.nodes.map((n) => n.id)).toEqual(["a", "b", "a-2", "b-2"]);
    expect(Object.values(present().sidecar.groups ?? {})[0]).toMatchObject({ title: "Pair", node_ids: ["a-2", "b-2"] });
    expect(store.getState().selectedNodeIds).toEqual(["a-2", "b-2"]);
  });

  it("tells how many stored presets could not be read", () => {
    const storage = memoryStorage({ [STORAGE_KEY]: JSON.stringify([{ contract_version: "other" }]) });
    const { store } = createWorkspace(runtime(), storage);
    expect(store.getState().toasts[0]).toMatchObject({ title: "1 saved preset was skipped" });
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OstrelDocument, WorkflowGraph } from "../../model/documents";
import { createGraph, createSidecar } from "../../model/graph";
import { editOneMember, leavesUndoStep, node, openWorkspace, runtime, type Ops } from "../../testing/workspace-fixture";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("graph inputs", () => {
  it("makes room on the left for the first input only", () => {
    const sidecar = {
      ...createSidecar(),
      nodes: { a: { x: 80, y: 10 }, b: { x: 400, y: 10 } },
      outputs: { out: { x: 700, y: 10 } },
      groups: { group: { x: 60, y: 0, width: 400, height: 600, title: "G", node_ids: ["a"] } },
      notes: { note: { x: 100, y: 700, width: 220, height: 120, text: "n" } },
      promotions: { v: { consumer_id: "a", argument_name: "x", consumer_position: { x: 80, y: 10 } } },
    };
    const { ops, present } = openWorkspace({ graph: { ...createGraph(), nodes: [node("a"), node("b")] }, sidecar });
    ops.editing.addInput();
    const first = present().sidecar;
    expect([first.nodes.a.x, first.nodes.b.x, first.outputs?.out.x, first.groups?.group.x, first.notes?.note.x]).toEqual([320, 640, 940, 300, 340]);
    expect(first.promotions?.v.consumer_position).toEqual({ x: 320, y: 10 });
    expect(first.inputs?.input).toEqual({ x: 32, y: 64 });
    ops.editing.addInput();
    expect(present().sidecar.inputs?.["input-2"]).toEqual({ x: 32, y: 214 });
    expect(present().sidecar.nodes.a.x).toBe(320);
  });

  it("moves nothing for the first input of a graph without nodes", () => {
    const { ops, present } = openWorkspace();
    ops.editing.addInput();
    expect(present().sidecar.nodes).toEqual({});
    expect(present().inputs).toEqual({ input: "" });
  });

  it("deleting an input removes every argument that uses it, at any depth, and nothing else", () => {
    const graph: WorkflowGraph = {
      ...createGraph(),
      inputs: { a: { type: "string" }, ab: { type: "string" } },
      nodes: [
        node("n", {
          direct: { $ref: "inputs.a" },
          listed: [1, { $ref: "inputs.a" }],
          nested: { deep: { $ref: "inputs.a" } },
          other: { $ref: "inputs.ab" },
          plain: "text",
        }),
      ],
    };
    const { ops, present, store } = openWorkspace({ graph, inputs: { a: "x", ab: "y" }, sidecar: { ...createSidecar(), inputs: { a: { x: 1, y: 1 } } } });
    ops.selection.selectInput("a");
    ops.editing.deleteInput("a");
    expect(Object.keys(present().graph.nodes[0].arguments)).toEqual(["other", "plain"]);
    expect([Object.keys(present().graph.inputs), present().inputs, present().sidecar.inputs]).toEqual([["ab"], { ab: "y" }, {}]);
    expect(store.getState().selectedInputName).toBeNull();
  });
});

describe("dropped files", () => {
  it("places three per row and names inputs after their stems", async () => {
    const { ops, present, store } = openWorkspace();
    await ops.editing.importDroppedFiles(["/d/photo.png", "/d/photo.jpg", "/d/README", "/d/archive.tar.gz"], { x: 100, y: 200 });
    const { graph, inputs, sidecar } = present();
    expect(Object.keys(graph.inputs)).toEqual(["photo", "photo-2", "readme", "archive-tar"]);
    expect(Object.values(sidecar.inputs ?? {})).toEqual([
      { x: 100, y: 200 },
      { x: 356, y: 200 },
      { x: 612, y: 200 },
      { x: 100, y: 364 },
    ]);
    expect(graph.inputs.photo).toEqual({ type: "asset", required: true, description: "Imported image/png" });
    expect(inputs.photo).toBe("assets/photo.png");
    expect(store.getState().selectedInputName).toBe("photo");
    expect(store.getState().toasts.at(-1)).toMatchObject({ title: "4 files added to the graph" });
  });

  it.each([
    [["/d/photo.final.png"], ["photo-final"]],
    [["/d/2024.png"], ["node"]],
    [["/a/clip.mov", "/b/clip.png"], ["clip", "clip-2"]],
  ])("names the inputs of %j %j", async (paths, names) => {
    const { ops, present } = openWorkspace();
    await ops.editing.importDroppedFiles(paths, { x: 0, y: 0 });
    expect(Object.keys(present().graph.inputs)).toEqual(names);
  });

  it("refuses more than 64 files with the backend's text before anything is sent", async () => {
    const importAssets = vi.fn(runtime().importAssets);
    const { ops, present, store } = openWorkspace(undefined, runtime({ importAssets }));
    const paths = (count: number) => Array.from({ length: count }, (_, i) => `/d/f${i}.png`);
    await ops.editing.importDroppedFiles(paths(65), { x: 0, y: 0 });
    expect(importAssets).not.toHaveBeenCalled();
    expect(store.getState().diagnostics[0]).toMatchObject({ title: "File import failed", message: "a single drop can import at most 64 files" });
    await ops.editing.importDroppedFiles(paths(64), { x: 0, y: 0 });
    expect(Object.keys(present().graph.inputs)).toHaveLength(64);
  });

  it("reports a refused import and changes nothing", async () => {
    const { ops, present, store } = openWorkspace(undefined, runtime({ importAssets: () => Promise.reject("invalid asset path: x") }));
    const before = present();
    await ops.editing.importDroppedFiles(["x"], { x: 0, y: 0 });
    expect(present()).toBe(before);
    expect(store.getState().diagnosticTitle).toBe("File import failed");
  });
});

describe("edits of one member", () => {
  it.each<[string, (ops: Ops) => void, (document: OstrelDocument) => unknown, unknown]>([
    ["an input's type", (ops) => ops.editing.setInputDefinition("subject", { type: "enum" }), (d) => d.graph.inputs.subject, { type: "enum" }],
    ["an input's value", (ops) => ops.editing.setInputValue("subject", "a dog"), (d) => d.inputs, { subject: "a dog" }],
    ["an input's value removed", (ops) => ops.editing.setInputValue("subject", undefined), (d) => d.inputs, {}],
    ["an output's source", (ops) => ops.editing.setOutputSource("out", "nodes.a.outputs.image"), (d) => d.graph.outputs.out, { $ref: "nodes.a.outputs.image" }],
    [
      "a graph output, its position kept",
      (ops) => ops.editing.removeGraphOutput("out"),
      (d) => [d.graph.outputs, d.sidecar.outputs],
      [{}, { out: { x: 700, y: 10 } }],
    ],
  ])("sets %s in one undo step", (_name, edit, read, expected) => {
    const { before, after, steps, undone } = editOneMember(edit, read);
    expect([after, steps, undone]).toEqual([expected, 1, before]);
  });

  it.each<[string, (ops: Ops) => void]>([
    ["the same value", (ops) => ops.editing.setInputValue("subject", "a cat")],
    ["the source it has", (ops) => ops.editing.setOutputSource("out", "nodes.a.outputs.text")],
  ])("leaves no undo step for %s", (_name, edit) => {
    expect(leavesUndoStep(edit)).toBe(false);
  });
});

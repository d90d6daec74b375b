import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OstrelRuntime } from "../backend/runtime";
import type { ImportedAsset } from "../backend/replies";
import type { OstrelDocument, WorkflowGraph } from "../model/documents";
import { createGraph, createSidecar } from "../model/graph";
import { canUndo } from "../model/history";
import { STORAGE_KEY } from "../model/presets";
import type { NodeRunPreview } from "../model/runs/node-preview";
import type { CardBoxes } from "./kit";
import { createWorkspace } from "./workspace";

const asset = (name: string, content_type = "image/png"): ImportedAsset => ({ name, path: `assets/${name}`, content_type, size_bytes: 3 });

function runtime(overrides: Partial<OstrelRuntime> = {}): OstrelRuntime {
  return {
    importAssets: async (paths: string[]) => ({ assets: paths.map((path) => asset(path.split("/").pop() ?? path)) }),
    importRunArtifact: async (_id: string, path: string) => asset(path.split("/").pop() ?? path),
    ...overrides,
  } as OstrelRuntime;
}

function memoryStorage(entries: Record<string, string> = {}) {
  return {
    entries,
    getItem: (key: string) => (key in entries ? entries[key] : null),
    setItem: (key: string, value: string) => void (entries[key] = value),
    removeItem: (key: string) => void delete entries[key],
  };
}

const node = (id: string, args: WorkflowGraph["nodes"][number]["arguments"] = {}) => ({ id, kind: "text.template", arguments: args });

function open(document: Partial<OstrelDocument> = {}, rt = runtime(), storage = memoryStorage(), cardBoxes?: CardBoxes) {
  const workspace = createWorkspace(rt, storage, cardBoxes);
  workspace.ops.document.replace({ graph: createGraph(), inputs: {}, sidecar: createSidecar(), ...document }, true);
  const present = () => workspace.store.getState().history.present;
  return { ...workspace, present, storage };
}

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
    const { ops, present } = open({ graph: { ...createGraph(), nodes: [node("a"), node("b")] }, sidecar });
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
    const { ops, present } = open();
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
    const { ops, present, store } = open({ graph, inputs: { a: "x", ab: "y" }, sidecar: { ...createSidecar(), inputs: { a: { x: 1, y: 1 } } } });
    ops.selection.selectInput("a");
    ops.editing.deleteInput("a");
    expect(Object.keys(present().graph.nodes[0].arguments)).toEqual(["other", "plain"]);
    expect([Object.keys(present().graph.inputs), present().inputs, present().sidecar.inputs]).toEqual([["ab"], { ab: "y" }, {}]);
    expect(store.getState().selectedInputName).toBeNull();
  });
});

describe("dropped files", () => {
  it("places three per row and names inputs after their stems", async () => {
    const { ops, present, store } = open();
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
    const { ops, present } = open();
    await ops.editing.importDroppedFiles(paths, { x: 0, y: 0 });
    expect(Object.keys(present().graph.inputs)).toEqual(names);
  });

  it("refuses more than 64 files with the backend's text before anything is sent", async () => {
    const importAssets = vi.fn(runtime().importAssets);
    const { ops, present, store } = open(undefined, runtime({ importAssets }));
    const paths = (count: number) => Array.from({ length: count }, (_, i) => `/d/f${i}.png`);
    await ops.editing.importDroppedFiles(paths(65), { x: 0, y: 0 });
    expect(importAssets).not.toHaveBeenCalled();
    expect(store.getState().diagnostics[0]).toMatchObject({ title: "File import failed", message: "a single drop can import at most 64 files" });
    await ops.editing.importDroppedFiles(paths(64), { x: 0, y: 0 });
    expect(Object.keys(present().graph.inputs)).toHaveLength(64);
  });

  it("reports a refused import and changes nothing", async () => {
    const { ops, present, store } = open(undefined, runtime({ importAssets: () => Promise.reject("invalid asset path: x") }));
    const before = present();
    await ops.editing.importDroppedFiles(["x"], { x: 0, y: 0 });
    expect(present()).toBe(before);
    expect(store.getState().diagnosticTitle).toBe("File import failed");
  });
});

describe("board outputs", () => {
  const preview: NodeRunPreview = {
    runId: "run-1",
    state: "finished",
    items: [{ outputName: "image", artifact: { name: "out.png", kind: "image", path: "nodes/gen/out.png", content_type: "image/png" } }],
  };

  it("saves one board item for the same output twice, committing once", () => {
    const { ops, present, store } = open({ graph: { ...createGraph(), nodes: [node("gen")] } });
    ops.editing.saveOutput("gen", preview, preview.items[0]);
    const afterFirst = store.getState().history;
    ops.editing.saveOutput("gen", preview, preview.items[0]);
    expect(present().sidecar.board).toHaveLength(1);
    expect(store.getState().history).toBe(afterFirst);
    expect(store.getState().toasts.map((toast) => toast.title)).toEqual(["Saved to comparison board", "Saved to comparison board"]);
  });

  it("uses an output of a node without a position at (460, 140)", async () => {
    const { ops, present, store } = open({ graph: { ...createGraph(), nodes: [node("gen")] } });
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
    const { ops, present } = open({ graph: { ...createGraph(), nodes: [node("gen"), node("next")] }, sidecar }, runtime(), memoryStorage(), cardBoxes);
    await ops.editing.useOutput("gen", preview, preview.items[0]);
    expect(present().sidecar.inputs?.out).toEqual({ x: 460, y: 496 });
    // The place it was asked for is free once the next node has moved away.
    ops.document.setSidecar({ ...present().sidecar, nodes: { ...present().sidecar.nodes, next: { x: 900, y: 80 } } });
    await ops.editing.applyBoardOutput(present().sidecar.board![0]);
    expect(present().sidecar.inputs?.["out-2"]).toEqual({ x: 460, y: 140 });
  });

  it("refuses an output of a run still running", () => {
    const { ops, store } = open();
    ops.editing.saveOutput("gen", { ...preview, state: "running" }, preview.items[0]);
    expect(store.getState().diagnostics[0]).toMatchObject({
      title: "Could not save output",
      message: "Only completed media outputs can be saved to the board.",
    });
  });
});

describe("deletion", () => {
  it("removes two nodes in one undo step and undo restores their references", () => {
    const graph: WorkflowGraph = {
      ...createGraph(),
      nodes: [node("a"), node("b"), node("c", { x: { $ref: "nodes.a.outputs.text" } })],
    };
    const { ops, present } = open({ graph });
    ops.editing.removeNodes(["a", "b"]);
    expect(present().graph.nodes.map((n) => n.id)).toEqual(["c"]);
    ops.document.undo();
    expect(present().graph).toEqual(graph);
  });

  it("one Delete press over nodes, an input, an output and a note is one undo step", () => {
    const graph: WorkflowGraph = { ...createGraph(), inputs: { p: { type: "string" } }, nodes: [node("a")], outputs: { o: { $ref: "nodes.a.outputs.text" } } };
    const sidecar = { ...createSidecar(), notes: { note: { x: 0, y: 0, width: 1, height: 1, text: "t" } } };
    const { ops, present, store } = open({ graph, inputs: { p: "" }, sidecar });
    ops.editing.deleteCanvasItems({ nodeIds: ["a"], inputNames: ["p"], outputNames: ["o"], editorItemIds: ["editor-note:note"] });
    expect([present().graph.nodes, present().graph.inputs, present().graph.outputs, present().sidecar.notes]).toEqual([[], {}, {}, {}]);
    ops.document.undo();
    expect(present().graph).toEqual(graph);
    expect(canUndo(store.getState().history)).toBe(false);
  });
});

describe("nodes, presets and refusals", () => {
  it("adds a node at a rounded drop point and selects it", () => {
    const { ops, present, store } = open();
    ops.editing.addNode({ kind: "text.value", title: "Text", inputs: [], outputs: [] } as never, { x: 10.4, y: 20.6 });
    expect(present().sidecar.nodes.value).toEqual({ x: 10, y: 21 });
    expect(store.getState()).toMatchObject({ selectedNodeIds: ["value"], view: "canvas" });
  });

  it("a refused rename reports under its title and commits nothing", () => {
    const { ops, present, store } = open({ graph: { ...createGraph(), nodes: [node("a"), node("b")] } });
    const before = present();
    ops.editing.renameSelectedNode("a", "b");
    expect(present()).toBe(before);
    expect(store.getState().diagnostics[0]).toMatchObject({ title: "Could not rename the item", message: "That node ID is already in use." });
  });

  it("saves a preset newest first and inserts it as a group", () => {
    const graph: WorkflowGraph = { ...createGraph(), nodes: [node("a"), node("b", { x: { $ref: "nodes.a.outputs.text" } })] };
    const storage = memoryStorage();
    const { ops, present, store } = open({ graph }, runtime(), storage);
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

  it("newWorkflow starts clean on the canvas and tells the replace listeners", () => {
    const { ops, present, store } = open({ graph: { ...createGraph(), name: "Old", nodes: [node("a")] } });
    const reset = vi.fn();
    ops.document.onReplace(reset);
    store.setState({ projectPath: "workflows/old", view: "runs" });
    ops.selection.selectNode("a");
    ops.editing.newWorkflow();
    expect(present().graph.name).toBe("Untitled workflow");
    expect(store.getState()).toMatchObject({ projectPath: null, view: "canvas", selectedNodeIds: [] });
    expect(reset).toHaveBeenCalledOnce();
  });
});

describe("canvas edits", () => {
  it("sets and removes an argument, one undo step each, and commits nothing for a node that is gone", () => {
    const { ops, present, store } = open({ graph: { ...createGraph(), nodes: [node("a", { prompt: "x", keep: 1 })] } });
    ops.editing.setArgument("a", "prompt", "y");
    expect(present().graph.nodes[0]!.arguments).toEqual({ prompt: "y", keep: 1 });
    ops.editing.setArgument("a", "prompt", undefined);
    expect(present().graph.nodes[0]!.arguments).toEqual({ keep: 1 });
    const before = store.getState().history;
    ops.editing.setArgument("gone", "prompt", "y");
    expect(store.getState().history).toBe(before);
    ops.document.undo();
    expect(present().graph.nodes[0]!.arguments).toEqual({ prompt: "y", keep: 1 });
  });

  it("resizes a note, moves a drag's cards, keeps the viewport and connects, each one commit", () => {
    const graph: WorkflowGraph = { ...createGraph(), nodes: [node("a"), node("b", { text: "x" })] };
    const sidecar = { ...createSidecar(), nodes: { a: { x: 0, y: 0 }, b: { x: 0, y: 0 } }, notes: { note: { x: 0, y: 0, width: 220, height: 120, text: "t" } } };
    const { ops, present, store } = open({ graph, sidecar });
    ops.editing.resizeEditorItem("editor-note:note", 300, 200);
    expect(present().sidecar.notes?.note).toMatchObject({ width: 300, height: 200 });
    ops.editing.moveCards([
      { id: "a", position: { x: 16, y: 32 } },
      { id: "b", position: { x: 48, y: 64 } },
    ]);
    expect(present().sidecar.nodes).toEqual({ a: { x: 16, y: 32 }, b: { x: 48, y: 64 } });
    ops.editing.connect({ kind: "node", sourceNodeId: "a", sourceOutput: "text", targetNodeId: "b", targetHandle: "text" });
    expect(present().graph.nodes[1]!.arguments.text).toEqual({ $ref: "nodes.a.outputs.text" });
    const steps = store.getState().history.past.length;
    // The viewport is kept without an undo step of its own.
    ops.editing.setViewport({ x: 5, y: 6, zoom: 0.5 });
    expect(present().sidecar.viewport).toEqual({ x: 5, y: 6, zoom: 0.5 });
    expect(store.getState().history.past.length).toBe(steps);
    ops.document.undo();
    ops.document.undo();
    expect(present().sidecar.nodes).toEqual(sidecar.nodes);
    expect(present().sidecar.notes?.note).toMatchObject({ width: 300, height: 200 });
  });

  it("a connection the graph operation refuses commits nothing and shows nothing", () => {
    const { ops, store } = open({ graph: { ...createGraph(), nodes: [node("a")] } });
    const before = store.getState();
    ops.editing.connect({ kind: "input", inputName: "gone", targetNodeId: "a", targetHandle: "text" });
    ops.editing.connect({ kind: "order", sourceNodeId: "a", targetNodeId: "a" });
    expect(store.getState().history).toBe(before.history);
    expect(store.getState().toasts).toBe(before.toasts);
    expect(store.getState().diagnostics).toBe(before.diagnostics);
  });
});

describe("edits of one member", () => {
  const boardItem = { id: "b1", node_id: "a", run_id: "r", path: "outputs/a.png", name: "a.png", created_at: "t" };
  const start = (): Partial<OstrelDocument> => ({
    graph: {
      ...createGraph(),
      name: "Portraits",
      inputs: { subject: { type: "string" } },
      nodes: [node("a")],
      outputs: { out: { $ref: "nodes.a.outputs.text" } },
    },
    inputs: { subject: "a cat" },
    sidecar: {
      ...createSidecar(),
      outputs: { out: { x: 700, y: 10 } },
      groups: { g: { x: 0, y: 0, width: 400, height: 300, title: "G", node_ids: ["a"] } },
      notes: { n: { x: 0, y: 400, width: 220, height: 120, text: "note" } },
      selection_sets: { s: { node_ids: ["a"] } },
      board: [boardItem],
    },
  });
  type Ops = ReturnType<typeof open>["ops"];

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
    ["a group's title", (ops) => ops.editing.updateGroup("g", { title: "Inputs", width: 90 }), (d) => d.sidecar.groups?.g, { x: 0, y: 0, width: 90, height: 300, title: "Inputs", node_ids: ["a"] }],
    ["a note's text", (ops) => ops.editing.updateNote("n", { text: "Runs nightly." }), (d) => d.sidecar.notes?.n.text, "Runs nightly."],
    ["a saved selection removed", (ops) => ops.editing.removeSelectionSet("s"), (d) => d.sidecar.selection_sets, {}],
    ["a board item removed", (ops) => ops.editing.removeBoardItem("b1"), (d) => d.sidecar.board, []],
    ["the graph's name", (ops) => ops.editing.setGraphName("Landscapes"), (d) => d.graph.name, "Landscapes"],
    ["the parallel nodes", (ops) => ops.editing.setParallelNodes(4), (d) => d.graph.execution, { max_parallel_nodes: 4 }],
  ])("sets %s in one undo step", (_name, edit, read, expected) => {
    const { ops, present, store } = open(start());
    const before = read(present());
    edit(ops);
    expect(read(present())).toEqual(expected);
    expect(store.getState().history.past).toHaveLength(1);
    ops.document.undo();
    expect(read(present())).toEqual(before);
  });

  it.each<[string, (ops: Ops) => void]>([
    ["the same value", (ops) => ops.editing.setInputValue("subject", "a cat")],
    ["the source it has", (ops) => ops.editing.setOutputSource("out", "nodes.a.outputs.text")],
    ["a group that is not there", (ops) => ops.editing.updateGroup("gone", { title: "x" })],
    ["the name it has", (ops) => ops.editing.setGraphName("Portraits")],
  ])("leaves no undo step for %s", (_name, edit) => {
    const { ops, store } = open(start());
    edit(ops);
    expect(canUndo(store.getState().history)).toBe(false);
  });
});

// A workspace opened on a given document over a fake runtime that imports dropped files and run
// outputs as assets, for the tests of the editing commands.

import type { OstrelRuntime } from "../backend/runtime";
import type { ImportedAsset } from "../backend/replies";
import type { OstrelDocument, WorkflowGraph } from "../model/documents";
import { createGraph, createSidecar } from "../model/graph";
import { canUndo, startHistory } from "../model/history";
import type { CardBoxes } from "../state/kit";
import { createWorkspace, type Workspace } from "../state/workspace";
import { memoryStorage } from "./memory-storage";

export const asset = (name: string, content_type = "image/png"): ImportedAsset => ({ name, path: `assets/${name}`, content_type, size_bytes: 3 });

export function runtime(overrides: Partial<OstrelRuntime> = {}): OstrelRuntime {
  return {
    importAssets: async (paths: string[]) => ({ assets: paths.map((path) => asset(path.split("/").pop() ?? path)) }),
    importRunArtifact: async (_id: string, path: string) => asset(path.split("/").pop() ?? path),
    ...overrides,
  } as OstrelRuntime;
}

export const node = (id: string, args: WorkflowGraph["nodes"][number]["arguments"] = {}) => ({ id, kind: "text.template", arguments: args });

/** Puts `document` in the workspace as if it had opened on it: saved, with nothing to undo. */
export function openOn(workspace: Workspace, document: OstrelDocument): void {
  workspace.store.setState({ history: startHistory(document, true) });
}

export function openWorkspace(document: Partial<OstrelDocument> = {}, rt = runtime(), storage = memoryStorage(), cardBoxes?: CardBoxes) {
  const workspace = createWorkspace(rt, storage, cardBoxes);
  openOn(workspace, { graph: createGraph(), inputs: {}, sidecar: createSidecar(), ...document });
  const present = () => workspace.store.getState().history.present;
  return { ...workspace, present, storage };
}

export type Ops = ReturnType<typeof openWorkspace>["ops"];

export const boardItem = { id: "b1", node_id: "a", run_id: "r", path: "outputs/a.png", name: "a.png", created_at: "t" };

/** A document with one of each member the inspectors and forms edit. */
const memberDocument = (): Partial<OstrelDocument> => ({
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

/** One edit of the member document: the member `read` shows before, after it and after an undo, and the undo steps it left. */
export function editOneMember(edit: (ops: Ops) => void, read: (document: OstrelDocument) => unknown) {
  const { ops, present, store } = openWorkspace(memberDocument());
  const before = read(present());
  edit(ops);
  const after = read(present());
  const steps = store.getState().history.past.length;
  ops.document.undo();
  return { before, after, steps, undone: read(present()) };
}

/** Whether an edit of the member document left an undo step. */
export function leavesUndoStep(edit: (ops: Ops) => void): boolean {
  const { ops, store } = openWorkspace(memberDocument());
  edit(ops);
  return canUndo(store.getState().history);
}

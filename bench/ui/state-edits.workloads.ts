// The document state layer alone at a large graph: a typed key, a card's drop and an undo through
// the workspace's operations, the recovery copy's text, and what a hundred typed keys keep.
import type { OstrelRuntime } from "../../web/src/backend/runtime";
import type { OstrelDocument, WorkflowNode } from "../../web/src/model/documents";
import { createSidecar } from "../../web/src/model/graph";
import { RECOVERY_KEY } from "../../web/src/model/history";
import { memoryStorage } from "../../web/src/testing/memory-storage";
import { createWorkspace, type Workspace } from "../../web/src/state/workspace";

const KINDS = ["text.value", "text.join", "number.add"] as const;

/** Chains and fan-ins of text.value, text.join and number.add on a grid, about one edge a node. */
export function gridDocument(count: number): OstrelDocument {
  const nodes: WorkflowNode[] = [];
  const positions: Record<string, { x: number; y: number }> = {};
  for (let i = 0; i < count; i += 1) {
    const kind = KINDS[i % KINDS.length]!;
    const previous = i > 0 ? { $ref: `nodes.n${i - 1}.outputs.${i % 3 === 1 ? "text" : "value"}` } : "start";
    const args =
      kind === "text.value"
        ? { value: `Line ${i}` }
        : kind === "text.join"
          ? { parts: [previous, i > 12 && i % 12 === 1 ? { $ref: `nodes.n${i - 12}.outputs.text` } : "b"], separator: " " }
          : { a: i, b: i > 2 ? previous : 1 };
    nodes.push({ id: `n${i}`, kind, arguments: args as WorkflowNode["arguments"] });
    positions[`n${i}`] = { x: (i % 140) * 400, y: Math.floor(i / 140) * 380 };
  }
  return {
    graph: { schema_version: 1, kind: "vorn.run/workflow-graph", name: "Grid", inputs: {}, execution: { max_parallel_nodes: 1 }, nodes, outputs: {}, metadata: {} },
    inputs: {},
    sidecar: { ...createSidecar(), nodes: positions },
  };
}

/** A workspace opened on the recovery copy of `document`, as the app opens an unsaved one; a typing field named "prompt". */
export function workspaceOn(document: OstrelDocument): { workspace: Workspace; storage: ReturnType<typeof memoryStorage>; typing: { field: string | null } } {
  const storage = memoryStorage();
  storage.setItem(RECOVERY_KEY, JSON.stringify(document));
  const workspace = createWorkspace({} as OstrelRuntime, storage);
  const typing = { field: null as string | null };
  workspace.ops.document.setTypingSource(() => typing.field);
  return { workspace, storage, typing };
}

export const key = (workspace: Workspace, nodeId: string, text: string) => workspace.ops.editing.setArgument(nodeId, "value", text);
export const drop = (workspace: Workspace, nodeId: string, x: number) => workspace.ops.editing.moveCards([{ id: nodeId, position: { x, y: 40 } }]);

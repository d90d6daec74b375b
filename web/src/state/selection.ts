// The canvas's selection: one kind at a time (nodes, an input, an output, a group or note), the
// items a removal takes out of it, and the reveal of a node picked outside the canvas.

import type { Store } from "./store";
import type { WorkspaceState } from "./workspace-state";

/** Canvas items by kind, as a removal names them. */
export interface ItemsByKind {
  nodeIds: readonly string[];
  inputNames: readonly string[];
  outputNames: readonly string[];
  editorItemIds: readonly string[];
}

export interface SelectionOperations {
  selectNode(id: string | null): void;
  selectNodes(ids: readonly string[]): void;
  /** Every node of the graph, in graph order. */
  selectAllNodes(): void;
  selectInput(name: string | null): void;
  selectOutput(name: string | null): void;
  selectEditorItem(id: string | null): void;
  clearSelection(): void;
  /** Takes removed items out of the selection and leaves the rest selected. */
  deselect(items: Partial<ItemsByKind>): void;
  /** Selects a node picked outside the canvas (an outline row, a diagnostic) and asks the canvas to bring its card into view. */
  revealNode(id: string): void;
  /**
   * The canvas's listener of reveals. A reveal asked while no canvas listens (the canvas view is
   * about to be shown) is handed to the next listener as it starts.
   */
  onReveal(listener: (id: string) => void): () => void;
}

type Selection = Pick<WorkspaceState, "selectedNodeIds" | "selectedInputName" | "selectedOutputName" | "selectedEditorItemId">;

const sameIds = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id, i) => id === b[i]);

export function createSelectionOperations(store: Store<WorkspaceState>): SelectionOperations {
  const revealListeners = new Set<(id: string) => void>();
  let pendingReveal: string | null = null;

  // The node list stays the same array while it holds the same ids, so views that read it keep still.
  const nodeIds = (ids: readonly string[]) => {
    const current = store.getState().selectedNodeIds;
    return sameIds(current, ids) ? current : [...ids];
  };
  // One kind at a time: the nodes given (none unless asked) and at most one other item.
  const select = (ids: readonly string[], other: Partial<Omit<Selection, "selectedNodeIds">> = {}) =>
    store.setState({ selectedNodeIds: nodeIds(ids), selectedInputName: null, selectedOutputName: null, selectedEditorItemId: null, ...other });

  return {
    selectNode: (id) => select(id === null ? [] : [id]),
    selectNodes: (ids) => select(ids),
    selectAllNodes: () => select(store.getState().history.present.graph.nodes.map((node) => node.id)),
    selectInput: (name) => select([], { selectedInputName: name }),
    selectOutput: (name) => select([], { selectedOutputName: name }),
    selectEditorItem: (id) => select([], { selectedEditorItemId: id }),
    clearSelection: () => select([]),
    deselect: (items) => {
      const state = store.getState();
      const nodes = new Set(items.nodeIds ?? []);
      const patch: Partial<Selection> = {};
      if (state.selectedNodeIds.some((id) => nodes.has(id))) patch.selectedNodeIds = state.selectedNodeIds.filter((id) => !nodes.has(id));
      if (state.selectedInputName !== null && items.inputNames?.includes(state.selectedInputName)) patch.selectedInputName = null;
      if (state.selectedOutputName !== null && items.outputNames?.includes(state.selectedOutputName)) patch.selectedOutputName = null;
      if (state.selectedEditorItemId !== null && items.editorItemIds?.includes(state.selectedEditorItemId)) patch.selectedEditorItemId = null;
      store.setState(patch);
    },
    revealNode: (id) => {
      select([id]);
      pendingReveal = revealListeners.size === 0 ? id : null;
      for (const listener of [...revealListeners]) listener(id);
    },
    onReveal: (listener) => {
      revealListeners.add(listener);
      const pending = pendingReveal;
      pendingReveal = null;
      // Only while the node picked is still the selection.
      const selected = store.getState().selectedNodeIds;
      if (pending !== null && selected.length === 1 && selected[0] === pending) listener(pending);
      return () => void revealListeners.delete(listener);
    },
  };
}

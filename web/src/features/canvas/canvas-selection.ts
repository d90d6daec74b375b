// The canvas's selection at work: clicks and keys that select a card (through the workspace's
// selection commands) or an edge (in the canvas's own set of clicked edges), and the delete keys
// that remove what is selected.

import type { Edge } from "@xyflow/react";
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { editorGroupName, editorNoteName, graphInputName, graphOutputName } from "../../model/graph";
import { useOperations, useWorkspace, useWorkspaceStore } from "../../state/WorkspaceContext";
import type { WorkspaceState } from "../../state/workspace-state";
import { canvasDeletionAllowed, editableShortcutTarget } from "../palette/shortcuts";
import type { CanvasCard, CardSelection } from "./card-nodes";
import { canvasDeletion } from "./deletion";
import type { CanvasEdge } from "./edges";

const DELETE_KEYS: ReadonlySet<string> = new Set(["Backspace", "Delete"]);
const NO_EDGES: ReadonlySet<string> = new Set();
const FRAME_TYPES: ReadonlySet<string> = new Set(["editor-group", "editor-note"]);

export const selectionOf = (state: WorkspaceState): CardSelection => ({
  selectedNodeIds: state.selectedNodeIds,
  selectedInputName: state.selectedInputName,
  selectedOutputName: state.selectedOutputName,
  selectedEditorItemId: state.selectedEditorItemId,
});

const multiKey = (event: { metaKey: boolean; ctrlKey: boolean; shiftKey: boolean }) => event.metaKey || event.ctrlKey || event.shiftKey;

interface SelectionSources {
  /** The edges as they are drawn now, read when a key is pressed. */
  edges(): readonly CanvasEdge[];
  /** The edge the low-detail layer paints under a click on the pane or a frame, if any. */
  layerEdgeAt(event: MouseEvent): Edge | undefined;
}

export function useCanvasSelection({ edges, layerEdgeAt }: SelectionSources) {
  const ops = useOperations();
  const store = useWorkspaceStore();
  const deletionAllowed = useWorkspace(canvasDeletionAllowed);
  const [selectedEdgeIds, setSelectedEdgeIds] = useState(NO_EDGES);
  const clearEdges = useCallback(() => setSelectedEdgeIds(NO_EDGES), []);

  const selectCard = (id: string, multi: boolean) => {
    const input = graphInputName(id);
    const output = graphOutputName(id);
    if (input !== undefined) ops.selection.selectInput(input);
    else if (output !== undefined) ops.selection.selectOutput(output);
    else if (editorGroupName(id) !== undefined || editorNoteName(id) !== undefined) ops.selection.selectEditorItem(id);
    else if (multi) {
      const selected = store.getState().selectedNodeIds;
      ops.selection.selectNodes(selected.includes(id) ? selected.filter((each) => each !== id) : [...selected, id]);
    } else ops.selection.selectNode(id);
  };

  const onEdgeClick = (event: MouseEvent, edge: Edge) => {
    if (multiKey(event)) {
      setSelectedEdgeIds((current) => {
        const next = new Set(current);
        if (!next.delete(edge.id)) next.add(edge.id);
        return next;
      });
    } else {
      ops.selection.clearSelection();
      setSelectedEdgeIds(new Set([edge.id]));
    }
  };

  // Read at each press: the edges and the clicked ones as they are then.
  const latest = useRef({ edges, selectedEdgeIds });
  latest.current = { edges, selectedEdgeIds };
  useEffect(() => {
    if (!deletionAllowed) return;
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (!DELETE_KEYS.has(event.key) || event.defaultPrevented || editableShortcutTarget(event.target)) return;
      const items = canvasDeletion(selectionOf(store.getState()), latest.current.edges(), latest.current.selectedEdgeIds);
      const count = items.nodeIds.length + items.inputNames.length + items.outputNames.length + items.editorItemIds.length + (items.edges?.length ?? 0);
      if (count === 0) return;
      event.preventDefault();
      ops.editing.deleteCanvasItems(items);
      setSelectedEdgeIds(NO_EDGES);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [deletionAllowed, ops, store]);

  return {
    selectedEdgeIds,
    onNodeClick(event: MouseEvent, node: CanvasCard) {
      // The layer paints over the group and note frames, so a click on its edge there reaches the frame.
      const edge = FRAME_TYPES.has(node.type) ? layerEdgeAt(event) : undefined;
      if (edge) return onEdgeClick(event, edge);
      const multi = multiKey(event);
      selectCard(node.id, multi && node.type === "workflow");
      if (!multi) clearEdges();
    },
    onEdgeClick,
    // A click on an edge the layer draws reaches the pane.
    onPaneClick(event: MouseEvent) {
      const edge = layerEdgeAt(event);
      if (edge) return onEdgeClick(event, edge);
      ops.selection.clearSelection();
      clearEdges();
    },
    // Enter or Space on a focused card selects it, as a click does.
    onKeyDown(event: KeyboardEvent) {
      if (event.key !== "Enter" && event.key !== " ") return;
      const target = event.target;
      if (!(target instanceof HTMLElement) || !target.classList.contains("react-flow__node") || !target.dataset.id) return;
      event.preventDefault();
      selectCard(target.dataset.id, false);
      clearEdges();
    },
  };
}

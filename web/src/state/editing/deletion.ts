// One Delete press on the canvas: the selected edges and cards of every kind removed in one undo
// step, and whatever of them was selected taken out of the selection.

import { removeEditorItemsFrom } from "../../model/editing/annotations";
import { disconnectEdges, type EdgeDisconnection } from "../../model/editing/connections";
import { removeGraphInputs, removeOutputsFrom } from "../../model/editing/io";
import { removeNodesFrom } from "../../model/editing/nodes";
import type { WorkspaceKit } from "../kit";
import type { ItemsByKind } from "../selection";

/** What one Delete press on the canvas removes, of every kind at once. */
export interface CanvasItems extends ItemsByKind {
  /** Edges removed before the cards: the selected ones and those attached to removed cards. */
  edges?: readonly EdgeDisconnection[];
}

export interface DeletionEditing {
  /** One Delete press: every kind of selected canvas item removed in one undo step. */
  deleteCanvasItems(items: CanvasItems): void;
}

export function createDeletionEditing({ document: doc, selection }: Pick<WorkspaceKit, "document" | "selection">): DeletionEditing {
  return {
    deleteCanvasItems(items) {
      const { nodeIds, inputNames, outputNames, editorItemIds, edges = [] } = items;
      if (nodeIds.length + inputNames.length + outputNames.length + editorItemIds.length + edges.length === 0) return;
      doc.commit((current) => {
        const disconnected = edges.length === 0 ? current : { ...current, graph: disconnectEdges(current.graph, edges) };
        return removeEditorItemsFrom(
          removeOutputsFrom(removeGraphInputs(removeNodesFrom(disconnected, nodeIds), inputNames), outputNames),
          editorItemIds,
        );
      });
      // Removing an input removes the arguments that use it, so nothing selected is kept.
      if (inputNames.length > 0) selection.clearSelection();
      else selection.deselect(items);
    },
  };
}

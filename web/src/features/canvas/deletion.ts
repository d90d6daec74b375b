// What one Delete press removes: the selected cards, and first the selected edges and every edge
// attached to a removed card, each by its kind.

import type { EdgeDisconnection, EdgeRemoval } from "../../model/editing/connections";
import { editorGroupName, editorNoteName, graphInputNodeId, graphOutputName, graphOutputNodeId } from "../../model/graph";
import type { CanvasItems } from "../../state/editing";
import type { CardSelection } from "./card-nodes";
import type { CanvasEdge } from "./edges";

/** What removing one edge takes, by its kind. */
export function edgeRemoval(edge: CanvasEdge): EdgeRemoval {
  const data = edge.data!;
  if (data.kind === "output") return { kind: "output", outputName: graphOutputName(edge.target)! };
  if (data.kind === "order") return { kind: "order", sourceNodeId: data.sourceNodeId, targetNodeId: data.targetNodeId! };
  return { kind: "data", targetNodeId: data.targetNodeId!, targetHandle: data.targetInput! };
}

export function canvasDeletion(selection: CardSelection, edges: readonly CanvasEdge[], selectedEdgeIds: ReadonlySet<string>): CanvasItems {
  const { selectedNodeIds, selectedInputName, selectedOutputName, selectedEditorItemId } = selection;
  const removedCards = new Set<string>(selectedNodeIds);
  if (selectedInputName !== null) removedCards.add(graphInputNodeId(selectedInputName));
  if (selectedOutputName !== null) removedCards.add(graphOutputNodeId(selectedOutputName));

  const outputNames: string[] = [];
  const disconnections: EdgeDisconnection[] = [];
  for (const edge of edges) {
    if (!selectedEdgeIds.has(edge.id) && !removedCards.has(edge.source) && !removedCards.has(edge.target)) continue;
    const removal = edgeRemoval(edge);
    if (removal.kind !== "output") disconnections.push(removal);
    else if (!outputNames.includes(removal.outputName)) outputNames.push(removal.outputName);
  }
  if (selectedOutputName !== null && !outputNames.includes(selectedOutputName)) outputNames.push(selectedOutputName);

  const editorItemIds =
    selectedEditorItemId !== null && (editorGroupName(selectedEditorItemId) !== undefined || editorNoteName(selectedEditorItemId) !== undefined)
      ? [selectedEditorItemId]
      : [];
  return {
    nodeIds: [...selectedNodeIds],
    inputNames: selectedInputName === null ? [] : [selectedInputName],
    outputNames,
    editorItemIds,
    edges: disconnections,
  };
}

const NOTHING_SELECTED: CardSelection = { selectedNodeIds: [], selectedInputName: null, selectedOutputName: null, selectedEditorItemId: null };

/** What removing one edge alone takes, as a Delete of it would. */
export const edgeDeletion = (edge: CanvasEdge): CanvasItems => canvasDeletion(NOTHING_SELECTED, [edge], new Set([edge.id]));

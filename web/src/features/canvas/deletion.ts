// What one Delete press removes: the selected cards, and first the selected edges and every edge
// attached to a removed card, each by its kind.

import type { EdgeDisconnection } from "../../model/editing/connections";
import { editorGroupName, editorNoteName, graphInputNodeId, graphOutputName, graphOutputNodeId } from "../../model/graph";
import type { CanvasItems } from "../../state/editing";
import type { CardSelection } from "./card-nodes";
import type { CanvasEdge } from "./edges";

export function canvasDeletion(selection: CardSelection, edges: readonly CanvasEdge[], selectedEdgeIds: ReadonlySet<string>): CanvasItems {
  const { selectedNodeIds, selectedInputName, selectedOutputName, selectedEditorItemId } = selection;
  const removedCards = new Set<string>(selectedNodeIds);
  if (selectedInputName !== null) removedCards.add(graphInputNodeId(selectedInputName));
  if (selectedOutputName !== null) removedCards.add(graphOutputNodeId(selectedOutputName));

  const outputNames: string[] = [];
  const disconnections: EdgeDisconnection[] = [];
  for (const edge of edges) {
    if (!selectedEdgeIds.has(edge.id) && !removedCards.has(edge.source) && !removedCards.has(edge.target)) continue;
    const data = edge.data!;
    if (data.kind === "output") {
      const name = graphOutputName(edge.target)!;
      if (!outputNames.includes(name)) outputNames.push(name);
    } else if (data.kind === "order") {
      disconnections.push({ kind: "order", sourceNodeId: data.sourceNodeId, targetNodeId: data.targetNodeId! });
    } else {
      disconnections.push({ kind: "data", targetNodeId: data.targetNodeId!, targetHandle: data.targetInput! });
    }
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

// Workflow nodes: adding one from the catalog, removing, renaming and editing them, the
// connections the canvas makes, and a constant argument promoted to a value node and back.

import type { CatalogEntry } from "../../model/catalog";
import type { OstrelDocument, WorkflowNode } from "../../model/documents";
import { reconnectEdge, withConnection, type EdgeRemoval, type GraphConnection } from "../../model/editing/connections";
import { removeOutputsFrom } from "../../model/editing/io";
import { removeNodesFrom, renameNode, withNode, withNodeArgument } from "../../model/editing/nodes";
import { inlineMaterialNode, promoteNodeArgument } from "../../model/editing/promotion";
import { hasMember, withChanges } from "../../model/editing/records";
import { EditRefusal } from "../../model/errors";
import { addCatalogNode, type CanvasPosition } from "../../model/graph";
import type { JsonValue } from "../../model/json";
import type { WorkspaceKit } from "../kit";
import { editsOf } from "./commit";

export interface NodeEditing {
  addNode(entry: CatalogEntry, position?: CanvasPosition): void;
  removeNodes(ids: readonly string[]): void;
  removeNode(id: string): void;
  updateNode(node: WorkflowNode): void;
  /** Sets a node's argument, or removes it when the value is absent, by the one argument rule. */
  setArgument(nodeId: string, name: string, value: JsonValue | undefined): void;
  /** Makes one connection; one the graph operation refuses changes nothing and shows nothing. */
  connect(connection: GraphConnection): void;
  /**
   * Moves an edge's input end to make `connection` instead, in one step: the edge goes as a
   * deletion takes it (an output edge's graph output with it). Refused as `connect` is, whole.
   */
  reconnect(edge: EdgeRemoval, connection: GraphConnection): void;
  promoteArgument(nodeId: string, argumentName: string): void;
  inlineMaterial(valueNodeId: string, consumerNodeId?: string): void;
  renameSelectedNode(nodeId: string, newId: string): void;
}

export function createNodeEditing(kit: WorkspaceKit): NodeEditing {
  const { store, document: doc, selection } = kit;
  const { commitEdit, attemptEdit, editGraph } = editsOf(kit);

  const removeNodes = (ids: readonly string[]) => {
    if (ids.length === 0) return;
    doc.commit((current) => removeNodesFrom(current, ids));
    selection.deselect({ nodeIds: ids });
  };

  // The canvas offers connections the rules may still refuse: a refusal commits nothing and shows nothing.
  const commitConnection = (edit: (current: OstrelDocument) => OstrelDocument) =>
    doc.commit((current) => {
      try {
        return edit(current);
      } catch (error) {
        // A fault is no refusal.
        if (error instanceof EditRefusal) return current;
        throw error;
      }
    });

  return {
    addNode(entry, position) {
      commitEdit(
        ({ graph, sidecar }) => {
          const added = addCatalogNode(graph, sidecar, entry);
          if (!position) return added;
          const at = { x: Math.round(position.x), y: Math.round(position.y) };
          return { ...added, sidecar: { ...added.sidecar, nodes: { ...added.sidecar.nodes, [added.nodeId]: at } } };
        },
        (added) => {
          selection.selectNode(added.nodeId);
          store.setState({ view: "canvas" });
        },
      );
    },

    removeNodes,
    removeNode: (id) => removeNodes([id]),

    updateNode: (node) => editGraph((graph) => withNode(graph, node)),
    setArgument: (nodeId, name, value) => editGraph((graph) => withNodeArgument(graph, nodeId, name, value)),

    connect: (connection) => commitConnection((current) => withChanges(current, { graph: withConnection(current.graph, connection) })),

    reconnect(edge, connection) {
      if (edge.kind !== "output") return commitConnection((current) => withChanges(current, { graph: reconnectEdge(current.graph, edge, connection) }));
      const { outputName } = edge;
      commitConnection((current) => {
        const left = connection.kind === "output" && connection.outputName === outputName ? current : removeOutputsFrom(current, [outputName]);
        return withChanges(left, { graph: withConnection(left.graph, connection) });
      });
      if (!hasMember(store.getState().history.present.graph.outputs, outputName)) selection.deselect({ outputNames: [outputName] });
    },

    promoteArgument(nodeId, argumentName) {
      attemptEdit(
        "Could not create a value node",
        ({ graph, sidecar }) => promoteNodeArgument(graph, sidecar, store.getState().catalog, nodeId, argumentName),
        (promoted) => selection.selectNode(promoted.materialNodeId),
      );
    },

    inlineMaterial(valueNodeId, consumerNodeId) {
      attemptEdit(
        "Could not replace the reference",
        ({ graph, sidecar }) => inlineMaterialNode(graph, sidecar, valueNodeId, consumerNodeId),
        (inlined) => selection.selectNode(inlined.deleted ? (consumerNodeId ?? null) : valueNodeId),
      );
    },

    renameSelectedNode(nodeId, newId) {
      attemptEdit("Could not rename the item", ({ graph, sidecar }) => renameNode(graph, sidecar, nodeId, newId), () => selection.selectNode(newId));
    },
  };
}

// Workflow nodes: adding one from the catalog, removing, renaming and editing them, the
// connections the canvas makes, and a constant argument promoted to a value node and back.

import type { CatalogEntry } from "../../model/catalog";
import type { WorkflowNode } from "../../model/documents";
import { withConnection, type GraphConnection } from "../../model/editing/connections";
import { removeNodesFrom, renameNode, withNode, withNodeArgument } from "../../model/editing/nodes";
import { inlineMaterialNode, promoteNodeArgument } from "../../model/editing/promotion";
import { withChanges } from "../../model/editing/records";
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

    connect(connection) {
      doc.commit((current) => {
        try {
          return withChanges(current, { graph: withConnection(current.graph, connection) });
        } catch (error) {
          // The canvas offers connections the rules may refuse; a fault is no refusal.
          if (error instanceof EditRefusal) return current;
          throw error;
        }
      });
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

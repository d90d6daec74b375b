// The comparison board: a node's run output saved to it, a saved output brought back into the
// graph as an asset input beside its node, and its removal.

import type { EditorBoardItem, OstrelDocument } from "../../model/documents";
import { removeBoardOutput, saveBoardOutput } from "../../model/board";
import { fileStem, withAssetInput, withInputPosition } from "../../model/editing/io";
import { besideNodeCard } from "../../model/editing/layout";
import { firstFreePlace } from "../../model/editing/placement";
import { withChanges } from "../../model/editing/records";
import { graphInputNodeId, uniqueId, type CanvasPosition } from "../../model/graph";
import type { NodeRunPreview, NodeRunPreviewItem } from "../../model/runs/node-preview";
import type { WorkspaceKit } from "../kit";
import { editsOf } from "./commit";

export interface BoardEditing {
  saveOutput(nodeId: string, preview: NodeRunPreview, item: NodeRunPreviewItem): void;
  applyBoardOutput(item: EditorBoardItem): Promise<void>;
  useOutput(nodeId: string, preview: NodeRunPreview, item: NodeRunPreviewItem): Promise<void>;
  removeBoardItem(id: string): void;
}

export function createBoardEditing(kit: WorkspaceKit): BoardEditing {
  const { store, runtime, report, document: doc, selection } = kit;
  const { present, attempt, editSidecar } = editsOf(kit);

  const boardItemFor = (nodeId: string, preview: NodeRunPreview, item: NodeRunPreviewItem) => {
    const saved = saveBoardOutput(present().sidecar, nodeId, preview, item);
    if (saved.sidecar !== present().sidecar) doc.setSidecar(saved.sidecar);
    return saved.item;
  };

  // Where the new card `id` of `document`, asked for at `preferred`, covers no other card.
  const freePlace = (id: string, document: OstrelDocument, preferred: CanvasPosition) => {
    const boxes = kit.cardBoxes(store.getState(), document);
    const own = boxes.find((box) => box.id === id);
    return own ? firstFreePlace(preferred, own, boxes.filter((box) => box.id !== id)) : preferred;
  };

  const applyBoardOutput = (item: EditorBoardItem) =>
    report.withBusy("Importing output", async () => {
      try {
        const asset = await runtime.importRunArtifact(item.run_id, item.path);
        const current = present();
        const name = uniqueId(fileStem(asset.name), Object.keys(current.graph.inputs));
        const preferred = besideNodeCard(current.sidecar, item.node_id, 60);
        doc.commit((latest) => {
          const placed = withAssetInput(latest, name, asset.path, preferred);
          return withChanges(placed, { sidecar: withInputPosition(placed.sidecar, name, freePlace(graphInputNodeId(name), placed, preferred)) });
        });
        selection.selectInput(name);
        store.setState({ view: "canvas" });
        report.pushToast("success", "Output added as input", "Connect it to a new node to refine or branch.");
      } catch (error) {
        report.showError("Could not use output", error);
      }
    });

  return {
    saveOutput(nodeId, preview, item) {
      const saved = attempt("Could not save output", () => boardItemFor(nodeId, preview, item));
      if (saved) report.pushToast("success", "Saved to comparison board", saved.name);
    },

    applyBoardOutput,

    async useOutput(nodeId, preview, item) {
      const saved = attempt("Could not use output", () => boardItemFor(nodeId, preview, item));
      if (saved) await applyBoardOutput(saved);
    },

    removeBoardItem: (id) => editSidecar((sidecar) => removeBoardOutput(sidecar, id)),
  };
}

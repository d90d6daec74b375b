// Where the canvas draws each card of a document, for the commands that place a new card where
// it covers none: the cards as the canvas derives them from the workspace's state.

import type { OstrelDocument } from "../../model/documents";
import type { CardBox } from "../../model/editing/placement";
import { modelsOnTarget, type WorkspaceState } from "../../state/workspace-state";
import { deriveCards } from "./card-nodes";

const NONE_OPEN: ReadonlySet<string> = new Set();

/** Every card but the group frames (cards lie inside those); each "Edit prompt & model" closed. */
export function canvasCardBoxes(state: WorkspaceState, document: OstrelDocument): CardBox[] {
  const { graph, inputs, sidecar } = document;
  const { cards } = deriveCards(
    {
      graph,
      inputs,
      sidecar,
      catalog: state.catalog,
      mode: state.mode,
      models: { installed: modelsOnTarget(state), canInstall: false, canRace: true },
      execution: state.canvasExecution,
      previews: state.canvasPreviews,
      pins: state.canvasPins,
      openEdits: NONE_OPEN,
      selectedNodeIds: [],
      selectedInputName: null,
      selectedOutputName: null,
      selectedEditorItemId: null,
    },
  );
  return cards
    .filter((card) => card.type !== "editor-group")
    .map((card) => ({ id: card.id, x: card.position.x, y: card.position.y, width: card.width ?? 0, height: card.height ?? 0 }));
}

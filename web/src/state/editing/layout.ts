// Where cards stand: the positions a drag ends on, alignment and a grid for the selection, the
// layout of the whole graph, and the view's pan and zoom.

import type { EditorViewport } from "../../model/documents";
import {
  alignEditorNodes,
  autoLayoutGraph,
  layoutEditorNodes,
  sidecarWithMovedCards,
  withViewport,
  type MovedCard,
} from "../../model/editing/layout";
import type { WorkspaceKit } from "../kit";
import { editsOf } from "./commit";

export type AlignAxis = "horizontal" | "vertical";

export interface LayoutEditing {
  /** The positions one drag of cards ended on, in one commit. */
  moveCards(cards: readonly MovedCard[]): void;
  /** The view's pan and zoom at the end of a move of the view. */
  setViewport(viewport: EditorViewport): void;
  alignSelection(axis: AlignAxis): void;
  layoutSelection(): void;
  autoLayout(): void;
}

export function createLayoutEditing(kit: WorkspaceKit): LayoutEditing {
  const { commitEdit, editSidecar } = editsOf(kit);
  const selectedNodes = () => kit.store.getState().selectedNodeIds;

  return {
    moveCards: (cards) => editSidecar((sidecar) => sidecarWithMovedCards(sidecar, cards)),
    setViewport: (viewport) => editSidecar((sidecar) => withViewport(sidecar, viewport)),
    alignSelection: (axis) => editSidecar((sidecar) => alignEditorNodes(sidecar, selectedNodes(), axis)),
    layoutSelection: () => editSidecar((sidecar) => layoutEditorNodes(sidecar, selectedNodes())),
    autoLayout: () => commitEdit(({ graph, sidecar }) => ({ sidecar: autoLayoutGraph(graph, sidecar) })),
  };
}

// Groups, notes and saved selections: creating them from the selection, the inspector's and the
// canvas's edits of them, and their removal.

import type { EditorGroupState, EditorNoteState } from "../../model/documents";
import {
  addEditorGroup,
  addEditorNote,
  removeEditorItemsFrom,
  saveEditorSelection,
  withEditorItemSize,
  withGroup,
  withNote,
  withoutSelectionSet,
} from "../../model/editing/annotations";
import { editorGroupNodeId, editorNoteNodeId } from "../../model/graph";
import type { WorkspaceKit } from "../kit";
import { editsOf } from "./commit";

export interface AnnotationEditing {
  groupSelection(): void;
  addNote(): void;
  saveSelection(): void;
  updateGroup(name: string, changes: Partial<EditorGroupState>): void;
  updateNote(name: string, changes: Partial<EditorNoteState>): void;
  /** A group's or note's size at the end of a resize. */
  resizeEditorItem(id: string, width: number, height: number): void;
  removeSelectionSet(name: string): void;
  removeEditorItems(ids: readonly string[]): void;
}

export function createAnnotationEditing(kit: WorkspaceKit): AnnotationEditing {
  const { store, document: doc, selection } = kit;
  const { commitEdit, attemptEdit, editSidecar } = editsOf(kit);
  const selectedNodes = () => store.getState().selectedNodeIds;

  return {
    groupSelection() {
      attemptEdit(
        "Could not group the nodes",
        ({ sidecar }) => addEditorGroup(sidecar, selectedNodes()),
        (grouped) => selection.selectEditorItem(editorGroupNodeId(grouped.name)),
      );
    },

    addNote() {
      commitEdit(({ sidecar }) => addEditorNote(sidecar), (added) => selection.selectEditorItem(editorNoteNodeId(added.name)));
    },

    saveSelection() {
      attemptEdit(
        "Could not save the selection",
        ({ sidecar }) => saveEditorSelection(sidecar, selectedNodes()),
        (saved) => store.setState({ diagnosticTitle: "Selection saved", diagnostics: [{ severity: "success", title: "Selection saved", message: saved.name }] }),
      );
    },

    updateGroup: (name, changes) => editSidecar((sidecar) => withGroup(sidecar, name, changes)),
    updateNote: (name, changes) => editSidecar((sidecar) => withNote(sidecar, name, changes)),
    resizeEditorItem: (id, width, height) => editSidecar((sidecar) => withEditorItemSize(sidecar, id, width, height)),
    removeSelectionSet: (name) => editSidecar((sidecar) => withoutSelectionSet(sidecar, name)),

    removeEditorItems(ids) {
      doc.commit((current) => removeEditorItemsFrom(current, ids));
      selection.deselect({ editorItemIds: ids });
    },
  };
}

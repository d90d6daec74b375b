// The workspace's editing commands, one module per area as in model/editing/: each computes the
// new document with model operations on the present document, commits it as one undo step
// (commit.ts), sets the selection (and sometimes the view) and reports through a toast or
// showError. Views reach them all as `ops.editing`.

import type { WorkspaceKit } from "../kit";
import { createAnnotationEditing, type AnnotationEditing } from "./annotations";
import { createBoardEditing, type BoardEditing } from "./board";
import { createDeletionEditing, type DeletionEditing } from "./deletion";
import { createIoEditing, type IoEditing } from "./io";
import { createLayoutEditing, type LayoutEditing } from "./layout";
import { createNodeEditing, type NodeEditing } from "./nodes";
import { createPresetEditing, type PresetEditing } from "./presets";
import { createSettingsEditing, type SettingsEditing } from "./settings";

export type { CanvasItems } from "./deletion";
export type { AlignAxis } from "./layout";

export type EditingOperations = NodeEditing &
  IoEditing &
  AnnotationEditing &
  LayoutEditing &
  PresetEditing &
  BoardEditing &
  DeletionEditing &
  SettingsEditing;

export function createEditingOperations(kit: WorkspaceKit): EditingOperations {
  return {
    ...createNodeEditing(kit),
    ...createIoEditing(kit),
    ...createAnnotationEditing(kit),
    ...createLayoutEditing(kit),
    ...createPresetEditing(kit),
    ...createBoardEditing(kit),
    ...createDeletionEditing(kit),
    ...createSettingsEditing(kit),
  };
}

// Groups, notes and saved selections in the sidecar: creation, the inspector's and the canvas's
// edits, and removal by canvas id. The colours new groups and notes get are the ones a card
// without a colour shows.

import type { EditorGroupState, EditorNoteState, EditorSidecar, OstrelDocument } from "../documents";
import { EditRefusal } from "../errors";
import { EDITOR_ROW_SPACING, editorGroupName, editorNoteName, uniqueId } from "../graph";
import { memberOf } from "../json";
import { positionOf, withChanges, withMember, withoutKeys, withoutMember } from "./records";

export const GROUP_COLOR = "#5F8F7B";
export const NOTE_COLOR = "#D4A54E";

const GROUP_MARGIN_X = 28;
const GROUP_MARGIN_Y = 54;
const GROUP_MIN_WIDTH = 384;
const GROUP_MIN_HEIGHT = 574;
const NOTE_WIDTH = 220;
const NOTE_HEIGHT = 120;
const NOTE_TEXT = "Add context for this workflow.";
const NOTE_SPACING = 240;
const NOTE_ORIGIN = 96;

export function addEditorGroup(
  sidecar: EditorSidecar,
  nodeIds: readonly string[],
): { sidecar: EditorSidecar; name: string } {
  if (nodeIds.length === 0) throw new EditRefusal("Select at least one node to create a group.");
  const placed = nodeIds.map((id) => positionOf(sidecar, id)).filter((state) => state !== undefined);
  if (placed.length === 0) throw new EditRefusal("The selected nodes do not have editor positions.");
  const xs = placed.map((state) => state.x);
  const ys = placed.map((state) => state.y);
  const minX = Math.min(...xs);
  const minY = Math.min(...ys);
  const groups = sidecar.groups ?? {};
  const name = uniqueId("group", Object.keys(groups));
  const group: EditorGroupState = {
    x: minX - GROUP_MARGIN_X,
    y: minY - GROUP_MARGIN_Y,
    color: GROUP_COLOR,
    title: `Group ${Object.keys(groups).length + 1}`,
    width: Math.max(GROUP_MIN_WIDTH, Math.max(...xs) - minX + GROUP_MIN_WIDTH),
    height: Math.max(GROUP_MIN_HEIGHT, Math.max(...ys) - minY + GROUP_MIN_HEIGHT),
    node_ids: [...nodeIds],
  };
  return { sidecar: { ...sidecar, groups: withMember(groups, name, group) }, name };
}

export function addEditorNote(sidecar: EditorSidecar): { sidecar: EditorSidecar; name: string } {
  const notes = sidecar.notes ?? {};
  const name = uniqueId("note", Object.keys(notes));
  const shift = Object.keys(notes).length * NOTE_SPACING;
  const placed = Object.values(sidecar.nodes);
  const note: EditorNoteState = {
    x: (placed.length > 0 ? Math.min(...placed.map((state) => state.x)) : NOTE_ORIGIN) + shift,
    y: placed.length > 0 ? Math.max(...placed.map((state) => state.y)) + EDITOR_ROW_SPACING : NOTE_ORIGIN,
    color: NOTE_COLOR,
    text: NOTE_TEXT,
    width: NOTE_WIDTH,
    height: NOTE_HEIGHT,
  };
  return { sidecar: { ...sidecar, notes: withMember(notes, name, note) }, name };
}

export function saveEditorSelection(
  sidecar: EditorSidecar,
  nodeIds: readonly string[],
): { sidecar: EditorSidecar; name: string } {
  if (nodeIds.length === 0) throw new EditRefusal("Select at least one node to save a selection.");
  const sets = sidecar.selection_sets ?? {};
  const name = uniqueId("selection", Object.keys(sets));
  return { sidecar: { ...sidecar, selection_sets: withMember(sets, name, { node_ids: [...nodeIds] }) }, name };
}
export function withGroup(sidecar: EditorSidecar, name: string, changes: Partial<EditorGroupState>): EditorSidecar {
  const group = sidecar.groups && (memberOf(sidecar.groups, name) as EditorGroupState | undefined);
  if (!group) return sidecar;
  const next = withChanges(group, changes);
  return next === group ? sidecar : { ...sidecar, groups: withMember(sidecar.groups!, name, next) };
}

export function withNote(sidecar: EditorSidecar, name: string, changes: Partial<EditorNoteState>): EditorSidecar {
  const note = sidecar.notes && (memberOf(sidecar.notes, name) as EditorNoteState | undefined);
  if (!note) return sidecar;
  const next = withChanges(note, changes);
  return next === note ? sidecar : { ...sidecar, notes: withMember(sidecar.notes!, name, next) };
}

/** A group's or note's new size, by its canvas id; any other id, or one that is gone, changes nothing. */
export function withEditorItemSize(sidecar: EditorSidecar, id: string, width: number, height: number): EditorSidecar {
  const group = editorGroupName(id);
  if (group !== undefined) return withGroup(sidecar, group, { width, height });
  const note = editorNoteName(id);
  return note === undefined ? sidecar : withNote(sidecar, note, { width, height });
}

export function withoutSelectionSet(sidecar: EditorSidecar, name: string): EditorSidecar {
  return withChanges(sidecar, { selection_sets: withoutMember(sidecar.selection_sets, name) });
}

/** Groups and notes by canvas id; other ids are ignored and the nodes inside a group stay. */
export function removeEditorItemsFrom(document: OstrelDocument, ids: readonly string[]): OstrelDocument {
  const groups = new Set<string>();
  const notes = new Set<string>();
  for (const id of ids) {
    const group = editorGroupName(id);
    const note = editorNoteName(id);
    if (group !== undefined) groups.add(group);
    else if (note !== undefined) notes.add(note);
  }
  const { sidecar } = document;
  const next = withChanges(sidecar, { groups: withoutKeys(sidecar.groups, groups), notes: withoutKeys(sidecar.notes, notes) });
  return next === sidecar ? document : { ...document, sidecar: next };
}

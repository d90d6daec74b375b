// Where moved cards are written: the final positions of one drag, in one new sidecar.

import type { EditorNodeState, EditorSidecar } from "../../model/documents";
import { editorGroupName, editorNoteName, graphInputName, graphOutputName, type CanvasPosition } from "../../model/graph";
import { setMember } from "../../model/json";

export const SNAP_GRID: [number, number] = [16, 16];

/** The nearest point of the canvas grid. */
export function snapToGrid(position: CanvasPosition, [width, height]: readonly [number, number] = SNAP_GRID): CanvasPosition {
  return { x: Math.round(position.x / width) * width, y: Math.round(position.y / height) * height };
}

export interface MovedCard {
  id: string;
  position: CanvasPosition;
}

type Kind = "nodes" | "inputs" | "outputs" | "groups" | "notes";

function kindOf(id: string): [Kind, string] {
  const input = graphInputName(id);
  if (input !== undefined) return ["inputs", input];
  const output = graphOutputName(id);
  if (output !== undefined) return ["outputs", output];
  const group = editorGroupName(id);
  if (group !== undefined) return ["groups", group];
  const note = editorNoteName(id);
  if (note !== undefined) return ["notes", note];
  return ["nodes", id];
}

/** Workflow cards under their id, input and output cards under their name, groups and notes in place. */
export function sidecarWithMovedCards(sidecar: EditorSidecar, moved: readonly MovedCard[]): EditorSidecar {
  if (moved.length === 0) return sidecar;
  // Each map is copied once, however many of its cards moved.
  const copies = new Map<Kind, Record<string, EditorNodeState>>();
  for (const { id, position } of moved) {
    const [kind, name] = kindOf(id);
    let states = copies.get(kind);
    if (!states) {
      states = { ...((sidecar[kind] ?? {}) as Record<string, EditorNodeState>) };
      copies.set(kind, states);
    }
    if (kind === "groups" || kind === "notes") {
      // A group or note keeps its other members; one that is gone is not brought back.
      const existing = Object.prototype.hasOwnProperty.call(states, name) ? states[name] : undefined;
      if (existing) setMember(states, name, { ...existing, x: position.x, y: position.y });
    } else {
      setMember(states, name, { x: position.x, y: position.y });
    }
  }
  return { ...sidecar, ...Object.fromEntries(copies) } as EditorSidecar;
}

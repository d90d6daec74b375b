// Where a drag leaves the cards: on the canvas grid (the sidecar keeps what the drag ends on,
// model/editing/layout.ts), and a group frame's member cards carried along with the frame.

import type { NodeChange, NodePositionChange } from "@xyflow/react";
import type { MovedCard } from "../../model/editing/layout";
import type { CanvasPosition } from "../../model/graph";
import type { CanvasCard } from "./card-nodes";

export const SNAP_GRID: [number, number] = [16, 16];

/** The nearest point of the canvas grid. */
export function snapToGrid(position: CanvasPosition, [width, height]: readonly [number, number] = SNAP_GRID): CanvasPosition {
  return { x: Math.round(position.x / width) * width, y: Math.round(position.y / height) * height };
}

const membersOf = (card: CanvasCard): readonly string[] => (card.type === "editor-group" ? card.data.state.node_ids : []);

/** The frames a drag moves and the member cards they carry, each where it stood when the drag began. */
export interface FrameCarry {
  frames: ReadonlyMap<string, CanvasPosition>;
  /** Member card id → its frame and its place at the start. */
  members: ReadonlyMap<string, { frame: string; start: CanvasPosition }>;
}

/**
 * What a drag of `dragged` carries among `cards` (the document's): the member cards of each group
 * frame dragged that are not dragged themselves, a card in two of them going with the first;
 * none when no frame carries any.
 */
export function frameCarry(dragged: readonly CanvasCard[], cards: readonly CanvasCard[]): FrameCarry | null {
  const draggedIds = new Set(dragged.map((card) => card.id));
  const frames = new Map<string, CanvasPosition>();
  const frameOf = new Map<string, string>();
  for (const card of dragged) {
    const ids = membersOf(card);
    if (ids.length > 0) frames.set(card.id, card.position);
    for (const id of ids) if (!draggedIds.has(id) && !frameOf.has(id)) frameOf.set(id, card.id);
  }
  if (frameOf.size === 0) return null;
  const members = new Map<string, { frame: string; start: CanvasPosition }>();
  for (const card of cards) {
    const frame = frameOf.get(card.id);
    if (frame !== undefined) members.set(card.id, { frame, start: card.position });
  }
  return members.size === 0 ? null : { frames, members };
}

/** Where the carried cards stand once their frames are at `framesAt` (frame id → position); frames not given have not moved. */
export function carriedPlaces(carry: FrameCarry, framesAt: ReadonlyMap<string, CanvasPosition>): MovedCard[] {
  const moved: MovedCard[] = [];
  for (const [id, { frame, start }] of carry.members) {
    const at = framesAt.get(frame);
    const from = carry.frames.get(frame)!;
    if (!at) continue;
    moved.push({ id, position: { x: start.x + at.x - from.x, y: start.y + at.y - from.y } });
  }
  return moved;
}

/** The widget's changes that keep the carried cards with their frames, for the frames' changes among `changes`. */
export function carriedChanges(carry: FrameCarry, changes: readonly NodeChange<CanvasCard>[]): NodePositionChange[] {
  const framesAt = new Map<string, CanvasPosition>();
  let dragging: boolean | undefined;
  for (const change of changes) {
    if (change.type !== "position" || !change.position || !carry.frames.has(change.id)) continue;
    framesAt.set(change.id, change.position);
    dragging = change.dragging;
  }
  if (framesAt.size === 0) return [];
  return carriedPlaces(carry, framesAt).map(({ id, position }) => ({ type: "position", id, position, dragging }));
}

// Where a drag leaves the cards: on the canvas grid (the sidecar keeps what the drag ends on,
// model/editing/layout.ts).

import type { CanvasPosition } from "../../model/graph";

export const SNAP_GRID: [number, number] = [16, 16];

/** The nearest point of the canvas grid. */
export function snapToGrid(position: CanvasPosition, [width, height]: readonly [number, number] = SNAP_GRID): CanvasPosition {
  return { x: Math.round(position.x / width) * width, y: Math.round(position.y / height) * height };
}

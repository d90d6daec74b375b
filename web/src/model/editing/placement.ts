// Where a new card goes: the place its command names, moved on down the canvas while a card
// already lies there.

import type { CanvasPosition } from "../graph";

/** A card's place and size on the canvas. */
export interface CardBox {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

// One step of the canvas's snapping grid between a moved card and the card it passes.
const GAP = 16;

/** Whether two rectangles share any area (touching edges do not). */
export const overlapping = (a: Omit<CardBox, "id">, b: Omit<CardBox, "id">): boolean =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

/**
 * `preferred` when a card of `size` put there covers none of `cards`; else the first place
 * straight below it that covers none, passing each card in the way.
 */
export function firstFreePlace(preferred: CanvasPosition, size: { width: number; height: number }, cards: readonly Omit<CardBox, "id">[]): CanvasPosition {
  let y = preferred.y;
  for (;;) {
    const place = { x: preferred.x, y, width: size.width, height: size.height };
    const inTheWay = cards.filter((card) => overlapping(place, card));
    if (inTheWay.length === 0) return { x: preferred.x, y };
    y = Math.max(...inTheWay.map((card) => card.y + card.height)) + GAP;
  }
}

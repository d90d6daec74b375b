// Which cards and edges the canvas hands to the widget: those around the view, chosen when a move
// of the view ends and kept while the next one runs. A card or edge added to or taken from the
// moving layer during a pan makes the web view paint that whole layer again, on every such frame;
// a set that stays the same while the view moves costs only the layer's move.

import type { EditorViewport } from "../../model/documents";
import type { CanvasPosition } from "../../model/graph";

/** How far around the view cards are drawn, as a share of the view's width and height, each side. */
export const DRAWN_MARGIN = 0.5;

/** A rectangle of the canvas, in canvas units. */
export interface Area {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

interface Placed {
  id: string;
  position: CanvasPosition;
  width?: number;
  height?: number;
}

interface Linked {
  id: string;
  source: string;
  target: string;
}

/** The view of `width` x `height` pixels at `viewport`, widened by `margin` of its size on each side. */
export function drawnArea(viewport: EditorViewport, width: number, height: number, margin = DRAWN_MARGIN): Area {
  const viewWidth = width / viewport.zoom;
  const viewHeight = height / viewport.zoom;
  const left = -viewport.x / viewport.zoom;
  const top = -viewport.y / viewport.zoom;
  return {
    left: left - margin * viewWidth,
    top: top - margin * viewHeight,
    right: left + (1 + margin) * viewWidth,
    bottom: top + (1 + margin) * viewHeight,
  };
}

export interface DrawnIds {
  cards: ReadonlySet<string>;
  edges: ReadonlySet<string>;
}

const boxOf = (card: Placed): Area => ({
  left: card.position.x,
  top: card.position.y,
  right: card.position.x + (card.width ?? 0),
  bottom: card.position.y + (card.height ?? 0),
});

const meets = (a: Area, b: Area) => a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;

/**
 * The cards whose box meets `area`, and the edges whose span (the box around both of their cards)
 * meets it together with the cards at both of their ends, so that an edge crossing the area is
 * drawn whole. With no area (the view's size not known yet) everything is drawn.
 */
export function drawnIds(cards: readonly Placed[], edges: readonly Linked[], area: Area | null): DrawnIds {
  if (!area) return { cards: new Set(cards.map((card) => card.id)), edges: new Set(edges.map((edge) => edge.id)) };
  const boxes = new Map<string, Area>();
  const drawnCards = new Set<string>();
  for (const card of cards) {
    const box = boxOf(card);
    boxes.set(card.id, box);
    if (meets(box, area)) drawnCards.add(card.id);
  }
  const drawnEdges = new Set<string>();
  for (const edge of edges) {
    const source = boxes.get(edge.source);
    const target = boxes.get(edge.target);
    if (!source || !target) continue;
    const span = {
      left: Math.min(source.left, target.left),
      top: Math.min(source.top, target.top),
      right: Math.max(source.right, target.right),
      bottom: Math.max(source.bottom, target.bottom),
    };
    if (!meets(span, area)) continue;
    drawnEdges.add(edge.id);
    drawnCards.add(edge.source);
    drawnCards.add(edge.target);
  }
  return { cards: drawnCards, edges: drawnEdges };
}

/**
 * The items of `list` whose id is in `ids`, in their order; answers `previous` itself when it
 * holds the same items, so that the widget is not handed a new list for nothing.
 */
export function pickDrawn<T extends { id: string }>(list: readonly T[], ids: ReadonlySet<string>, previous: readonly T[] = []): T[] {
  const picked = list.filter((item) => ids.has(item.id));
  return picked.length === previous.length && picked.every((item, i) => item === previous[i]) ? (previous as T[]) : picked;
}

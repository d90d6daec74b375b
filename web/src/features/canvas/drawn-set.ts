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

/** Whether the box around both `a` and `b` meets `area` (`meets` of that box, without making it). */
const spanMeets = (a: Area, b: Area, area: Area) =>
  Math.min(a.left, b.left) <= area.right && area.left <= Math.max(a.right, b.right) && Math.min(a.top, b.top) <= area.bottom && area.top <= Math.max(a.bottom, b.bottom);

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
    if (!source || !target || !spanMeets(source, target, area)) continue;
    drawnEdges.add(edge.id);
    drawnCards.add(edge.source);
    drawnCards.add(edge.target);
  }
  return { cards: drawnCards, edges: drawnEdges };
}

/**
 * `drawnIds` kept across commits: with the same area, a commit that moved or resized a few cards
 * looks again only at those cards and at the edges that meet them, and answers the sets of last
 * time while they hold the same ids. Anything else (a new area, cards or edges added, taken away
 * or relinked) is worked out whole.
 */
export class DrawnSet {
  private cards: readonly Placed[] = [];
  private edges: readonly Linked[] = [];
  private area: Area | null = null;
  private result: DrawnIds | null = null;
  // What the last whole working-out found, kept up to date by the commits since.
  private boxes = new Map<string, Area>();
  private meeting = new Set<string>();
  private drawnEdges = new Set<string>();
  /** Per card, how many drawn edges end at it. */
  private ends = new Map<string, number>();
  private edgesAt: Map<string, Linked[]> | null = null;

  of(cards: readonly Placed[], edges: readonly Linked[], area: Area | null): DrawnIds {
    if (this.result && area !== null && area === this.area) {
      const changed = this.changedCards(cards);
      const linksSame = changed !== null && sameLinks(this.edges, edges);
      if (changed !== null && linksSame) {
        this.cards = cards;
        this.edges = edges;
        if (changed.length > 0) this.result = this.update(changed, area);
        return this.result;
      }
    }
    this.whole(cards, edges, area);
    return this.result!;
  }

  /** The cards whose box changed, or null when the list is not the same cards in the same order. */
  private changedCards(cards: readonly Placed[]): Placed[] | null {
    const last = this.cards;
    if (last.length !== cards.length) return null;
    const changed: Placed[] = [];
    for (let i = 0; i < cards.length; i += 1) {
      const card = cards[i]!;
      const was = last[i]!;
      if (card === was) continue;
      if (card.id !== was.id) return null;
      const box = this.boxes.get(card.id)!;
      const now = boxOf(card);
      if (now.left !== box.left || now.top !== box.top || now.right !== box.right || now.bottom !== box.bottom) changed.push(card);
    }
    return changed;
  }

  private whole(cards: readonly Placed[], edges: readonly Linked[], area: Area | null) {
    this.cards = cards;
    this.edges = edges;
    this.area = area;
    this.edgesAt = null;
    this.boxes = new Map();
    this.meeting = new Set();
    this.drawnEdges = new Set();
    this.ends = new Map();
    if (!area) {
      this.result = drawnIds(cards, edges, null);
      return;
    }
    for (const card of cards) {
      const box = boxOf(card);
      this.boxes.set(card.id, box);
      if (meets(box, area)) this.meeting.add(card.id);
    }
    for (const edge of edges) if (this.edgeMeets(edge, area)) this.addEdge(edge);
    const drawnCards = new Set(this.meeting);
    for (const id of this.ends.keys()) drawnCards.add(id);
    this.result = { cards: drawnCards, edges: new Set(this.drawnEdges) };
  }

  private edgeMeets(edge: Linked, area: Area): boolean {
    const source = this.boxes.get(edge.source);
    const target = this.boxes.get(edge.target);
    return source !== undefined && target !== undefined && spanMeets(source, target, area);
  }

  private addEdge(edge: Linked) {
    this.drawnEdges.add(edge.id);
    this.ends.set(edge.source, (this.ends.get(edge.source) ?? 0) + 1);
    this.ends.set(edge.target, (this.ends.get(edge.target) ?? 0) + 1);
  }

  private removeEdge(edge: Linked) {
    this.drawnEdges.delete(edge.id);
    this.dropEnd(edge.source);
    this.dropEnd(edge.target);
  }

  private dropEnd(end: string) {
    const count = this.ends.get(end)! - 1;
    if (count === 0) this.ends.delete(end);
    else this.ends.set(end, count);
  }

  private update(changed: readonly Placed[], area: Area): DrawnIds {
    if (!this.edgesAt) {
      this.edgesAt = new Map();
      const at = (end: string, edge: Linked) => {
        const list = this.edgesAt!.get(end);
        if (list) list.push(edge);
        else this.edgesAt!.set(end, [edge]);
      };
      for (const edge of this.edges) {
        at(edge.source, edge);
        if (edge.target !== edge.source) at(edge.target, edge);
      }
    }
    const touched = new Map<string, Linked>();
    const ids = new Set<string>();
    let edgesChanged = false;
    for (const card of changed) {
      const box = boxOf(card);
      this.boxes.set(card.id, box);
      if (meets(box, area)) this.meeting.add(card.id);
      else this.meeting.delete(card.id);
      for (const edge of this.edgesAt.get(card.id) ?? []) touched.set(edge.id, edge);
    }
    for (const edge of touched.values()) {
      const was = this.drawnEdges.has(edge.id);
      if (this.edgeMeets(edge, area) === was) continue;
      if (was) this.removeEdge(edge);
      else this.addEdge(edge);
      edgesChanged = true;
      ids.add(edge.source);
      ids.add(edge.target);
    }
    for (const card of changed) ids.add(card.id);

    const last = this.result!;
    let cards: Set<string> | null = null;
    for (const id of ids) {
      const drawn = this.meeting.has(id) || this.ends.has(id);
      if (drawn === last.cards.has(id)) continue;
      cards ??= new Set(last.cards);
      if (drawn) cards.add(id);
      else cards.delete(id);
    }
    const edges = edgesChanged ? new Set(this.drawnEdges) : last.edges;
    return cards || edgesChanged ? { cards: cards ?? last.cards, edges } : last;
  }
}

// The same edges between the same cards, in the same order: all the drawn set reads of them.
function sameLinks(a: readonly Linked[], b: readonly Linked[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) {
    // Not `const [x, y] = [a[i], b[i]]`: this engine does not optimise that pair away, and at
    // 20,000 edges it made this loop several times slower.
    const x = a[i]!;
    const y = b[i]!;
    if (x !== y && (x.id !== y.id || x.source !== y.source || x.target !== y.target)) return false;
  }
  return true;
}

/**
 * The items of `list` whose id is in `ids`, in their order; answers `previous` itself when it
 * holds the same items, so that the widget is not handed a new list for nothing.
 */
export function pickDrawn<T extends { id: string }>(list: readonly T[], ids: ReadonlySet<string>, previous: readonly T[] = []): T[] {
  const picked = list.filter((item) => ids.has(item.id));
  return picked.length === previous.length && picked.every((item, i) => item === previous[i]) ? (previous as T[]) : picked;
}

/**
 * `pickDrawn` kept across commits: for the same ids and a list of the same items in the same
 * order but for a few new objects, the last pick with those few put in their places.
 */
export class Picker<T extends { id: string }> {
  private list: readonly T[] = [];
  private ids: ReadonlySet<string> | null = null;
  private picked: T[] = [];
  /** Each item's place in the pick, -1 for those left out. */
  private places: Int32Array = new Int32Array(0);

  of(list: readonly T[], ids: ReadonlySet<string>): T[] {
    if (list === this.list && ids === this.ids) return this.picked;
    if (ids === this.ids && list.length === this.list.length) {
      let picked: T[] | null = null;
      let aligned = true;
      for (let i = 0; i < list.length; i += 1) {
        const item = list[i]!;
        const was = this.list[i]!;
        if (item === was) continue;
        if (item.id !== was.id) {
          aligned = false;
          break;
        }
        const at = this.places[i]!;
        if (at >= 0) (picked ??= this.picked.slice())[at] = item;
      }
      if (aligned) {
        this.list = list;
        if (picked) this.picked = picked;
        return this.picked;
      }
    }
    const next = pickDrawn(list, ids, this.picked);
    const places = new Int32Array(list.length);
    let count = 0;
    for (let i = 0; i < list.length; i += 1) places[i] = ids.has(list[i]!.id) ? count++ : -1;
    this.list = list;
    this.ids = ids;
    this.picked = next;
    this.places = places;
    return next;
  }
}

// Where the minimap draws: the canvas's cards and the view, fitted into the minimap's size.

export interface MinimapFrame {
  /** Minimap pixels per canvas unit, and where the canvas origin lies in the minimap. */
  scale: number;
  offsetX: number;
  offsetY: number;
  /** The view in minimap pixels. */
  view: { x: number; y: number; width: number; height: number };
}

/** A card as the widget's list holds it: its size is the one its layout gave it. */
export interface MinimapCard {
  hidden?: boolean;
  selected?: boolean;
  position: { x: number; y: number };
  width?: number;
  height?: number;
}

/** The box around the cards, or none without cards. */
export interface MinimapExtent {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const PADDING = 0.05;

export function minimapExtent(cards: Iterable<MinimapCard>): MinimapExtent | null {
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const card of cards) {
    if (card.hidden) continue;
    const { x, y } = card.position;
    left = Math.min(left, x);
    top = Math.min(top, y);
    right = Math.max(right, x + (card.width ?? 0));
    bottom = Math.max(bottom, y + (card.height ?? 0));
  }
  return left === Infinity ? null : { left, top, right, bottom };
}

const drawnSame = (a: MinimapCard, b: MinimapCard) =>
  (a.hidden ?? false) === (b.hidden ?? false) &&
  (a.selected ?? false) === (b.selected ?? false) &&
  a.position.x === b.position.x &&
  a.position.y === b.position.y &&
  (a.width ?? 0) === (b.width ?? 0) &&
  (a.height ?? 0) === (b.height ?? 0);

/** Whether `card` (shown) reaches an edge of `extent`: moved away, the extent may shrink. */
const onRim = (card: MinimapCard, { left, top, right, bottom }: MinimapExtent) =>
  !card.hidden &&
  (card.position.x <= left || card.position.y <= top || card.position.x + (card.width ?? 0) >= right || card.position.y + (card.height ?? 0) >= bottom);

/**
 * What the minimap draws of a card list, followed from list to list: a list of the same cards in
 * the same order but for a few new objects is looked at only in those few, and `picture` stays
 * the same object while none of them changed what the minimap draws (a text typed into a card).
 */
export class MinimapCards {
  private cards: readonly MinimapCard[] = [];
  extent: MinimapExtent | null = null;
  /** A new object whenever what the minimap draws changes. */
  picture: object = {};

  update(cards: readonly MinimapCard[]): this {
    if (cards === this.cards) return this;
    const last = this.cards;
    let changed: MinimapCard[] | null = last.length === cards.length ? [] : null;
    for (let i = 0; changed && i < cards.length; i += 1) {
      const card = cards[i]!;
      const was = last[i]!;
      if (card === was || drawnSame(card, was)) continue;
      // A card that reached the rim and moved may leave the extent smaller: worked out whole.
      if (this.extent && onRim(was, this.extent)) changed = null;
      else changed.push(card);
    }
    this.cards = cards;
    if (changed && changed.length === 0) return this;
    this.picture = {};
    this.extent = changed && this.extent ? minimapExtent([{ hidden: false, position: { x: this.extent.left, y: this.extent.top }, width: this.extent.right - this.extent.left, height: this.extent.bottom - this.extent.top }, ...changed]) : minimapExtent(cards);
    return this;
  }
}

/**
 * The frame is fitted to the cards alone (to the view when there are none), so that it stays put
 * while the view moves and only the view's rectangle follows; a view beyond the cards runs off it.
 */
export function minimapFrame(
  extent: MinimapExtent | null,
  [tx, ty, zoom]: readonly [number, number, number],
  viewWidth: number,
  viewHeight: number,
  width: number,
  height: number,
): MinimapFrame {
  const view = { x: -tx / zoom, y: -ty / zoom, width: viewWidth / zoom, height: viewHeight / zoom };
  const { left, top, right, bottom } = extent ?? { left: view.x, top: view.y, right: view.x + view.width, bottom: view.y + view.height };
  const spanX = Math.max(right - left, 1) * (1 + 2 * PADDING);
  const spanY = Math.max(bottom - top, 1) * (1 + 2 * PADDING);
  const scale = Math.min(width / spanX, height / spanY);
  const offsetX = width / 2 - ((left + right) / 2) * scale;
  const offsetY = height / 2 - ((top + bottom) / 2) * scale;
  return {
    scale,
    offsetX,
    offsetY,
    view: { x: offsetX + view.x * scale, y: offsetY + view.y * scale, width: view.width * scale, height: view.height * scale },
  };
}

/**
 * The view centred on the canvas point under minimap point (`x`, `y`) at the same zoom, for a
 * press outside the view's rectangle; none inside it, where a press takes hold of the view.
 */
export function viewCentredAt(
  frame: MinimapFrame,
  [, , zoom]: readonly [number, number, number],
  viewWidth: number,
  viewHeight: number,
  x: number,
  y: number,
): { x: number; y: number; zoom: number } | null {
  const { view, scale, offsetX, offsetY } = frame;
  if (x >= view.x && x <= view.x + view.width && y >= view.y && y <= view.y + view.height) return null;
  const centre = { x: (x - offsetX) / scale, y: (y - offsetY) / scale };
  return { x: viewWidth / 2 - centre.x * zoom, y: viewHeight / 2 - centre.y * zoom, zoom };
}

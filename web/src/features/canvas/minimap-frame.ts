// Where and what the minimap draws: the canvas's cards and the view, fitted into the minimap's size.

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

/** The minimap's size in CSS pixels. */
export const MINIMAP_WIDTH = 200;
export const MINIMAP_HEIGHT = 150;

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

/** The same box, shown or hidden alike: what the extent reads of a card. */
const sameBox = (a: MinimapCard, b: MinimapCard) =>
  (a.hidden ?? false) === (b.hidden ?? false) &&
  a.position.x === b.position.x &&
  a.position.y === b.position.y &&
  (a.width ?? 0) === (b.width ?? 0) &&
  (a.height ?? 0) === (b.height ?? 0);

const drawnSame = (a: MinimapCard, b: MinimapCard) =>
  (a.hidden ?? false) === (b.hidden ?? false) &&
  (a.selected ?? false) === (b.selected ?? false) &&
  a.position.x === b.position.x &&
  a.position.y === b.position.y &&
  (a.width ?? 0) === (b.width ?? 0) &&
  (a.height ?? 0) === (b.height ?? 0);

const sameExtent = (a: MinimapExtent | null, b: MinimapExtent | null) =>
  a === b || (a !== null && b !== null && a.left === b.left && a.top === b.top && a.right === b.right && a.bottom === b.bottom);

/** Whether `card` (shown) reaches an edge of `extent`: moved away, the extent may shrink. */
const onRim = (card: MinimapCard, { left, top, right, bottom }: MinimapExtent) =>
  !card.hidden &&
  (card.position.x <= left || card.position.y <= top || card.position.x + (card.width ?? 0) >= right || card.position.y + (card.height ?? 0) >= bottom);

/** A rectangle of the canvas, in canvas units. */
export interface MinimapBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const boxOf = (card: MinimapCard): MinimapBox => ({
  left: card.position.x,
  top: card.position.y,
  right: card.position.x + (card.width ?? 0),
  bottom: card.position.y + (card.height ?? 0),
});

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
  // Where the cards changed since the last `takeChanged`, before and after; null: anywhere.
  private changedBoxes: MinimapBox[] | null = null;

  update(cards: readonly MinimapCard[]): this {
    if (cards === this.cards) return this;
    const last = this.cards;
    const aligned = last.length === cards.length;
    const changed: MinimapCard[] = [];
    const boxes: MinimapBox[] = [];
    // A card that reached the rim and moved may leave the extent smaller: worked out whole.
    let rim = false;
    for (let i = 0; aligned && i < cards.length; i += 1) {
      const card = cards[i]!;
      const was = last[i]!;
      if (card === was || drawnSame(card, was)) continue;
      if (this.extent && !sameBox(card, was) && onRim(was, this.extent)) rim = true;
      changed.push(card);
      boxes.push(boxOf(was), boxOf(card));
    }
    this.cards = cards;
    if (aligned && changed.length === 0) return this;
    this.picture = {};
    const extent = this.extent;
    this.extent =
      aligned && !rim && extent
        ? minimapExtent([{ hidden: false, position: { x: extent.left, y: extent.top }, width: extent.right - extent.left, height: extent.bottom - extent.top }, ...changed])
        : minimapExtent(cards);
    // Where the extent stays, the cards stay where the minimap drew them but for the changed ones.
    if (aligned && this.changedBoxes && sameExtent(extent, this.extent)) this.changedBoxes.push(...boxes);
    else this.changedBoxes = null;
    return this;
  }

  /**
   * Where the cards changed since the last call, in canvas units, each card where it was and
   * where it is; null when anywhere (the first call, a list of other cards, the extent worked out
   * whole).
   */
  takeChanged(): MinimapBox[] | null {
    const boxes = this.changedBoxes;
    this.changedBoxes = [];
    return boxes;
  }
}

/** Minimap pixels per canvas unit, and where the canvas origin lies in the minimap. */
export interface MinimapPlacement {
  scale: number;
  offsetX: number;
  offsetY: number;
}

/** A rectangle of whole device pixels. */
export interface PixelRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Where the minimap draws a card, in its own (CSS) pixels: never less than one pixel a side. */
export function minimapRect(card: MinimapCard, { scale, offsetX, offsetY }: MinimapPlacement): { x: number; y: number; width: number; height: number } {
  return { x: offsetX + card.position.x * scale, y: offsetY + card.position.y * scale, width: Math.max(1, (card.width ?? 0) * scale), height: Math.max(1, (card.height ?? 0) * scale) };
}

/** More rectangles than this are drawn again as the one around them all. */
const MAX_REPAINT_RECTS = 16;

/**
 * The device pixels to paint again for cards changed at `boxes` (canvas units), each widened to
 * whole pixels and a pixel more, within a canvas of `width` x `height` device pixels; none when
 * there is nothing on the canvas to paint again.
 */
export function repaintRects(boxes: readonly MinimapBox[], placement: MinimapPlacement, ratio: number, width: number, height: number): PixelRect[] {
  const rects: PixelRect[] = [];
  for (const box of boxes) {
    const drawn = minimapRect({ position: { x: box.left, y: box.top }, width: box.right - box.left, height: box.bottom - box.top }, placement);
    const left = Math.max(0, Math.floor(drawn.x * ratio) - 1);
    const top = Math.max(0, Math.floor(drawn.y * ratio) - 1);
    const right = Math.min(width, Math.ceil((drawn.x + drawn.width) * ratio) + 1);
    const bottom = Math.min(height, Math.ceil((drawn.y + drawn.height) * ratio) + 1);
    if (right > left && bottom > top) rects.push({ x: left, y: top, width: right - left, height: bottom - top });
  }
  if (rects.length <= MAX_REPAINT_RECTS) return rects;
  const left = Math.min(...rects.map((rect) => rect.x));
  const top = Math.min(...rects.map((rect) => rect.y));
  const right = Math.max(...rects.map((rect) => rect.x + rect.width));
  const bottom = Math.max(...rects.map((rect) => rect.y + rect.height));
  return [{ x: left, y: top, width: right - left, height: bottom - top }];
}

/** Whether `card`, drawn at `placement`, reaches into one of `rects` (device pixels). */
export function reaches(card: MinimapCard, { scale, offsetX, offsetY }: MinimapPlacement, rects: readonly PixelRect[], ratio: number): boolean {
  // As minimapRect places it, without making the rectangle: this runs for every card.
  const x = offsetX + card.position.x * scale;
  const y = offsetY + card.position.y * scale;
  const left = x * ratio;
  const top = y * ratio;
  const right = (x + Math.max(1, (card.width ?? 0) * scale)) * ratio;
  const bottom = (y + Math.max(1, (card.height ?? 0) * scale)) * ratio;
  for (const each of rects) if (left < each.x + each.width && each.x < right && top < each.y + each.height && each.y < bottom) return true;
  return false;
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

// Reading styles while cards change would make the browser work them out at once: read once.
export type MinimapColours = { card: string; selected: string };

/** What the canvas holds: the cards drawn at a placement, at a pixel ratio; the canvas its repaints are drawn on. */
export interface MinimapDrawn extends MinimapPlacement {
  ratio: number;
  scratch: HTMLCanvasElement | null;
}

/**
 * Draws `nodes` on the minimap's canvas. When the canvas holds them at the same placement and
 * `changed` tells where cards changed since (a drop, a selection), only the pixels there are
 * painted again: the cards that reach them are drawn on a scratch canvas as a whole drawing draws
 * them, and those pixels copied over, so that they come out as a whole drawing would make them.
 */
export function drawMinimap(
  element: HTMLCanvasElement | null,
  colours: { current: MinimapColours | null },
  drawn: { current: MinimapDrawn | null },
  { nodes, scale, offsetX, offsetY }: { nodes: readonly MinimapCard[] } & MinimapPlacement,
  changed: readonly MinimapBox[] | null,
) {
  const context = element?.getContext("2d");
  if (!element || !context) {
    drawn.current = null;
    return;
  }
  if (!colours.current) {
    const style = getComputedStyle(element);
    const colour = (name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
    colours.current = { card: colour("--minimap-node", "#3a4653"), selected: colour("--accent", "#b9f279") };
  }
  const ratio = window.devicePixelRatio || 1;
  const last = drawn.current;
  let same = last !== null && last.ratio === ratio && last.scale === scale && last.offsetX === offsetX && last.offsetY === offsetY;
  if (element.width !== MINIMAP_WIDTH * ratio || element.height !== MINIMAP_HEIGHT * ratio) {
    element.width = MINIMAP_WIDTH * ratio;
    element.height = MINIMAP_HEIGHT * ratio;
    same = false;
  }
  const placement = { scale, offsetX, offsetY };
  const rects = same && changed ? repaintRects(changed, placement, ratio, element.width, element.height) : null;
  let scratch = last?.scratch ?? null;
  let target = context;
  if (rects) {
    if (rects.length === 0) return;
    scratch ??= document.createElement("canvas");
    if (scratch.width !== element.width || scratch.height !== element.height) [scratch.width, scratch.height] = [element.width, element.height];
    const scratchContext = scratch.getContext("2d");
    if (!scratchContext) return drawMinimap(element, colours, { current: null }, { nodes, scale, offsetX, offsetY }, null);
    target = scratchContext;
  }
  drawn.current = { ...placement, ratio, scratch };
  target.setTransform(ratio, 0, 0, ratio, 0, 0);
  target.clearRect(0, 0, MINIMAP_WIDTH, MINIMAP_HEIGHT);
  // For a repaint, the few cards that reach the pixels painted again.
  let painted = nodes;
  if (rects) {
    const reaching: MinimapCard[] = [];
    for (const node of nodes) if (!node.hidden && reaches(node, placement, rects, ratio)) reaching.push(node);
    painted = reaching;
  }
  for (const selected of [false, true]) {
    target.fillStyle = selected ? colours.current.selected : colours.current.card;
    for (const node of painted) {
      if (node.hidden || (node.selected ?? false) !== selected) continue;
      const rect = minimapRect(node, placement);
      target.fillRect(rect.x, rect.y, rect.width, rect.height);
    }
  }
  if (!rects || !scratch) return;
  // Drawn over cleared pixels, the scratch canvas's pixels come over as they are.
  context.save();
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.imageSmoothingEnabled = false;
  for (const { x, y, width, height } of rects) {
    context.clearRect(x, y, width, height);
    context.drawImage(scratch, x, y, width, height, x, y, width, height);
  }
  context.restore();
}

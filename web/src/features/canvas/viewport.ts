// Where the canvas opens each time it is shown, and the clamp of its zoom.

import type { EditorSidecar, EditorViewport, WorkflowGraph } from "../../model/documents";
import type { CanvasPosition } from "../../model/graph";
import { overlapping } from "../../model/editing/placement";
import type { OstrelMode } from "../../model/modes";

export const MIN_ZOOM = 0.25;
export const MAX_ZOOM = 1.8;
export const FIT_PADDING = 0.2;
export const FIT_MAX_ZOOM = 1.1;
const NARROW_WIDTH = 680;
const MEDIUM_WIDTH = 1080;
const NARROW_ZOOM = 0.82;

export const clampZoom = (zoom: number) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));

export interface OpeningViewport {
  viewport: EditorViewport;
  /** Fit every card into view once, when it is shown. */
  fit: boolean;
}

export function openingViewport(mode: OstrelMode, windowWidth: number, graph: WorkflowGraph, sidecar: EditorSidecar): OpeningViewport {
  if (mode === "easy" && windowWidth <= NARROW_WIDTH) {
    const first = graph.nodes[0];
    let point: CanvasPosition;
    if (first) point = sidecar.nodes[first.id] ?? { x: 80, y: 80 };
    else point = Object.values(sidecar.inputs ?? {})[0] ?? { x: 32, y: 64 };
    return { viewport: { x: 28 - NARROW_ZOOM * point.x, y: 100 - NARROW_ZOOM * point.y, zoom: NARROW_ZOOM }, fit: false };
  }
  const { x, y, zoom } = sidecar.viewport;
  return { viewport: { x, y, zoom: clampZoom(zoom) }, fit: windowWidth <= MEDIUM_WIDTH };
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The viewport that centres `bounds` in a view of the given size, the bounds taking at most
 * 1 / (1 + padding) of its width and height, zoomed at most `maxZoom` (and within the clamp).
 */
export function fittedViewport(bounds: Box, viewWidth: number, viewHeight: number, padding = FIT_PADDING, maxZoom = FIT_MAX_ZOOM): EditorViewport {
  const width = Math.max(bounds.width, 1) * (1 + padding);
  const height = Math.max(bounds.height, 1) * (1 + padding);
  const zoom = clampZoom(Math.min(viewWidth / width, viewHeight / height, maxZoom));
  return {
    x: viewWidth / 2 - (bounds.x + bounds.width / 2) * zoom,
    y: viewHeight / 2 - (bounds.y + bounds.height / 2) * zoom,
    zoom,
  };
}

/** The smallest box holding every card. */
export function cardBounds(cards: readonly { position: CanvasPosition; width?: number; height?: number }[]): Box | undefined {
  if (cards.length === 0) return undefined;
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const card of cards) {
    left = Math.min(left, card.position.x);
    top = Math.min(top, card.position.y);
    right = Math.max(right, card.position.x + (card.width ?? 0));
    bottom = Math.max(bottom, card.position.y + (card.height ?? 0));
  }
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/** The part of `area` left uncovered by each rectangle that lies over one of its edges. */
export function uncoveredArea(area: Box, covers: readonly Box[]): Box {
  let left = area.x;
  let top = area.y;
  let right = area.x + area.width;
  let bottom = area.y + area.height;
  for (const cover of covers) {
    const coverRight = cover.x + cover.width;
    const coverBottom = cover.y + cover.height;
    if (cover.width <= 0 || cover.height <= 0 || coverRight <= left || cover.x >= right || coverBottom <= top || cover.y >= bottom) continue;
    const spansWidth = cover.x <= left && coverRight >= right;
    const spansHeight = cover.y <= top && coverBottom >= bottom;
    // A cover reaching across the whole area from one side takes that side's strip away; one in
    // the middle of the area (a toast, a dialog) is not a side and is left alone.
    if (spansWidth && cover.y <= top) top = coverBottom;
    else if (spansWidth && coverBottom >= bottom) bottom = cover.y;
    else if (spansHeight && cover.x <= left) left = coverRight;
    else if (spansHeight && coverRight >= right) right = cover.x;
  }
  return { x: left, y: top, width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
}

/** `fittedViewport` into a part of the view, `area` given in the view's own coordinates. */
export function fittedViewportIn(bounds: Box, area: Box): EditorViewport {
  const fitted = fittedViewport(bounds, area.width, area.height);
  return { x: fitted.x + area.x, y: fitted.y + area.y, zoom: fitted.zoom };
}

/** The rectangles of `area` that keep clear of every overlay: each overlay is left above, below, beside. */
export function clearAreas(area: Box, overlays: readonly Box[]): Box[] {
  let areas = [area];
  for (const overlay of overlays) {
    if (overlay.width <= 0 || overlay.height <= 0) continue;
    areas = areas.flatMap((part) => {
      if (!overlapping(part, overlay)) return [part];
      const right = part.x + part.width;
      const bottom = part.y + part.height;
      const overlayRight = overlay.x + overlay.width;
      const overlayBottom = overlay.y + overlay.height;
      return [
        { ...part, height: overlay.y - part.y },
        { ...part, y: overlayBottom, height: bottom - overlayBottom },
        { ...part, width: overlay.x - part.x },
        { ...part, x: overlayRight, width: right - overlayRight },
      ].filter((box) => box.width > 0 && box.height > 0);
    });
  }
  return areas;
}

/**
 * `fittedViewportIn` the rectangle clear of the overlays (the minimap, the zoom controls) that
 * shows the cards largest, the roomiest of equals; the whole area when no such rectangle holds
 * them even at the smallest zoom.
 */
export function fittedViewportClear(bounds: Box, area: Box, overlays: readonly Box[]): EditorViewport {
  let best: { viewport: EditorViewport; room: number } | null = null;
  for (const part of clearAreas(area, overlays)) {
    const viewport = fittedViewportIn(bounds, part);
    const holds = bounds.width * viewport.zoom <= part.width && bounds.height * viewport.zoom <= part.height;
    const room = part.width * part.height;
    if (holds && (!best || viewport.zoom > best.viewport.zoom || (viewport.zoom === best.viewport.zoom && room > best.room))) best = { viewport, room };
  }
  return best?.viewport ?? fittedViewportIn(bounds, area);
}

/**
 * The viewport that brings `card` into `area` (view coordinates): the same viewport when the card
 * already lies wholly inside, else one at the same zoom with the card centred in the area (its
 * top left corner kept in view when the card is larger than the area).
 */
export function revealedViewport(viewport: EditorViewport, card: Box, area: Box): EditorViewport {
  const { zoom } = viewport;
  const left = viewport.x + card.x * zoom;
  const top = viewport.y + card.y * zoom;
  const inside = left >= area.x && top >= area.y && left + card.width * zoom <= area.x + area.width && top + card.height * zoom <= area.y + area.height;
  if (inside) return viewport;
  const x = area.x + Math.max(0, (area.width - card.width * zoom) / 2) - card.x * zoom;
  const y = area.y + Math.max(0, (area.height - card.height * zoom) / 2) - card.y * zoom;
  return { x, y, zoom };
}

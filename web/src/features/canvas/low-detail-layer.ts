// What the low-detail layer draws: below the low-detail zoom the workflow and input cards and the
// resting edges are painted into one canvas element inside the view, so that the widget holds
// only light, transparent card wrappers (to be clicked and dragged) and the few edges that stand
// out (selected or lit by a selection). The shapes here are those the stylesheet and the widget
// give the same cards and edges, so the view looks as it did with every card in the widget.

import { Position, getBezierPath, getSmoothStepPath, type NodeHandle } from "@xyflow/react";
import type { Area } from "./drawn-set";

/** Card kinds drawn on the layer below the low-detail zoom; the others stay the widget's. */
export const LAYER_CARD_TYPES: ReadonlySet<string> = new Set(["workflow", "graph-input"]);

/** The layer's canvas never holds more pixels than this (four 1080p screens). */
export const MAX_LAYER_PIXELS = 4 * 1920 * 1080;
/** Nor is it wider or higher than this, in pixels (the smallest of the browsers' limits). */
export const MAX_LAYER_SIDE = 8192;

export interface LayerSurface {
  /** The canvas's size in pixels. */
  width: number;
  height: number;
  /** Pixels per canvas unit. */
  scale: number;
}

/**
 * The canvas for `area` drawn at `zoom` on a screen of `ratio` device pixels per CSS pixel: as sharp
 * as the view shows it, or less where that would pass the limits on its size.
 */
export function layerSurface(area: Area, zoom: number, ratio: number, maxPixels = MAX_LAYER_PIXELS, maxSide = MAX_LAYER_SIDE): LayerSurface {
  const spanX = Math.max(area.right - area.left, 1);
  const spanY = Math.max(area.bottom - area.top, 1);
  let scale = zoom * ratio;
  scale = Math.min(scale, Math.sqrt(maxPixels / (spanX * spanY)), maxSide / spanX, maxSide / spanY);
  return { width: Math.max(1, Math.ceil(spanX * scale)), height: Math.max(1, Math.ceil(spanY * scale)), scale };
}

export interface Point {
  x: number;
  y: number;
}

/** A card as the widget's list holds it. */
export interface LayerCard {
  id: string;
  position: Point;
  width?: number;
  height?: number;
  handles?: readonly NodeHandle[];
}

/** An edge as the canvas derives it. */
export interface LayerEdge {
  id: string;
  source: string;
  target: string;
  sourceHandle?: string | null;
  targetHandle?: string | null;
  type?: string;
  selected?: boolean;
  className?: string;
  markerEnd?: unknown;
}

/** An edge's two ends and the sides they leave from, in canvas units. */
export interface EdgeEnds {
  source: Point;
  sourcePosition: Position;
  target: Point;
  targetPosition: Position;
}

/** Where a handle's edge starts: the middle of the handle's outer side, as the widget places it. */
function handlePoint(card: LayerCard, handle: NodeHandle | undefined, fallback: Position): { point: Point; position: Position } {
  const x = card.position.x + (handle?.x ?? 0);
  const y = card.position.y + (handle?.y ?? 0);
  const width = handle ? handle.width ?? 0 : card.width ?? 0;
  const height = handle ? handle.height ?? 0 : card.height ?? 0;
  const position = handle?.position ?? fallback;
  switch (position) {
    case Position.Top:
      return { point: { x: x + width / 2, y }, position };
    case Position.Right:
      return { point: { x: x + width, y: y + height / 2 }, position };
    case Position.Bottom:
      return { point: { x: x + width / 2, y: y + height }, position };
    default:
      return { point: { x, y: y + height / 2 }, position };
  }
}

/** The card's handle of `type` named `id`, the first of that type when no name is given. */
function findHandle(card: LayerCard, type: "source" | "target", id: string | null | undefined): NodeHandle | undefined {
  const handles = card.handles ?? [];
  return handles.find((handle) => handle.type === type && (id == null || handle.id === id));
}

/** The ends of `edge`, or none when a card or a named handle is missing (the widget draws none then). */
export function edgeEnds(edge: LayerEdge, cards: ReadonlyMap<string, LayerCard>): EdgeEnds | null {
  const from = cards.get(edge.source);
  const to = cards.get(edge.target);
  if (!from || !to) return null;
  const sourceHandle = findHandle(from, "source", edge.sourceHandle);
  const targetHandle = findHandle(to, "target", edge.targetHandle);
  if ((edge.sourceHandle != null && !sourceHandle) || (edge.targetHandle != null && !targetHandle)) return null;
  const source = handlePoint(from, sourceHandle, Position.Bottom);
  const target = handlePoint(to, targetHandle, Position.Top);
  return { source: source.point, sourcePosition: source.position, target: target.point, targetPosition: target.position };
}

/** The edge's path in the widget's own shape (smooth steps for ordering edges, curves otherwise), as SVG path data. */
export function edgePath(edge: LayerEdge, ends: EdgeEnds): string {
  const points = {
    sourceX: ends.source.x,
    sourceY: ends.source.y,
    sourcePosition: ends.sourcePosition,
    targetX: ends.target.x,
    targetY: ends.target.y,
    targetPosition: ends.targetPosition,
  };
  return (edge.type === "smoothstep" ? getSmoothStepPath(points) : getBezierPath(points))[0];
}

/** Edges that stand out (selected, or lit by the selection and moving) stay with the widget. */
export const widgetDrawsEdge = (edge: LayerEdge) => edge.selected === true || (edge.className ?? "").split(" ").includes("edge-active");

/**
 * Cards the widget draws itself even below the low-detail zoom: selected or dragged ones, so that
 * a selection dragged and let go changes nothing on the layer (no redraw on the drag's path).
 */
export const heldCard = (card: { selected?: boolean; dragging?: boolean }) => card.selected === true || card.dragging === true;

export interface LayerSplit {
  /** The cards on the layer (the held ones are not), by id. */
  layerCards: ReadonlySet<string>;
  /** The edges on the layer, and those the widget draws: those that stand out and those at a held card. */
  layerEdges: ReadonlySet<string>;
  widgetEdges: ReadonlySet<string>;
}

/** Which of the drawn cards and edges stay with the widget below the low-detail zoom. */
export function layerSplit(cards: readonly (LayerCard & { selected?: boolean; dragging?: boolean })[], edges: readonly LayerEdge[]): LayerSplit {
  const held = new Set<string>();
  const layerCards = new Set<string>();
  for (const card of cards) (heldCard(card) ? held : layerCards).add(card.id);
  const layerEdges = new Set<string>();
  const widgetEdges = new Set<string>();
  for (const edge of edges) (widgetDrawsEdge(edge) || held.has(edge.source) || held.has(edge.target) ? widgetEdges : layerEdges).add(edge.id);
  return { layerCards, layerEdges, widgetEdges };
}

export interface EdgeStroke {
  colour: string;
  width: number;
  dash: readonly number[];
  /** The arrowhead's size in stroke widths. */
  marker: number;
}

/** The stroke the stylesheet gives a resting edge: its marker's colour, ordering edges dashed. */
export function edgeStroke(edge: LayerEdge, fallback: string): EdgeStroke {
  const marker = edge.markerEnd as { color?: string; width?: number } | undefined;
  const dashed = (edge.className ?? "").split(" ").includes("ordering-edge");
  return { colour: marker?.color ?? fallback, width: 1.6, dash: dashed ? [7, 5] : [], marker: marker?.width ?? 12.5 };
}

/** Which way an edge runs into a handle on each side of its card. */
const INTO: Record<Position, Point> = {
  [Position.Left]: { x: 1, y: 0 },
  [Position.Right]: { x: -1, y: 0 },
  [Position.Top]: { x: 0, y: 1 },
  [Position.Bottom]: { x: 0, y: -1 },
};

/**
 * The closed arrowhead at the edge's end, as the widget's marker draws it (its 20-unit box scaled
 * to the marker's size in stroke widths, pointing into the handle): the tip and the back corners.
 */
export function arrowHead(ends: EdgeEnds, stroke: EdgeStroke): [Point, Point, Point] {
  const { x: ux, y: uy } = INTO[ends.targetPosition];
  const tip = ends.target;
  const unit = (stroke.marker * stroke.width) / 20;
  const back = { x: tip.x - 5 * unit * ux, y: tip.y - 5 * unit * uy };
  const side = 4 * unit;
  return [tip, { x: back.x - side * uy, y: back.y + side * ux }, { x: back.x + side * uy, y: back.y - side * ux }];
}

/**
 * `text` broken into the lines a box of `width` shows it in (breaking at spaces, and inside a word
 * that does not fit), at most `maxLines`; `measure` gives a text's width.
 */
export function wrapTitle(text: string, width: number, maxLines: number, measure: (text: string) => number): string[] {
  const lines: string[] = [];
  let line = "";
  const push = (value: string) => {
    if (lines.length < maxLines) lines.push(value);
  };
  for (const word of text.split(/\s+/).filter(Boolean)) {
    const joined = line ? `${line} ${word}` : word;
    if (measure(joined) <= width) {
      line = joined;
      continue;
    }
    if (line) push(line);
    line = "";
    // A word wider than the box breaks anywhere.
    let rest = word;
    while (rest && measure(rest) > width && lines.length < maxLines) {
      let cut = 1;
      while (cut < rest.length && measure(rest.slice(0, cut + 1)) <= width) cut += 1;
      push(rest.slice(0, cut));
      rest = rest.slice(cut);
    }
    line = rest;
    if (lines.length >= maxLines) break;
  }
  if (line) push(line);
  return lines;
}

/**
 * The layer's card at `point` (canvas units): the one painted on top there (input cards are painted
 * over workflow cards, each kind in the list's order), or none.
 */
export function layerCardAt(cards: readonly (LayerCard & { type?: string; hidden?: boolean })[], point: Point): string | undefined {
  let found: { id: string; input: boolean } | undefined;
  for (const card of cards) {
    if (!LAYER_CARD_TYPES.has(card.type ?? "") || card.hidden) continue;
    const { x, y } = card.position;
    if (point.x < x || point.y < y || point.x > x + (card.width ?? 0) || point.y > y + (card.height ?? 0)) continue;
    const input = card.type === "graph-input";
    if (!found || input || !found.input) found = { id: card.id, input };
  }
  return found?.id;
}

/**
 * The layer's edge (one the widget does not draw) whose path `hits` the point, the last drawn of
 * them (it lies on top), or none; `hits` tells whether a path's stroke covers the point.
 */
export function layerEdgeAt(edges: readonly LayerEdge[], cards: readonly LayerCard[], hits: (path: string) => boolean): string | undefined {
  const byId = new Map(cards.map((card) => [card.id, card]));
  let found: string | undefined;
  for (const edge of edges) {
    if (widgetDrawsEdge(edge)) continue;
    const ends = edgeEnds(edge, byId);
    if (ends && hits(edgePath(edge, ends))) found = edge.id;
  }
  return found;
}

// The low-detail layer: below the low-detail zoom the workflow and input cards and the resting
// edges drawn into one canvas element inside the view. A pan only moves it with the view; it is
// drawn again when a card or edge changes (a drag, a selection) or a move of the view ends.

import { ViewportPortal } from "@xyflow/react";
import { memo, useLayoutEffect, useRef } from "react";
import { categoryKey } from "../../model/display";
import { LOW_CARD } from "./card-layout";
import type { CanvasCard } from "./card-nodes";
import type { Area } from "./drawn-set";
import type { CanvasEdge } from "./edges";
import {
  LAYER_CARD_TYPES,
  layerEdgeAt,
  arrowHead,
  edgeEnds,
  edgePath,
  edgeStroke,
  layerSurface,
  widgetDrawsEdge,
  wrapTitle,
  type EdgeEnds,
  type EdgeStroke,
  type LayerCard,
} from "./low-detail-layer";

/** An edge's path and stroke as the layer last worked them out, from these two cards. */
interface EdgeShape {
  from?: LayerCard;
  to?: LayerCard;
  ends: EdgeEnds | null;
  path: string;
  stroke: EdgeStroke;
  key: string;
}

interface Palette {
  surface: string;
  border: string;
  accent: string;
  edge: string;
  text: string;
  radius: number;
  font: string;
  strip: (category: string) => string;
}

function readPalette(element: Element): Palette {
  const style = getComputedStyle(element);
  const value = (name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
  const strips = new Map<string, string>();
  return {
    surface: value("--surface", "#14171d"),
    border: value("--border", "#2a303b"),
    accent: value("--accent", "#b9f279"),
    edge: value("--edge", "#46525f"),
    text: value("--text", "#e7ebf0"),
    radius: Number.parseFloat(value("--radius", "10")) || 10,
    font: `700 ${LOW_CARD.fontSize}px ${style.fontFamily}`,
    strip(category) {
      let colour = strips.get(category);
      if (colour === undefined) strips.set(category, (colour = value(`--cat-${category}`, "#8b97a8")));
      return colour;
    },
  };
}

function roundedRect(context: OffscreenCanvasRenderingContext2D, x: number, y: number, width: number, height: number, radius: number) {
  const r = Math.max(0, Math.min(radius, width / 2, height / 2));
  context.moveTo(x + r, y);
  context.arcTo(x + width, y, x + width, y + height, r);
  context.arcTo(x + width, y + height, x, y + height, r);
  context.arcTo(x, y + height, x, y, r);
  context.arcTo(x, y, x + width, y, r);
  context.closePath();
}

/** The band of `band` at the top of the rounded rectangle, as the rectangle would clip it. */
function topBand(context: OffscreenCanvasRenderingContext2D, x: number, y: number, width: number, height: number, band: number, radius: number) {
  const r = Math.max(0, Math.min(radius, width / 2, height / 2));
  const h = Math.min(band, height);
  if (h >= r) {
    context.moveTo(x, y + h);
    context.arc(x + r, y + r, r, Math.PI, 1.5 * Math.PI);
    context.arc(x + width - r, y + r, r, 1.5 * Math.PI, 2 * Math.PI);
    context.lineTo(x + width, y + h);
  } else {
    // Each corner's arc from where the band's lower edge meets it up to the top.
    const dx = Math.sqrt(r * r - (r - h) * (r - h));
    context.arc(x + r, y + r, r, Math.atan2(h - r, -dx), 1.5 * Math.PI);
    context.arc(x + width - r, y + r, r, 1.5 * Math.PI, 2 * Math.PI + Math.atan2(h - r, dx));
  }
  context.closePath();
}

const titleOf = (card: CanvasCard) => (card.type === "workflow" ? (card.data.entry?.title ?? card.data.node.kind) : card.type === "graph-input" ? card.data.name : "");

/** The cards and edges the layer draws of those around the view (the scene's split), and where. */
export const LowDetailLayer = memo(function LowDetailLayer({ cards, edges, area, zoom }: { cards: readonly CanvasCard[]; edges: readonly CanvasEdge[]; area: Area; zoom: number }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const surfaceCanvas = useRef<OffscreenCanvas | null>(null);
  const palette = useRef<Palette | null>(null);
  // Titles broken into lines, by title and width: measuring text is the dearest part of a draw.
  const lines = useRef(new Map<number, Map<string, string[]>>());
  // Each edge's shape, kept while the edge and its two cards are the same objects: a picture drawn
  // again for a selection or a drop works out only the edges that moved.
  const edgeShapes = useRef(new WeakMap<CanvasEdge, EdgeShape>());
  const surface = layerSurface(area, zoom, window.devicePixelRatio || 1);

  useLayoutEffect(() => {
    const element = canvas.current;
    // The layer is drawn off the page and handed to its element as one finished picture, which the
    // compositor then keeps as it is; a canvas drawn in place is sent again with every frame.
    const shown = element?.getContext("bitmaprenderer");
    if (!element || !shown || typeof OffscreenCanvas === "undefined") return;
    palette.current ??= readPalette(element);
    const colours = palette.current;
    const drawing = (surfaceCanvas.current ??= new OffscreenCanvas(surface.width, surface.height));
    if (drawing.width !== surface.width || drawing.height !== surface.height) {
      drawing.width = surface.width;
      drawing.height = surface.height;
    }
    const context = drawing.getContext("2d");
    if (!context) return;
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.clearRect(0, 0, surface.width, surface.height);
    context.setTransform(surface.scale, 0, 0, surface.scale, -area.left * surface.scale, -area.top * surface.scale);

    // Edges first, under the cards; one path per stroke style.
    const byId = new Map<string, LayerCard>(cards.map((card) => [card.id, card]));
    const strokes = new Map<string, { stroke: EdgeStroke; paths: string[]; ends: EdgeEnds[] }>();
    for (const edge of edges) {
      if (widgetDrawsEdge(edge)) continue;
      const from = byId.get(edge.source);
      const to = byId.get(edge.target);
      let shape = edgeShapes.current.get(edge);
      if (!shape || shape.from !== from || shape.to !== to) {
        const ends = edgeEnds(edge, byId);
        const stroke = edgeStroke(edge, colours.edge);
        shape = { from, to, ends, path: ends ? edgePath(edge, ends) : "", stroke, key: `${stroke.colour} ${stroke.dash.join(",")}` };
        edgeShapes.current.set(edge, shape);
      }
      if (!shape.ends) continue;
      let bucket = strokes.get(shape.key);
      if (!bucket) strokes.set(shape.key, (bucket = { stroke: shape.stroke, paths: [], ends: [] }));
      bucket.paths.push(shape.path);
      bucket.ends.push(shape.ends);
    }
    for (const { stroke, paths, ends } of strokes.values()) {
      context.strokeStyle = stroke.colour;
      context.lineWidth = stroke.width;
      context.setLineDash(stroke.dash);
      context.stroke(new Path2D(paths.join(" ")));
      context.beginPath();
      for (const each of ends) {
        const [tip, left, right] = arrowHead(each, stroke);
        context.moveTo(tip.x, tip.y);
        context.lineTo(left.x, left.y);
        context.lineTo(right.x, right.y);
        context.closePath();
      }
      context.setLineDash([]);
      context.fillStyle = stroke.colour;
      context.fill();
    }

    // Workflow cards, then input cards above them, as the widget stacks them.
    context.font = colours.font;
    context.textBaseline = "alphabetic";
    const measure = (text: string) => context.measureText(text).width;
    // The baseline inside a line box, as the page places it: half the leading above the font's ascent.
    const metrics = context.measureText("Hg");
    const ascent = metrics.fontBoundingBoxAscent ?? LOW_CARD.fontSize * 0.8;
    const descent = metrics.fontBoundingBoxDescent ?? LOW_CARD.fontSize * 0.2;
    const baseline = (LOW_CARD.lineHeight - ascent - descent) / 2 + ascent;
    for (const type of ["workflow", "graph-input"]) {
      for (const card of cards) {
        if (card.type !== type || !LAYER_CARD_TYPES.has(card.type) || card.hidden) continue;
        const { x, y } = card.position;
        const width = card.width ?? 0;
        const height = card.height ?? 0;
        const outline = card.selected ? LOW_CARD.selectedOutline : LOW_CARD.outline;
        context.beginPath();
        roundedRect(context, x - outline, y - outline, width + 2 * outline, height + 2 * outline, colours.radius + outline);
        context.fillStyle = card.selected ? colours.accent : colours.border;
        context.fill();
        context.beginPath();
        roundedRect(context, x, y, width, height, colours.radius);
        context.fillStyle = colours.surface;
        context.fill();
        let top = y;
        if (card.type === "workflow") {
          // The strip is the card's top band within its rounded corners, drawn as that shape: a
          // clip for it (and its restore) costs more than the rest of the card.
          context.beginPath();
          topBand(context, x, y, width, height, LOW_CARD.strip, colours.radius);
          context.fillStyle = colours.strip(categoryKey(card.data.entry?.category));
          context.fill();
          top += LOW_CARD.strip;
        }
        const title = titleOf(card);
        const textWidth = width - 2 * LOW_CARD.paddingX;
        let byTitle = lines.current.get(textWidth);
        if (!byTitle) lines.current.set(textWidth, (byTitle = new Map()));
        let wrapped = byTitle.get(title);
        if (!wrapped) byTitle.set(title, (wrapped = wrapTitle(title, textWidth, 8, measure)));
        // Lines are broken to the card's width; only a title taller than the card is cut off at its edge.
        const overflows = top + LOW_CARD.paddingY + wrapped.length * LOW_CARD.lineHeight > y + height;
        if (overflows) {
          context.save();
          context.beginPath();
          roundedRect(context, x, y, width, height, colours.radius);
          context.clip();
        }
        context.fillStyle = colours.text;
        wrapped.forEach((line, index) => context.fillText(line, x + LOW_CARD.paddingX, top + LOW_CARD.paddingY + index * LOW_CARD.lineHeight + baseline));
        if (overflows) context.restore();
      }
    }
    if (element.width !== surface.width || element.height !== surface.height) {
      element.width = surface.width;
      element.height = surface.height;
    }
    shown.transferFromImageBitmap(drawing.transferToImageBitmap());
  }, [cards, edges, area, surface.width, surface.height, surface.scale]);

  return (
    <ViewportPortal>
      <canvas
        ref={canvas}
        className="low-detail-layer"
        aria-hidden="true"
        style={{ left: area.left, top: area.top, width: area.right - area.left, height: area.bottom - area.top }}
      />
    </ViewportPortal>
  );
});

// The widget's edges take the pointer 10 pixels either side of their line.
const EDGE_REACH = 10;
let hitContext: CanvasRenderingContext2D | null | undefined;

/** The layer's edge under a pointer at `point` (canvas units) at `zoom`, or none. */
export function layerEdgeUnder(edges: readonly CanvasEdge[], cards: readonly CanvasCard[], point: { x: number; y: number }, zoom: number): string | undefined {
  hitContext ??= document.createElement("canvas").getContext("2d");
  const context = hitContext;
  if (!context) return undefined;
  context.lineWidth = (2 * EDGE_REACH) / zoom;
  return layerEdgeAt(edges, cards, (path) => context.isPointInStroke(new Path2D(path), point.x, point.y));
}

// The Pro mode minimap, drawn on a canvas element: an SVG minimap of thousands of cards is
// repainted whole on every frame of a pan, which costs more than everything else on the canvas.

import { Panel, useReactFlow, useStore, type ReactFlowState } from "@xyflow/react";
import { useEffect, useMemo, useRef, useState, type PointerEvent, type WheelEvent } from "react";
import { shallowEqual } from "../../state/store";
import { MINIMAP_HEIGHT as HEIGHT, MINIMAP_WIDTH as WIDTH, MinimapCards, drawMinimap, minimapFrame, viewCentredAt, type MinimapCard, type MinimapColours, type MinimapDrawn, type MinimapFrame } from "./minimap-frame";
import type { PanSteps } from "./mouse-pan";
import { clampZoom } from "./viewport";

const selector = (state: ReactFlowState) => ({
  transform: state.transform,
  width: state.width,
  height: state.height,
});

// The view's rectangle, with everything around it dimmed by its shadow, only moves: a composited
// change that repaints nothing.
const rectangleOf = (view: MinimapFrame["view"]) => `translate(${view.x}px, ${view.y}px) scale(${Math.max(1, view.width)}, ${Math.max(1, view.height)})`;

// Within a tenth of a second at the latest; where the engine has no idle callbacks, after the next frame.
const IDLE_WAIT_MS = 100;

/** Calls `callback` once the page is idle; answers a function that cancels the call. */
function whenIdle(callback: () => void): () => void {
  if (typeof requestIdleCallback === "function") {
    const handle = requestIdleCallback(callback, { timeout: IDLE_WAIT_MS });
    return () => cancelIdleCallback(handle);
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(callback, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/**
 * `cards` are every card of the document, a new list on every change of a card (added, moved,
 * selected): the widget holds only those drawn around the view, and changes its lookup in place.
 * `onMoved` is told when a press, drag or wheel on the minimap has moved the view.
 */
export function CanvasMinimap({ cards: nodes, onMoved, panSteps }: { cards: readonly MinimapCard[]; onMoved(): void; panSteps: PanSteps }) {
  const { transform, width, height } = useStore(selector, shallowEqual);
  const flow = useReactFlow();
  const canvas = useRef<HTMLCanvasElement>(null);
  const viewRectangle = useRef<HTMLDivElement>(null);
  // The frame depends on the cards only, so the canvas is drawn again only when what it draws of them changes.
  const [drawn] = useState(() => new MinimapCards());
  const { extent, picture } = useMemo(() => {
    const { extent, picture } = drawn.update(nodes);
    return { extent, picture };
  }, [drawn, nodes]);
  const frame = minimapFrame(extent, transform, width, height, WIDTH, HEIGHT);
  const { scale, offsetX, offsetY, view } = frame;
  const colours = useRef<MinimapColours | null>(null);
  const drawnWith = useRef<MinimapDrawn | null>(null);

  // Drawn when the page is next idle, not in the commit that changed the cards (the end of a drag
  // of many cards): the latest cards then, one drawing for however many changes came meanwhile.
  const latest = useRef({ nodes, scale, offsetX, offsetY });
  latest.current = { nodes, scale, offsetX, offsetY };
  const pending = useRef<(() => void) | null>(null);
  useEffect(() => {
    if (pending.current) return;
    pending.current = whenIdle(() => {
      pending.current = null;
      drawMinimap(canvas.current, colours, drawnWith, latest.current, drawn.takeChanged());
    });
  }, [picture, scale, offsetX, offsetY]);
  useEffect(
    () => () => {
      pending.current?.();
      pending.current = null;
    },
    [],
  );

  // A press away from the view's rectangle brings the view there, centred; dragging the minimap
  // moves the view by as much of the canvas as the pointer crossed on it.
  const drag = useRef<{ x: number; y: number } | null>(null);
  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    const element = event.currentTarget;
    element.setPointerCapture(event.pointerId);
    drag.current = { x: event.clientX, y: event.clientY };
    const box = element.getBoundingClientRect();
    const centred = viewCentredAt(frame, transform, width, height, event.clientX - box.left - element.clientLeft, event.clientY - box.top - element.clientTop);
    if (centred) void flow.setViewport(centred);
  };
  const onPointerMove = (event: PointerEvent) => {
    if (!drag.current) return;
    const dx = event.clientX - drag.current.x;
    const dy = event.clientY - drag.current.y;
    drag.current = { x: event.clientX, y: event.clientY };
    const [x, y, zoom] = transform;
    void flow.setViewport({ x: x - (dx / scale) * zoom, y: y - (dy / scale) * zoom, zoom });
  };
  const onPointerUp = () => {
    if (drag.current) onMoved();
    drag.current = null;
  };
  const onWheel = (event: WheelEvent) => {
    const factor = Math.pow(2, -event.deltaY * (event.deltaMode === 1 ? 0.05 : event.deltaMode ? 1 : 0.002));
    void flow.zoomTo(clampZoom(transform[2] * factor)).then(onMoved);
  };

  // A mouse pan's steps reach the widget's store only when it ends: the rectangle follows them here.
  useEffect(
    () =>
      panSteps.subscribe(({ x, y, zoom }) => {
        const step = minimapFrame(extent, [x, y, zoom], width, height, WIDTH, HEIGHT).view;
        if (viewRectangle.current) viewRectangle.current.style.transform = rectangleOf(step);
      }),
    [panSteps, extent, width, height],
  );

  const rectangle = rectangleOf(view);
  return (
    <Panel position="bottom-right" className="canvas-minimap">
      <div
        className="minimap-frame nodrag nowheel"
        role="img"
        aria-label="Minimap"
        style={{ width: WIDTH, height: HEIGHT }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onWheel={onWheel}
      >
        <canvas ref={canvas} style={{ width: WIDTH, height: HEIGHT }} />
        <div ref={viewRectangle} className="minimap-view" style={{ transform: rectangle }} />
      </div>
    </Panel>
  );
}

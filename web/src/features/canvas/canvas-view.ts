// Where the canvas looks: the viewport it opens at, the area around the view whose cards are
// drawn (chosen when a move of the view ends), the centre the dotted background follows, and which
// moves of the view are the user's, whose end the document keeps.

import { useReactFlow, useStore, useStoreApi, type OnMoveEnd, type OnMoveStart } from "@xyflow/react";
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import type { EditorViewport } from "../../model/documents";
import type { CanvasPosition } from "../../model/graph";
import { useOperations, useWorkspaceStore } from "../../state/WorkspaceContext";
import type { CanvasCard } from "./card-nodes";
import { drawnArea, type Area } from "./drawn-set";
import { useMousePan, type PanSteps } from "./mouse-pan";
import { cardBounds, clampZoom, fittedViewport, openingViewport } from "./viewport";

export interface CanvasView {
  /** Where the canvas opens; none until it knows its own size, before the widget first draws. */
  opening: EditorViewport | null;
  viewCentre: CanvasPosition;
  area: Area | null;
  /** The zoom the last move of the view ended at. */
  restZoom: number;
  /** Told before the canvas moves the view on the user's behalf (zoom buttons, Fit View, a reveal), so that the move is kept. */
  markControlMove(): void;
  onMoveStart: OnMoveStart;
  onMoveEnd: OnMoveEnd;
  /** The widget's report of each step of the view, and the steps of a mouse pan (mouse-pan.ts). */
  onViewportChange(viewport: EditorViewport): void;
  panSteps: PanSteps;
  onMinimapMoved(): void;
}

const sameArea = (a: Area, b: Area) => a.left === b.left && a.top === b.top && a.right === b.right && a.bottom === b.bottom;

export function useCanvasView(stage: RefObject<HTMLElement | null>, cards: () => readonly CanvasCard[]): CanvasView {
  const ops = useOperations();
  const store = useWorkspaceStore();
  const flow = useReactFlow();
  const widgetStore = useStoreApi();
  const paneWidth = useStore((state) => state.width);
  const paneHeight = useStore((state) => state.height);
  const [opening, setOpening] = useState<EditorViewport | null>(null);
  const [viewCentre, setViewCentre] = useState<CanvasPosition>({ x: 0, y: 0 });
  const [area, setArea] = useState<Area | null>(null);
  const [restZoom, setRestZoom] = useState(1);
  // Only the user's pans and zooms are written; the canvas's own moves (opening, a replaced
  // document) are not.
  const controlMove = useRef(false);
  // A choice of the drawn area put off to the next frame (see onMoveEnd), while it waits.
  const laterChoice = useRef(0);
  const pan = useMousePan(stage);

  const centreOf = (viewport: EditorViewport): CanvasPosition => {
    const box = stage.current?.getBoundingClientRect();
    return { x: ((box?.width ?? 0) / 2 - viewport.x) / viewport.zoom, y: ((box?.height ?? 0) / 2 - viewport.y) / viewport.zoom };
  };
  const chooseDrawn = (viewport: EditorViewport) => {
    cancelAnimationFrame(laterChoice.current);
    laterChoice.current = 0;
    const box = stage.current?.getBoundingClientRect();
    if (!box || box.width <= 0) return;
    const next = drawnArea(viewport, box.width, box.height);
    // The same area kept as it was: a new one is a whole new drawn set and picture of the layer
    // (the pane's first measuring, after the opening chose it, gives the same area again).
    setArea((last) => (last && sameArea(last, next) ? last : next));
    setRestZoom(viewport.zoom);
  };

  useLayoutEffect(() => {
    const state = store.getState();
    const { graph, sidecar } = state.history.present;
    const { viewport, fit } = openingViewport(state.mode, window.innerWidth, graph, sidecar);
    const rect = stage.current?.getBoundingClientRect();
    const bounds = cardBounds(cards());
    const opened = fit && bounds && rect && rect.width > 0 ? fittedViewport(bounds, rect.width, rect.height) : viewport;
    setOpening(opened);
    // The widget's store has the opening view before the widget first draws, as it would only
    // after: its first cards are drawn at the zoom they open at (in low detail when zoomed out).
    widgetStore.setState({ transform: [opened.x, opened.y, opened.zoom] });
    setViewCentre(centreOf(opened));
    chooseDrawn(opened);
    // Only at the canvas's creation: each showing of the canvas is a new one.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => () => cancelAnimationFrame(laterChoice.current), []);

  // A larger pane shows more than the area chosen for the smaller one.
  useEffect(() => {
    if (paneWidth > 0 && paneHeight > 0) chooseDrawn(flow.getViewport());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [paneWidth, paneHeight, flow]);

  // A document opened or replaced brings its own viewport; undo and redo leave the view alone.
  useEffect(
    () =>
      ops.document.onReplace(() => {
        const { x, y, zoom } = store.getState().history.present.sidecar.viewport;
        void flow.setViewport({ x, y, zoom: clampZoom(zoom) });
      }),
    [ops, store, flow],
  );

  return {
    opening,
    viewCentre,
    area,
    restZoom,
    markControlMove() {
      controlMove.current = true;
    },
    // While the view moves, the cards are one composited layer that is only moved, not repainted;
    // at rest they are painted again at the zoom reached, so text stays sharp.
    onMoveStart(event) {
      cancelAnimationFrame(laterChoice.current);
      laterChoice.current = 0;
      stage.current?.classList.add("moving");
      pan.onMoveStart(event);
    },
    onMoveEnd(event, viewport) {
      pan.onMoveEnd();
      stage.current?.classList.remove("moving");
      setViewCentre(centreOf(viewport));
      if (!event && !controlMove.current) {
        // The canvas's own move (to an opened document's view) ends right after the render that
        // brought the document: its drawn set and the layer's picture come in a frame of their
        // own, not in the one that derived the document's cards and edges.
        cancelAnimationFrame(laterChoice.current);
        laterChoice.current = requestAnimationFrame(() => chooseDrawn(viewport));
        return;
      }
      chooseDrawn(viewport);
      controlMove.current = false;
      ops.editing.setViewport(viewport);
    },
    onMinimapMoved: () => ops.editing.setViewport(flow.getViewport()),
    onViewportChange: pan.onViewportChange,
    panSteps: pan.steps,
  };
}

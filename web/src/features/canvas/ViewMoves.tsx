// The canvas's own moves of the view: Fit View and the reveal of a card picked outside the
// canvas. Both place cards by their computed layout, so cards the widget has not drawn (and so
// never measured) count as much as those on screen, and both aim at the part of the canvas that
// is in sight, not at what lies under the side panels or the drawer.

import { ControlButton, useReactFlow } from "@xyflow/react";
import { useEffect, type RefObject } from "react";
import type { EditorViewport } from "../../model/documents";
import type { CanvasCard } from "./card-nodes";
import { cardBounds, fittedViewportClear, revealedViewport, uncoveredArea, type Box } from "./viewport";

// What the workspace lays beside or over the canvas.
const COVERS = ".app-shell > .side-panel, .app-shell > .drawer-row";

const boxOf = (rect: DOMRect): Box => ({ x: rect.left, y: rect.top, width: rect.width, height: rect.height });

/** The part of the canvas in sight, in the canvas element's own coordinates. */
export function visibleCanvasArea(stage: HTMLElement): Box {
  const own = stage.getBoundingClientRect();
  // Whatever lies beyond the window is as hidden as what a panel covers.
  const left = Math.max(own.left, 0);
  const top = Math.max(own.top, 0);
  const inWindow = { x: left, y: top, width: Math.min(own.right, window.innerWidth) - left, height: Math.min(own.bottom, window.innerHeight) - top };
  const covers = [...document.querySelectorAll(COVERS)].filter((element) => !stage.contains(element)).map((element) => boxOf(element.getBoundingClientRect()));
  const area = uncoveredArea(inWindow, covers);
  return { x: area.x - own.left, y: area.y - own.top, width: area.width, height: area.height };
}

/** What the widget lays over the canvas (the zoom controls, the minimap), in the canvas's coordinates. */
function canvasOverlays(stage: HTMLElement): Box[] {
  const own = stage.getBoundingClientRect();
  return [...stage.querySelectorAll(".react-flow__panel")].map((element) => {
    const box = boxOf(element.getBoundingClientRect());
    return { ...box, x: box.x - own.left, y: box.y - own.top };
  });
}

const cardBox = (card: CanvasCard): Box => ({ x: card.position.x, y: card.position.y, width: card.width ?? 0, height: card.height ?? 0 });

interface ViewMoveProps {
  /** The widget's cards as they are now. */
  cards(): readonly CanvasCard[];
  stage: RefObject<HTMLElement | null>;
  /** Told before the view moves, so that the move is kept as the user's own. */
  onMove(): void;
}

/** The controls' "Fit View": every card into the part of the canvas in sight, clear of its overlays. */
export function FitViewButton({ cards, stage, onMove }: ViewMoveProps) {
  const flow = useReactFlow();
  const fit = () => {
    const bounds = cardBounds(cards());
    if (!bounds || !stage.current) return;
    const area = visibleCanvasArea(stage.current);
    if (area.width <= 0 || area.height <= 0) return;
    onMove();
    void flow.setViewport(fittedViewportClear(bounds, area, canvasOverlays(stage.current)));
  };
  return (
    <ControlButton className="react-flow__controls-fitview" onClick={fit} title="Fit View" aria-label="Fit View">
      <svg viewBox="0 0 32 30" aria-hidden="true">
        <path d="M0 0h11v4H4v7H0zM21 0h11v11h-4V4h-7zM0 19h4v7h7v4H0zM28 19h4v11H21v-4h7z" />
      </svg>
    </ControlButton>
  );
}

/** Brings the card of a node picked outside the canvas into view, when it is not already. */
export function useCardReveal(ready: boolean, onReveal: (listener: (id: string) => void) => () => void, { cards, stage, onMove }: ViewMoveProps) {
  const flow = useReactFlow();
  useEffect(() => {
    if (!ready) return;
    return onReveal((id) => {
      const card = cards().find((each) => each.id === id);
      if (!card || !stage.current) return;
      const area = visibleCanvasArea(stage.current);
      const current: EditorViewport = flow.getViewport();
      const next = revealedViewport(current, cardBox(card), area);
      if (next === current) return;
      onMove();
      void flow.setViewport(next);
    });
    // The callbacks read the canvas's latest state; registering again for each would drop a reveal.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ready, onReveal, flow]);
}

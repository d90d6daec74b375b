// A pan with the mouse held, drawn without the widget's store. The widget tells its store every
// step of the view, and each step wakes the store's every subscriber: one per card wrapper, which
// with thousands of cards in view costs more than drawing the frame. While the mouse pans the
// view (nothing else can then act on the canvas), each step is written straight into the view's
// transform and handed to the few that follow it (the minimap's rectangle); the store learns the
// view once, when the mouse is let go. Every other move (wheel, touch, the controls, the canvas's
// own) reaches the store at each step, as the widget does.

import { useStoreApi, type Viewport } from "@xyflow/react";
import { useState, type RefObject } from "react";

/** The view while the mouse pans it, to those that follow it ahead of the widget's store. */
export interface PanSteps {
  subscribe(listener: (viewport: Viewport) => void): () => void;
}

export interface MousePan {
  steps: PanSteps;
  /** The widget's report of each step of the view (it then leaves its store to the canvas). */
  onViewportChange(viewport: Viewport): void;
  /** A move of the view starts: by the mouse when its first event is a press. */
  onMoveStart(event: MouseEvent | TouchEvent | null): void;
  /** The move ended: the store has the view. */
  onMoveEnd(): void;
}

/** The transform the widget writes on its view for `viewport`, written the same way. */
const viewTransform = ({ x, y, zoom }: Viewport) => `translate(${x}px,${y}px) scale(${zoom})`;

const RELEASES = ["mouseup", "blur"] as const;

export function useMousePan(stage: RefObject<HTMLElement | null>): MousePan {
  const store = useStoreApi();
  const [pan] = useState(() => {
    const listeners = new Set<(viewport: Viewport) => void>();
    // The pan under way: the view element it moves and the last step not yet in the store.
    let current: { view: HTMLElement | null; pending: Viewport | null } | null = null;
    const settle = () => {
      if (!current) return;
      const { pending } = current;
      current = null;
      for (const kind of RELEASES) window.removeEventListener(kind, settle, true);
      stage.current?.classList.remove("panning");
      if (pending) store.setState({ transform: [pending.x, pending.y, pending.zoom] });
    };
    const result: MousePan = {
      steps: {
        subscribe(listener) {
          listeners.add(listener);
          return () => listeners.delete(listener);
        },
      },
      onViewportChange(viewport) {
        if (!current) {
          store.setState({ transform: [viewport.x, viewport.y, viewport.zoom] });
          return;
        }
        current.pending = viewport;
        if (current.view) current.view.style.transform = viewTransform(viewport);
        for (const listener of listeners) listener(viewport);
      },
      onMoveStart(event) {
        if (event?.type !== "mousedown" || current) return;
        current = { view: stage.current?.querySelector<HTMLElement>(".react-flow__viewport") ?? null, pending: null };
        stage.current?.classList.add("panning");
        // Settled as the mouse is let go, before the release reaches the widget or the page.
        for (const kind of RELEASES) window.addEventListener(kind, settle, true);
      },
      onMoveEnd: settle,
    };
    return result;
  });
  return pan;
}

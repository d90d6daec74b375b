// The card wrappers handed to the widget a frame at a time. Below the low-detail zoom the layer
// paints the resting cards; their wrappers only take the pointer. With every card of a large
// graph in view, mounting all of them at once is one frame of many seconds: the widget renders
// and then measures every wrapper it is given. So the wrappers of the cards the layer paints enter
// the widget in batches, one a frame, sized to what the last frame took, while the layer already
// shows every card; every other card (one the widget draws itself, or one a drawn edge meets)
// enters at once, as does a painted card the pointer comes over or presses, so that the press is
// the card's as it would be with every wrapper in. Each batch costs in proportion to the wrappers
// the widget holds already, so past RESTING_WRAPPER_LIMIT painted cards the batches would keep the
// page busy for many seconds: then none comes, and a painted card joins only when the pointer
// meets it or it stops waiting.

import { useEffect, useLayoutEffect, useMemo, useReducer, useRef, type RefObject } from "react";
import { flushSync } from "react-dom";
import type { CanvasCard } from "./card-nodes";
import type { CanvasEdge } from "./edges";
import { LAYER_CARD_TYPES, heldCard } from "./low-detail-layer";

/** The wrappers the first frame admits; later frames scale it to the time a frame took. */
export const FIRST_BATCH = 300;
/** What an admitting frame is sized to take, in ms. */
export const FRAME_BUDGET = 100;
export const MIN_BATCH = 200;
export const MAX_BATCH = 8000;
/**
 * Over this many painted cards that may wait, none joins by batch. In the real window with every
 * card in view, the batches had them all in 0.4 s after the layer's picture at 1,000, 0.8 s at
 * 1,500, 1.15 s at 2,000, 1.2 s at 2,500, 1.5 s at 3,000 and 3.5 s at 5,000.
 */
export const RESTING_WRAPPER_LIMIT = 2000;

export interface Admission<T> {
  /** What the widget is given: `cards` less the waiting ones, in their order. */
  cards: T[];
  /** How many wait for a later frame. */
  waiting: number;
  /** Whether those waiting join by later frames' batches (else only on demand). */
  batching: boolean;
}

export interface AdmittedCards<T> extends Admission<T> {
  /** Puts a waiting card's wrapper into the widget before this returns; answers whether it was waiting. */
  admit(id: string): boolean;
}

/**
 * The cards the widget holds: those it holds already, those that may not wait, and of the others
 * the first `room`, in the list's order; none of the others while more than `limit` may wait (held
 * or not). Answers `cards` itself when none waits.
 */
export function admitCards<T extends { id: string }>(cards: T[], held: ReadonlySet<string>, mayWait: (card: T) => boolean, room: number, limit = Infinity): Admission<T> {
  let resting = 0;
  for (const card of cards) if (mayWait(card)) resting += 1;
  const batching = resting <= limit;
  let left = batching ? room : 0;
  let waiting = 0;
  const admitted: T[] = [];
  for (const card of cards) {
    if (held.has(card.id) || !mayWait(card) || left-- > 0) admitted.push(card);
    else waiting += 1;
  }
  return waiting === 0 ? { cards, waiting, batching } : { cards: admitted, waiting, batching };
}

/** The next batch: the last one scaled to the frame budget by the time its frame took. */
export function nextBatch(batch: number, frameMs: number, budget = FRAME_BUDGET): number {
  const scaled = frameMs > 0 ? (batch * budget) / frameMs : MAX_BATCH;
  return Math.round(Math.min(MAX_BATCH, Math.max(MIN_BATCH, Math.min(scaled, 2 * batch))));
}

/**
 * `cards` admitted into the widget a batch a frame, of those `mayWait` lets wait (none while it is
 * absent) into the widget while it is `shown`, while no more than `limit` may wait. Each render
 * admits at most one batch of new cards; while some wait for a batch, the next frame renders again.
 */
export function useAdmittedCards<T extends { id: string }>(cards: T[], mayWait: ((card: T) => boolean) | null, shown: boolean, limit = RESTING_WRAPPER_LIMIT): AdmittedCards<T> {
  // The ids the widget was last given, kept once that render is committed.
  const held = useRef<ReadonlySet<string>>(new Set());
  const batch = useRef(FIRST_BATCH);
  // A render for a card admitted on demand brings that card alone, not a batch.
  const onDemand = useRef(false);
  const [, again] = useReducer((count: number) => count + 1, 0);
  const admission = mayWait ? admitCards(cards, held.current, mayWait, onDemand.current ? 0 : batch.current, limit) : { cards, waiting: 0, batching: true };
  const renderStart = performance.now();

  useLayoutEffect(() => {
    // Nothing is held while the widget is not there to be given the list.
    held.current = shown ? new Set(admission.cards.map((card) => card.id)) : new Set();
    onDemand.current = false;
    if (!shown || admission.waiting === 0 || !admission.batching) return;
    let second = 0;
    // The frame after the next one starts once this commit has been drawn (and its wrappers measured).
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => {
        batch.current = nextBatch(batch.current, performance.now() - renderStart);
        again();
      });
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
    // The render's start is read with its list: each committed list is timed from its own render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [admission.cards, admission.waiting, admission.batching, shown]);

  const waiting = shown ? admission.waiting : 0;
  return {
    ...admission,
    waiting,
    admit(id) {
      if (waiting === 0 || held.current.has(id) || !cards.some((card) => card.id === id)) return false;
      // Held, it is given to the widget whatever the batch's room; the render is committed before this returns.
      held.current = new Set(held.current).add(id);
      onDemand.current = true;
      flushSync(again);
      return true;
    },
  };
}

/**
 * The scene's widget cards as the widget is given them: while layered, the cards the layer paints
 * (of its kinds, not held, not at an edge the widget draws) may wait for a later frame.
 */
export function useLayerAdmission(frame: { widgetCards: CanvasCard[]; widgetEdges: readonly CanvasEdge[] }, layered: boolean, shown: boolean): AdmittedCards<CanvasCard> {
  const { widgetEdges } = frame;
  const mayWait = useMemo(() => {
    if (!layered) return null;
    const ends = new Set<string>();
    for (const edge of widgetEdges) ends.add(edge.source).add(edge.target);
    return (card: CanvasCard) => LAYER_CARD_TYPES.has(card.type) && !card.hidden && !heldCard(card) && !ends.has(card.id);
  }, [layered, widgetEdges]);
  return useAdmittedCards(frame.widgetCards, mayWait, shown);
}

/**
 * While wrappers wait, the painted card under the pointer (`cardAt`, for an event on the bare pane)
 * is admitted as the pointer comes over it, so that its press finds the wrapper. A press that
 * still lands on the pane over a waiting card (no hover came first) is handed to the wrapper
 * admitted for it, and so is the click it ends in: it selects or drags the card, not the pane.
 */
export function usePointerAdmission(stage: RefObject<HTMLElement | null>, admission: AdmittedCards<unknown>, cardAt: (event: MouseEvent) => string | undefined) {
  const latest = useRef({ admission, cardAt });
  latest.current = { admission, cardAt };

  useEffect(() => {
    const element = stage.current;
    if (!element) return;
    const onPane = (event: Event) => event.target instanceof Element && event.target.classList.contains("react-flow__pane");
    const admitUnder = (event: MouseEvent) => {
      if (latest.current.admission.waiting === 0 || !onPane(event)) return undefined;
      const id = latest.current.cardAt(event);
      return id !== undefined && latest.current.admission.admit(id) ? id : undefined;
    };
    const wrapperOf = (id: string) => element.querySelector<HTMLElement>(`.react-flow__node[data-id="${id.replace(/["\\]/g, "\\$&")}"]`);
    // The wrapper a press was handed to, for the click it ends in.
    let pressed: HTMLElement | null = null;

    const onPointerMove = (event: PointerEvent) => {
      if (event.pointerType !== "touch" && event.buttons === 0) admitUnder(event);
    };
    const onMouseDown = (event: MouseEvent) => {
      pressed = null;
      const id = event.button === 0 ? admitUnder(event) : undefined;
      const wrapper = id === undefined ? null : wrapperOf(id);
      if (!wrapper) return;
      // The pane does not see the press (no pan); the wrapper does, as if it had been there. That
      // press passes here too, on its way to the wrapper.
      event.stopPropagation();
      wrapper.dispatchEvent(new MouseEvent("mousedown", event));
      pressed = wrapper;
    };
    const onClick = (event: MouseEvent) => {
      const wrapper = pressed;
      pressed = null;
      // The click's target is the pane (the press began there); the wrapper takes it instead.
      if (!wrapper || !wrapper.isConnected || !(event.target instanceof Node) || wrapper.contains(event.target)) return;
      event.stopPropagation();
      wrapper.dispatchEvent(new MouseEvent("click", event));
    };
    element.addEventListener("pointermove", onPointerMove, true);
    element.addEventListener("mousedown", onMouseDown, true);
    element.addEventListener("click", onClick, true);
    return () => {
      element.removeEventListener("pointermove", onPointerMove, true);
      element.removeEventListener("mousedown", onMouseDown, true);
      element.removeEventListener("click", onClick, true);
    };
  }, [stage]);
}

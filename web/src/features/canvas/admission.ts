// The card wrappers handed to the widget a frame at a time. Below the low-detail zoom the layer
// paints the resting cards; their wrappers only take the pointer. With every card of a large
// graph in view, mounting all of them at once is one frame of many seconds: the widget renders
// and then measures every wrapper it is given. So the wrappers of the cards the layer paints enter
// the widget in batches, one a frame, sized to what the last frame took, while the layer already
// shows every card; every other card (one the widget draws itself, or one a drawn edge meets)
// enters at once.

import { useLayoutEffect, useMemo, useReducer, useRef } from "react";
import type { CanvasCard } from "./card-nodes";
import type { CanvasEdge } from "./edges";
import { LAYER_CARD_TYPES, heldCard } from "./low-detail-layer";

/** The wrappers the first frame admits; later frames scale it to the time a frame took. */
export const FIRST_BATCH = 300;
/** What an admitting frame is sized to take, in ms. */
export const FRAME_BUDGET = 100;
export const MIN_BATCH = 200;
export const MAX_BATCH = 8000;

export interface Admission<T> {
  /** What the widget is given: `cards` less the waiting ones, in their order. */
  cards: T[];
  /** How many wait for a later frame. */
  waiting: number;
}

/**
 * The cards the widget holds: those it holds already, those that may not wait, and of the others
 * the first `room`, in the list's order. Answers `cards` itself when none waits.
 */
export function admitCards<T extends { id: string }>(cards: T[], held: ReadonlySet<string>, mayWait: (card: T) => boolean, room: number): Admission<T> {
  let left = room;
  let waiting = 0;
  const admitted: T[] = [];
  for (const card of cards) {
    if (held.has(card.id) || !mayWait(card) || left-- > 0) admitted.push(card);
    else waiting += 1;
  }
  return waiting === 0 ? { cards, waiting } : { cards: admitted, waiting };
}

/** The next batch: the last one scaled to the frame budget by the time its frame took. */
export function nextBatch(batch: number, frameMs: number, budget = FRAME_BUDGET): number {
  const scaled = frameMs > 0 ? (batch * budget) / frameMs : MAX_BATCH;
  return Math.round(Math.min(MAX_BATCH, Math.max(MIN_BATCH, Math.min(scaled, 2 * batch))));
}

/**
 * `cards` admitted into the widget a batch a frame, of those `mayWait` lets wait (none while it is
 * absent) into the widget while it is `shown`. Each render admits at most one batch of new cards; while some wait, the next frame
 * renders again.
 */
export function useAdmittedCards<T extends { id: string }>(cards: T[], mayWait: ((card: T) => boolean) | null, shown: boolean): T[] {
  // The ids the widget was last given, kept once that render is committed.
  const held = useRef<ReadonlySet<string>>(new Set());
  const batch = useRef(FIRST_BATCH);
  const [, again] = useReducer((count: number) => count + 1, 0);
  const admission = mayWait ? admitCards(cards, held.current, mayWait, batch.current) : { cards, waiting: 0 };
  const renderStart = performance.now();

  useLayoutEffect(() => {
    // Nothing is held while the widget is not there to be given the list.
    held.current = shown ? new Set(admission.cards.map((card) => card.id)) : new Set();
    if (!shown || admission.waiting === 0) return;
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
  }, [admission.cards, admission.waiting, shown]);

  return admission.cards;
}

/**
 * The scene's widget cards as the widget is given them: while layered, the cards the layer paints
 * (of its kinds, not held, not at an edge the widget draws) may wait for a later frame.
 */
export function useLayerAdmission(frame: { widgetCards: CanvasCard[]; widgetEdges: readonly CanvasEdge[] }, layered: boolean, shown: boolean): CanvasCard[] {
  const { widgetEdges } = frame;
  const mayWait = useMemo(() => {
    if (!layered) return null;
    const ends = new Set<string>();
    for (const edge of widgetEdges) ends.add(edge.source).add(edge.target);
    return (card: CanvasCard) => LAYER_CARD_TYPES.has(card.type) && !card.hidden && !heldCard(card) && !ends.has(card.id);
  }, [layered, widgetEdges]);
  return useAdmittedCards(frame.widgetCards, mayWait, shown);
}

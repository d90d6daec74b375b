// Where a new card goes: the place its command names, moved on down the canvas while a card
// already lies there.

import type { EditorNodeState, EditorSidecar, OstrelDocument } from "../documents";
import { graphInputNodeId, graphOutputNodeId, type CanvasPosition } from "../graph";
import { setMember } from "../json";

/** A card's place and size on the canvas. */
export interface CardBox {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

// One step of the canvas's snapping grid between a moved card and the card it passes.
const GAP = 16;

/** Whether two rectangles share any area (touching edges do not). */
export const overlapping = (a: Omit<CardBox, "id">, b: Omit<CardBox, "id">): boolean =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

/**
 * `preferred` when a card of `size` put there covers none of `cards`; else the first place
 * straight below it that covers none, passing each card in the way.
 */
export function firstFreePlace(preferred: CanvasPosition, size: { width: number; height: number }, cards: readonly Omit<CardBox, "id">[]): CanvasPosition {
  let y = preferred.y;
  for (;;) {
    const place = { x: preferred.x, y, width: size.width, height: size.height };
    const inTheWay = cards.filter((card) => overlapping(place, card));
    if (inTheWay.length === 0) return { x: preferred.x, y };
    y = Math.max(...inTheWay.map((card) => card.y + card.height)) + GAP;
  }
}

/**
 * Each of `loose`, in order, at its first free place from where it lies, past the `fixed` cards
 * and the loose ones placed before it. The places by card id.
 */
export function spreadCards(fixed: readonly CardBox[], loose: readonly CardBox[]): Map<string, CanvasPosition> {
  const taken: Omit<CardBox, "id">[] = [...fixed];
  const places = new Map<string, CanvasPosition>();
  for (const card of loose) {
    const place = firstFreePlace(card, card, taken);
    places.set(card.id, place);
    taken.push({ ...card, ...place });
  }
  return places;
}

/**
 * The sidecar of a document brought in from elsewhere (a template, an import) with a stored place
 * for each graph input, node and output card it has none for: drawn where the canvas would put
 * it, such a card may cover another, so it goes where it covers none. `boxes` are the document's
 * cards as the canvas draws them; the sidecar itself when nothing lacks a place.
 */
export function withCardsPlaced(document: OstrelDocument, boxes: readonly CardBox[]): EditorSidecar {
  const { graph, sidecar } = document;
  const inputs = Object.keys(graph.inputs).filter((name) => sidecar.inputs?.[name] === undefined);
  const nodes = graph.nodes.filter((node) => sidecar.nodes[node.id] === undefined).map((node) => node.id);
  const outputs = Object.keys(graph.outputs).filter((name) => sidecar.outputs?.[name] === undefined);
  const looseIds = new Set([...inputs.map(graphInputNodeId), ...nodes, ...outputs.map(graphOutputNodeId)]);
  if (looseIds.size === 0) return sidecar;
  const places = spreadCards(
    boxes.filter((box) => !looseIds.has(box.id)),
    boxes.filter((box) => looseIds.has(box.id)),
  );
  if (places.size === 0) return sidecar;
  const placed = (names: string[], id: (name: string) => string, own: Record<string, EditorNodeState> | undefined) => {
    const result: Record<string, EditorNodeState> = { ...own };
    for (const name of names) {
      const place = places.get(id(name));
      if (place) setMember(result, name, place);
    }
    return result;
  };
  return {
    ...sidecar,
    nodes: placed(nodes, (id) => id, sidecar.nodes),
    ...(inputs.length > 0 ? { inputs: placed(inputs, graphInputNodeId, sidecar.inputs) } : {}),
    ...(outputs.length > 0 ? { outputs: placed(outputs, graphOutputNodeId, sidecar.outputs) } : {}),
  };
}

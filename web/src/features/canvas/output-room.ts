// How far down a card that shows a run's output may reach: to the nearest card below it that
// shares some of its width. The output's section takes no more than that leaves (card-layout.ts),
// so a finished run never makes one card cover another.

import { replacedBetween } from "../../model/changes";
import type { EditorSidecar, WorkflowGraph } from "../../model/documents";
import { editorNoteNodeId, graphInputNodeId, graphOutputNodeId } from "../../model/graph";
import type { OstrelMode } from "../../model/modes";
import { INPUT_CARD_WIDTH, OUTPUT_CARD, WORKFLOW_CARD_WIDTH } from "./card-layout";
import { defaultInputPosition, defaultOutputPosition, defaultWorkflowPosition } from "./card-nodes";

/** Where a card stands and how wide it is: all the room below another card depends on. */
export interface Footprint {
  id: string;
  x: number;
  y: number;
  width: number;
}

// Cards are sorted into columns of this width, so that a card looks only at those below it in
// the columns it spans, however long a row of cards is.
const COLUMN = 512;

const columnsOf = (card: Footprint) => [Math.floor(card.x / COLUMN), Math.floor((card.x + card.width) / COLUMN)] as const;

/** The cards by column, each column from the top down, for the room below any of them. */
export class RoomIndex {
  private readonly byId = new Map<string, Footprint>();
  private readonly columns = new Map<number, Footprint[]>();

  constructor(cards: readonly Footprint[]) {
    for (const card of cards) {
      this.byId.set(card.id, card);
      const [first, last] = columnsOf(card);
      for (let column = first; column <= last; column += 1) {
        const list = this.columns.get(column);
        if (list) list.push(card);
        else this.columns.set(column, [card]);
      }
    }
    for (const list of this.columns.values()) list.sort((a, b) => a.y - b.y);
  }

  // Each card's room once found: the same index is asked again at every run update.
  private readonly found = new Map<string, number | undefined>();

  /** How far below the card's top the nearest card begins that lies lower and shares some of its width; none without one. */
  below(id: string): number | undefined {
    if (this.found.has(id)) return this.found.get(id);
    const room = this.search(id);
    this.found.set(id, room);
    return room;
  }

  private search(id: string): number | undefined {
    const card = this.byId.get(id);
    if (!card) return undefined;
    let room = Infinity;
    const [first, last] = columnsOf(card);
    for (let column = first; column <= last; column += 1) {
      const list = this.columns.get(column)!;
      // The first card of the column that lies lower.
      let low = 0;
      let high = list.length;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (list[middle]!.y <= card.y) low = middle + 1;
        else high = middle;
      }
      for (let i = low; i < list.length && list[i]!.y - card.y < room; i += 1) {
        const other = list[i]!;
        if (other.x < card.x + card.width && card.x < other.x + other.width) room = other.y - card.y;
      }
    }
    return room === Infinity ? undefined : room;
  }
}

/** The document's cards as the canvas places them, but the group frames, which cards lie inside. */
export function cardFootprints(graph: WorkflowGraph, sidecar: EditorSidecar, mode: OstrelMode): Footprint[] {
  const cards: Footprint[] = [];
  for (const [name, note] of Object.entries(sidecar.notes ?? {})) cards.push({ id: editorNoteNodeId(name), x: note.x, y: note.y, width: note.width });
  Object.keys(graph.inputs).forEach((name, index) => {
    const { x, y } = sidecar.inputs?.[name] ?? defaultInputPosition(index);
    cards.push({ id: graphInputNodeId(name), x, y, width: INPUT_CARD_WIDTH[mode] });
  });
  graph.nodes.forEach((node, index) => {
    const { x, y } = sidecar.nodes[node.id] ?? defaultWorkflowPosition(index);
    cards.push({ id: node.id, x, y, width: WORKFLOW_CARD_WIDTH[mode] });
  });
  Object.keys(graph.outputs).forEach((name, index) => {
    const { x, y } = sidecar.outputs?.[name] ?? defaultOutputPosition(index, graph.nodes.length);
    cards.push({ id: graphOutputNodeId(name), x, y, width: OUTPUT_CARD.width });
  });
  return cards;
}

interface Places {
  graph: WorkflowGraph;
  sidecar: EditorSidecar;
  mode: OstrelMode;
}

/**
 * The room below the cards of the document the canvas draws, found as each card asks: the index
 * is made at the first question after cards stood elsewhere (not after an edit of a text, nor a
 * move of the view), and never while no card shows an output.
 */
export class OutputRooms {
  private places: Places | null = null;
  private index: RoomIndex | null = null;

  private lookup: ((id: string) => number | undefined) | null = null;

  /** The lookup for the document as it is now: the same function while the cards stand where they did. */
  of(graph: WorkflowGraph, sidecar: EditorSidecar, mode: OstrelMode): (id: string) => number | undefined {
    const places = { graph, sidecar, mode };
    if (!this.places || !samePlaces(this.places, places)) {
      this.index = null;
      this.lookup = (id) => {
        const now = this.places!;
        return (this.index ??= new RoomIndex(cardFootprints(now.graph, now.sidecar, now.mode))).below(id);
      };
    }
    this.places = places;
    return this.lookup!;
  }
}

function samePlaces(a: Places, b: Places): boolean {
  if (a.mode !== b.mode || a.graph.inputs !== b.graph.inputs || a.graph.outputs !== b.graph.outputs) return false;
  const [s, t] = [a.sidecar, b.sidecar];
  if (s.nodes !== t.nodes || s.inputs !== t.inputs || s.outputs !== t.outputs || s.notes !== t.notes) return false;
  // An edit of an argument gives a new list of the same nodes; where a node without a place
  // stands follows from the order of the ids alone.
  const [m, n] = [a.graph.nodes, b.graph.nodes];
  if (m === n) return true;
  if (m.length !== n.length) return false;
  const replaced = replacedBetween(m, n);
  if (replaced) return [...replaced].every((key) => m[Number(key)]?.id === n[Number(key)]?.id);
  for (let i = 0; i < m.length; i += 1) if (m[i]!.id !== n[i]!.id) return false;
  return true;
}

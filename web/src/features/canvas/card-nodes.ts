// The canvas's cards, derived from graph, inputs, sidecar, catalog, mode and selection. The
// derivation keeps every card object whose sources did not change, so that after a commit the
// widget re-renders only the cards the commit touched.

import type { Node } from "@xyflow/react";
import type { CSSProperties } from "react";
import type { CatalogEntry } from "../../model/catalog";
import type {
  EditorGroupState,
  EditorNoteState,
  EditorSidecar,
  GraphInputDefinition,
  GraphReference,
  InputValues,
  WorkflowGraph,
  WorkflowNode,
} from "../../model/documents";
import {
  BUILTIN_PROVIDER_ID,
  EDITOR_COLUMN_SPACING,
  EDITOR_ROW_SPACING,
  editorGroupNodeId,
  editorNoteNodeId,
  graphInputNodeId,
  graphOutputNodeId,
  providerId,
  type CanvasPosition,
} from "../../model/graph";
import { replacedBetween } from "../../model/changes";
import type { JsonValue } from "../../model/json";
import { modelFieldFor } from "../../model/models";
import type { OstrelMode } from "../../model/modes";
import { executionShown, type NodeExecutionState } from "../../model/runs/node-preview";
import {
  graphInputCardLayout,
  graphOutputCardLayout,
  workflowCardLayout,
  type CardModels,
  type CardShows,
  type SmallCardLayout,
  type WorkflowCardLayout,
} from "./card-layout";

export type WorkflowCardData = {
  node: WorkflowNode;
  entry: CatalogEntry | undefined;
  ordinal: number;
  mode: OstrelMode;
  layout: WorkflowCardLayout;
};

export type GraphInputCardData = {
  name: string;
  definition: GraphInputDefinition;
  value: JsonValue | undefined;
  mode: OstrelMode;
  layout: SmallCardLayout;
};

export type GraphOutputCardData = { name: string; reference: GraphReference };
export type EditorGroupCardData = { name: string; state: EditorGroupState };
export type EditorNoteCardData = { name: string; state: EditorNoteState };

export type WorkflowCard = Node<WorkflowCardData, "workflow">;
export type GraphInputCard = Node<GraphInputCardData, "graph-input">;
export type GraphOutputCard = Node<GraphOutputCardData, "graph-output">;
export type EditorGroupCard = Node<EditorGroupCardData, "editor-group">;
export type EditorNoteCard = Node<EditorNoteCardData, "editor-note">;
export type CanvasCard = WorkflowCard | GraphInputCard | GraphOutputCard | EditorGroupCard | EditorNoteCard;
export type CanvasCardType = CanvasCard["type"];

export interface CardSelection {
  selectedNodeIds: readonly string[];
  selectedInputName: string | null;
  selectedOutputName: string | null;
  selectedEditorItemId: string | null;
}

export interface CardSources extends CardSelection {
  graph: WorkflowGraph;
  inputs: InputValues;
  sidecar: EditorSidecar;
  catalog: readonly CatalogEntry[];
  mode: OstrelMode;
  /** The selected target's models; the same object until they change. */
  models: CardModels;
  /** The canvas run's pieces by node id (only whether a node has them counts here). */
  execution: ReadonlyMap<string, NodeExecutionState>;
  previews: ReadonlyMap<string, unknown>;
  pins: ReadonlyMap<string, unknown>;
  /** Nodes whose "Edit prompt & model" disclosure is open. */
  openEdits: ReadonlySet<string>;
  /** The room below a card that shows an output (output-room.ts); without it, an output takes all it may. */
  roomBelow?: (nodeId: string) => number | undefined;
}

const STACKING: Record<CanvasCardType, number> = { "editor-group": 0, "editor-note": 1, workflow: 2, "graph-input": 3, "graph-output": 3 };

const hasOwn = (object: object, key: string) => Object.prototype.hasOwnProperty.call(object, key);

// ---------------------------------------------------------------------------------------------
// Catalog lookup

const indexes = new WeakMap<readonly CatalogEntry[], Map<string, CatalogEntry[]>>();

function catalogIndex(catalog: readonly CatalogEntry[]): Map<string, CatalogEntry[]> {
  let index = indexes.get(catalog);
  if (!index) {
    index = new Map();
    for (const entry of catalog) {
      const list = index.get(entry.kind);
      if (list) list.push(entry);
      else index.set(entry.kind, [entry]);
    }
    indexes.set(catalog, index);
  }
  return index;
}

/** `catalogEntryFor` through an index of the catalog by kind, for documents of many nodes. */
export function indexedEntryFor(node: WorkflowNode, catalog: readonly CatalogEntry[]): CatalogEntry | undefined {
  const candidates = catalogIndex(catalog).get(node.kind);
  if (!candidates) return undefined;
  const anyProvider = node.provider === undefined || node.provider === BUILTIN_PROVIDER_ID;
  return anyProvider ? candidates[0] : candidates.find((entry) => providerId(entry) === node.provider);
}

// ---------------------------------------------------------------------------------------------
// Default places

export function defaultWorkflowPosition(index: number): CanvasPosition {
  return { x: 80 + (index % 3) * EDITOR_COLUMN_SPACING, y: 80 + Math.floor(index / 3) * EDITOR_ROW_SPACING };
}

export function defaultInputPosition(index: number): CanvasPosition {
  return { x: 32, y: 64 + index * 150 };
}

export function defaultOutputPosition(index: number, nodeCount: number): CanvasPosition {
  return { x: 80 + ((nodeCount % 3) + 1) * EDITOR_COLUMN_SPACING, y: 80 + index * 112 };
}

// ---------------------------------------------------------------------------------------------
// Placement

/**
 * The widget places each card with its own transform, and a browser then sorts every card into
 * compositing layers again on every frame of a pan (a cost that grows with the cards drawn). Placed
 * by left and top instead, the cards share the view's one transform. It must follow the position.
 */
export function placementStyle(position: CanvasPosition): CSSProperties {
  return { transform: "none", left: position.x, top: position.y };
}

/** The cards with their placement brought in line with their (changed) positions. */
export function placedCards(cards: readonly CanvasCard[], previous: readonly CanvasCard[]): CanvasCard[] {
  return cards.map((card, i) => {
    if (card === previous[i]) return card;
    const style = card.style;
    return style && style.left === card.position.x && style.top === card.position.y ? card : ({ ...card, style: placementStyle(card.position) } as CanvasCard);
  });
}

// ---------------------------------------------------------------------------------------------
// Derivation

interface Cached {
  card: CanvasCard;
  /** What the card's data was made from. */
  dataFrom: readonly unknown[];
}

/** What every workflow card reads besides its node, place and selection. */
interface WorkflowContext {
  catalog: readonly CatalogEntry[];
  mode: OstrelMode;
  models: CardModels;
  execution: CardSources["execution"];
  previews: CardSources["previews"];
  pins: CardSources["pins"];
  openEdits: ReadonlySet<string>;
}

/** The workflow cards as last derived, in the order of the nodes they were made from. */
interface WorkflowSection {
  nodes: readonly WorkflowNode[];
  places: EditorSidecar["nodes"];
  selectedNodeIds: readonly string[];
  context: WorkflowContext;
  /** The room lookup, while any card shows an output: only those cards read it. */
  rooms: CardSources["roomBelow"];
  cards: WorkflowCard[];
  dataFrom: (readonly unknown[])[];
  /** Each node's index by id, made once asked and handed on while the nodes keep their ids. */
  indexOf: Map<string, number> | null;
}

/**
 * The last derivation: the few cards of groups, notes, inputs and outputs by id, and the workflow
 * cards by their node's index, so that a commit of one node or place looks at the others only to
 * see that they are the same objects.
 */
export interface CardCache {
  byId: ReadonlyMap<string, Cached>;
  workflow?: WorkflowSection;
}

export const EMPTY_CARD_CACHE: CardCache = { byId: new Map() };

/** The same items in the same order, each the same object. */
export function sameList(a: readonly unknown[], b: readonly unknown[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (!Object.is(a[i], b[i])) return false;
  return true;
}

function cardFrom<T extends CanvasCard>(
  cached: Cached | undefined,
  id: string,
  type: T["type"],
  dataFrom: readonly unknown[],
  makeData: () => T["data"],
  size: { width: number; height: number; handles?: T["handles"] },
  position: CanvasPosition,
  selected: boolean,
  ariaLabel: string,
): T {
  const sameData = cached !== undefined && cached.card.type === type && sameList(cached.dataFrom, dataFrom);
  const old = sameData ? (cached.card as T) : undefined;
  if (old && old.position.x === position.x && old.position.y === position.y && old.selected === selected) return old;
  return {
    id,
    type,
    position: { x: position.x, y: position.y },
    data: old ? old.data : makeData(),
    selected,
    style: placementStyle(position),
    zIndex: STACKING[type],
    ariaLabel,
    width: size.width,
    height: size.height,
    ...(size.handles ? { handles: size.handles } : {}),
  } as T;
}

const showsOf = (models: CardModels | undefined, execution: boolean, output: boolean, editOpen: boolean, room: number | undefined): CardShows => {
  const shows: CardShows = models ? { models, execution, output, editOpen } : { execution, output, editOpen };
  if (room !== undefined) shows.room = room;
  return shows;
};

const sameContext = (a: WorkflowContext, b: WorkflowContext) =>
  a.catalog === b.catalog &&
  a.mode === b.mode &&
  a.models === b.models &&
  a.execution === b.execution &&
  a.previews === b.previews &&
  a.pins === b.pins &&
  a.openEdits === b.openEdits;

/** One workflow card, from what it was last (`cached`, the same node id) or afresh. */
function workflowCard(sources: CardSources, node: WorkflowNode, index: number, selected: boolean, cached: Cached | undefined): Cached {
  const { catalog, mode, models, execution, previews, pins, openEdits, sidecar } = sources;
  const entry = indexedEntryFor(node, catalog);
  const ordinal = index + 1;
  // Only what changes the card counts: a card without a model field ignores the target's models,
  // and a run update reaches a card only when it gives or takes its badge or output.
  const cardModels = entry && modelFieldFor(entry) !== undefined ? models : undefined;
  const output = previews.has(node.id) || pins.has(node.id);
  const shown = executionShown(execution.get(node.id), output, mode);
  const editOpen = openEdits.has(node.id);
  const room = output ? sources.roomBelow?.(node.id) : undefined;
  const dataFrom = [node, entry, ordinal, mode, cardModels, shown, output, editOpen, room];
  const layout =
    cached && cached.card.type === "workflow" && sameList(cached.dataFrom, dataFrom)
      ? cached.card.data.layout
      : workflowCardLayout(node, entry, mode, showsOf(cardModels, shown, output, editOpen, room));
  const card = cardFrom<WorkflowCard>(
    cached,
    node.id,
    "workflow",
    dataFrom,
    () => ({ node, entry, ordinal, mode, layout }),
    layout,
    sidecar.nodes[node.id] ?? defaultWorkflowPosition(index),
    selected,
    `Workflow node ${node.id}`,
  );
  return { card, dataFrom };
}

/** The ids in one of the lists and not in the other. */
function differing(a: readonly string[], b: readonly string[]): string[] {
  if (sameList(a, b)) return [];
  const [inA, inB] = [new Set(a), new Set(b)];
  return [...a.filter((id) => !inB.has(id)), ...b.filter((id) => !inA.has(id))];
}

/**
 * The indexes of the nodes whose cards may differ from those of `kept` (derived in the same
 * context from a list of as many nodes), told by what the commits since noted they replaced;
 * null when only a look at every node tells.
 */
function changedIndexes(kept: WorkflowSection, sources: CardSources, rooms: CardSources["roomBelow"]): { indexes: Set<number>; indexOf: Map<string, number> | null } | null {
  const nodes = sources.graph.nodes;
  const places = sources.sidecar.nodes;
  if (kept.nodes.length !== nodes.length) return null;
  const indexes = new Set<number>();
  if (kept.nodes !== nodes) {
    const replaced = replacedBetween(kept.nodes, nodes);
    if (!replaced) return null;
    for (const key of replaced) {
      const index = Number(key);
      // A node of another id: what is known by id (places, selection) no longer lines up.
      if (nodes[index]?.id !== kept.nodes[index]?.id) return null;
      indexes.add(index);
    }
  }
  let indexOf = kept.indexOf;
  let unique = true;
  const add = (id: string) => {
    if (!indexOf) {
      indexOf = new Map(nodes.map((node, i) => [node.id, i]));
      unique = indexOf.size === nodes.length;
    }
    const index = indexOf.get(id);
    if (index !== undefined) indexes.add(index);
  };
  if (kept.places !== places) {
    const replaced = replacedBetween(kept.places, places);
    if (!replaced) return null;
    for (const id of replaced) add(id);
  }
  for (const id of differing(kept.selectedNodeIds, sources.selectedNodeIds)) add(id);
  // A new room lookup (cards stand elsewhere) reaches the cards that show an output alone.
  if (rooms !== kept.rooms) {
    for (const id of sources.previews.keys()) add(id);
    for (const id of sources.pins.keys()) add(id);
  }
  // Two nodes of one id: a card by id is not one index.
  if (!unique) return null;
  return { indexes, indexOf };
}

/**
 * The workflow cards, node by node. A node that is the same object at the same index, with the
 * same place, selection and context as last time, keeps its card without a look at anything else;
 * the others are derived from their last card of the same id. When the commits since the last
 * derivation noted which nodes and places they replaced, only those cards (and those of the
 * selection's change) are looked at.
 */
function workflowSection(sources: CardSources, previous: WorkflowSection | undefined): WorkflowSection {
  const { graph, sidecar, selectedNodeIds } = sources;
  const nodes = graph.nodes;
  const places = sidecar.nodes;
  const withOutputs = sources.previews.size > 0 || sources.pins.size > 0;
  const rooms = withOutputs ? sources.roomBelow : undefined;
  const { catalog, mode, models, execution, previews, pins, openEdits } = sources;
  const fresh: WorkflowContext = { catalog, mode, models, execution, previews, pins, openEdits };
  const context = previous && sameContext(previous.context, fresh) ? previous.context : fresh;
  const selectedNodes = new Set(selectedNodeIds);

  // The last cards of the same context, and those of another index by id (made once it is asked).
  const kept = previous && previous.context === context ? previous : undefined;
  const changed = kept ? changedIndexes(kept, sources, rooms) : null;
  if (kept && changed) {
    const cards = kept.cards.slice();
    const dataFrom = kept.dataFrom.slice();
    for (const index of changed.indexes) {
      const node = nodes[index]!;
      const made = workflowCard(sources, node, index, selectedNodes.has(node.id), { card: kept.cards[index]!, dataFrom: kept.dataFrom[index]! });
      cards[index] = made.card as WorkflowCard;
      dataFrom[index] = made.dataFrom;
    }
    return { nodes, places, selectedNodeIds, context, rooms, cards, dataFrom, indexOf: changed.indexOf };
  }

  const cards: WorkflowCard[] = new Array(nodes.length);
  const dataFrom: (readonly unknown[])[] = new Array(nodes.length);
  const samePlaces = kept !== undefined && kept.places === places;
  const sameSelection = kept !== undefined && sameList(kept.selectedNodeIds, selectedNodeIds);
  const sameRooms = kept !== undefined && kept.rooms === rooms;
  let byId: Map<string, number> | null = null;
  const lastOf = (node: WorkflowNode, index: number): Cached | undefined => {
    if (!previous) return undefined;
    let at = index;
    if (previous.nodes[index]?.id !== node.id) {
      byId ??= new Map(previous.nodes.map((each, i) => [each.id, i]));
      at = byId.get(node.id) ?? -1;
      if (at < 0) return undefined;
    }
    return { card: previous.cards[at]!, dataFrom: previous.dataFrom[at]! };
  };

  for (let index = 0; index < nodes.length; index += 1) {
    const node = nodes[index]!;
    if (kept && kept.nodes[index] === node) {
      const card = kept.cards[index]!;
      if (
        (samePlaces || places[node.id] === kept.places[node.id]) &&
        (sameSelection || card.selected === selectedNodes.has(node.id)) &&
        (sameRooms || !(previews.has(node.id) || pins.has(node.id)))
      ) {
        cards[index] = card;
        dataFrom[index] = kept.dataFrom[index]!;
        continue;
      }
    }
    const made = workflowCard(sources, node, index, selectedNodes.has(node.id), lastOf(node, index));
    cards[index] = made.card as WorkflowCard;
    dataFrom[index] = made.dataFrom;
  }
  return { nodes, places, selectedNodeIds, context, rooms, cards, dataFrom, indexOf: null };
}

/**
 * Groups, notes, graph inputs, workflow nodes, graph outputs, each kind in document order. Cards
 * whose sources are the same objects as last time are returned as the same objects.
 */
export function deriveCards(sources: CardSources, previous: CardCache = EMPTY_CARD_CACHE): { cards: CanvasCard[]; cache: CardCache } {
  const { graph, inputs, sidecar, mode } = sources;
  const byId = new Map<string, Cached>();
  // The few cards before the workflow cards, then those after them.
  const leading: CanvasCard[] = [];
  const trailing: CanvasCard[] = [];
  let cards = leading;
  const add = <T extends CanvasCard>(
    id: string,
    type: T["type"],
    dataFrom: readonly unknown[],
    makeData: () => T["data"],
    size: { width: number; height: number; handles?: T["handles"] },
    position: CanvasPosition,
    selected: boolean,
    ariaLabel: string,
  ) => {
    const card = cardFrom<T>(previous.byId.get(id), id, type, dataFrom, makeData, size, position, selected, ariaLabel);
    byId.set(id, { card, dataFrom });
    cards.push(card);
  };

  for (const [name, state] of Object.entries(sidecar.groups ?? {})) {
    const id = editorGroupNodeId(name);
    add<EditorGroupCard>(id, "editor-group", [name, state], () => ({ name, state }), state, state, sources.selectedEditorItemId === id, `Editor group ${name}`);
  }
  for (const [name, state] of Object.entries(sidecar.notes ?? {})) {
    const id = editorNoteNodeId(name);
    add<EditorNoteCard>(id, "editor-note", [name, state], () => ({ name, state }), state, state, sources.selectedEditorItemId === id, `Editor note ${name}`);
  }

  Object.entries(graph.inputs).forEach(([name, definition], index) => {
    const id = graphInputNodeId(name);
    const value = hasOwn(inputs, name) ? inputs[name] : undefined;
    const dataFrom = [name, definition, value, mode];
    const cached = previous.byId.get(id);
    const layout =
      cached && cached.card.type === "graph-input" && sameList(cached.dataFrom, dataFrom) ? cached.card.data.layout : graphInputCardLayout(definition, value, mode);
    add<GraphInputCard>(
      id,
      "graph-input",
      dataFrom,
      () => ({ name, definition, value, mode, layout }),
      layout,
      sidecar.inputs?.[name] ?? defaultInputPosition(index),
      sources.selectedInputName === name,
      `Graph input ${name}`,
    );
  });

  const workflow = workflowSection(sources, previous.workflow);
  cards = trailing;

  const outputLayout = graphOutputCardLayout();
  Object.entries(graph.outputs).forEach(([name, reference], index) => {
    add<GraphOutputCard>(
      graphOutputNodeId(name),
      "graph-output",
      [name, reference],
      () => ({ name, reference }),
      outputLayout,
      sidecar.outputs?.[name] ?? defaultOutputPosition(index, graph.nodes.length),
      sources.selectedOutputName === name,
      `Graph output ${name}`,
    );
  });

  // One copy of the (many) workflow cards between the few others.
  return { cards: leading.concat(workflow.cards, trailing), cache: { byId, workflow } };
}

/**
 * The catalog entry each workflow card was drawn with, by node id (edges and connections read it).
 * Answers `previous` itself when it holds the same entries, so that a move leaves the edges alone.
 */
export function cardEntries(
  cards: readonly CanvasCard[],
  previous?: ReadonlyMap<string, CatalogEntry | undefined>,
  /** The cards `previous` was made from: then only the cards that are not the same objects are looked at. */
  previousCards?: readonly CanvasCard[],
): ReadonlyMap<string, CatalogEntry | undefined> {
  // Checked before a map is made: most commits (a move, a selection) change no entry.
  if (previous && previousCards && previousCards.length === cards.length) {
    let same = true;
    for (let i = 0; i < cards.length && same; i += 1) {
      const card = cards[i]!;
      const was = previousCards[i]!;
      if (card === was) continue;
      same = card.id === was.id && card.type === was.type && (card.type !== "workflow" || previous.get(card.id) === card.data.entry);
    }
    if (same) return previous;
  } else if (previous) {
    let count = 0;
    let same = true;
    for (const card of cards) {
      if (card.type !== "workflow") continue;
      count += 1;
      if (previous.get(card.id) !== card.data.entry || !previous.has(card.id)) {
        same = false;
        break;
      }
    }
    if (same && count === previous.size) return previous;
  }
  const entries = new Map<string, CatalogEntry | undefined>();
  for (const card of cards) if (card.type === "workflow") entries.set(card.id, card.data.entry);
  return entries;
}

/**
 * The widget's own card list after a new derivation: cards whose derivation did not change stay
 * as the widget has them (mid-drag positions included); changed cards are merged over the
 * widget's, the derived members winning; a workflow card whose catalog entry changed is taken
 * afresh. Answers `current` itself when nothing changed.
 */
export function mergeCards(current: readonly CanvasCard[], previous: readonly CanvasCard[], derived: readonly CanvasCard[]): CanvasCard[] {
  // Most changes (a move, a selection, an edit) keep every card where it was in all three lists:
  // then only the cards derived anew are looked at, and the list is copied once if any changed.
  if (current.length === derived.length && previous.length === derived.length) {
    let merged: CanvasCard[] | null = null;
    let index = 0;
    for (; index < derived.length; index += 1) {
      const card = derived[index];
      const own = current[index];
      if (own.id !== card.id) break;
      if (card === previous[index]) continue;
      if (previous[index].id !== card.id) break;
      const next = mergedCard(own, card);
      if (next !== own) (merged ??= current.slice())[index] = next;
    }
    if (index === derived.length) return merged ?? (current as CanvasCard[]);
  }
  const widget = new Map(current.map((card) => [card.id, card]));
  const before = new Map(previous.map((card) => [card.id, card]));
  let changed = current.length !== derived.length;
  const merged = derived.map((card, index) => {
    const own = widget.get(card.id);
    let next: CanvasCard;
    if (!own) next = card;
    else if (before.get(card.id) === card) next = own;
    else next = mergedCard(own, card);
    if (next !== current[index]) changed = true;
    return next;
  });
  return changed ? merged : (current as CanvasCard[]);
}

// A card derived anew over the widget's own: a workflow card whose catalog entry changed is taken afresh.
function mergedCard(own: CanvasCard, card: CanvasCard): CanvasCard {
  if (card.type === "workflow" && own.type === "workflow" && own.data.entry !== card.data.entry) return card;
  return { ...own, ...card } as CanvasCard;
}

/** A list equal element by element to `previous` is `previous` itself. */
export function keepIfSame<T>(previous: readonly T[], next: T[]): T[] {
  return sameList(previous, next) ? (previous as T[]) : next;
}

// The canvas as a scene: what the widget and the low-detail layer draw, and every cache that keeps
// drawing a large document cheap, in one object without React. The component hands it the
// workspace's document, selection and run data at each render and draws the frame it gets back.
// Each step is worked out again only when what it reads is not the very objects of last time, and
// gives back the very objects of last time when its result is the same, so a commit makes the
// widget render only the cards and edges it changed.

import type { CatalogEntry } from "../../model/catalog";
import { EMPTY_CARD_CACHE, cardEntries, deriveCards, keepIfSame, mergeCards, placedCards, sameList, type CanvasCard, type CardCache, type CardSources } from "./card-nodes";
import { DrawnSet, Picker, type Area } from "./drawn-set";
import { createEdgeCache, deriveEdges, type CanvasEdge } from "./edges";
import { heldCard, layerSplit, widgetDrawsEdge, type LayerSplit } from "./low-detail-layer";
import { OutputRooms } from "./output-room";

export interface SceneSources extends CardSources {
  /** The edges clicked on the canvas, a selection the canvas keeps itself. */
  selectedEdgeIds: ReadonlySet<string>;
  /** Where the last move of the view ended, widened: the cards and edges meeting it are drawn; none draws all. */
  area: Area | null;
  /** The low-detail layer paints the resting cards and edges (zoomed out, once an area is known). */
  layered: boolean;
}

export interface SceneFrame {
  /** Every card as the widget has it: the derived cards with what the widget did to them since. */
  cards: readonly CanvasCard[];
  /** The catalog entry each workflow card was drawn with, by node id. */
  entries: ReadonlyMap<string, CatalogEntry | undefined>;
  edges: readonly CanvasEdge[];
  /** What the widget draws: the cards and edges around the view, less the edges the layer paints. */
  widgetCards: CanvasCard[];
  widgetEdges: CanvasEdge[];
  /** What the low-detail layer paints; no edges while it is not shown. */
  layerCards: CanvasCard[];
  layerEdges: readonly CanvasEdge[];
}

const NO_LAYER_EDGES: readonly CanvasEdge[] = [];

/** The same items by id in the same order, each new object the same as the one before in what `read` gives. */
function sameForSplit<T extends { id: string }>(last: readonly T[], next: readonly T[], read: (item: T) => unknown): boolean {
  if (last.length !== next.length) return false;
  for (let i = 0; i < next.length; i += 1) {
    const was = last[i]!;
    const item = next[i]!;
    if (was !== item && (was.id !== item.id || read(was) !== read(item))) return false;
  }
  return true;
}

/** One step's last result, with what it was made from: the same key (item by item) gives it again. */
class Step<R> {
  private key: readonly unknown[] | null = null;
  private result!: R;

  get(key: readonly unknown[], compute: () => R): R {
    if (this.key === null || !sameList(this.key, key)) {
      this.result = compute();
      this.key = key;
    }
    return this.result;
  }
}

export class CanvasScene {
  // Cards, derived anew when a source changes, each unchanged card kept as the same object.
  private cardCache: CardCache = EMPTY_CARD_CACHE;
  private readonly derived = new Step<CanvasCard[]>();
  private lastDerived: CanvasCard[] = [];

  // The widget's own card list. It follows the derived list (merged in the frame that brings a new
  // derivation) and in between takes the widget's changes: positions while dragged, live resizes.
  private widget: { derived: CanvasCard[]; cards: CanvasCard[] } | null = null;
  // Each card's place in the widget's list as last looked up: made again only when it misses, as
  // most derivations keep every card in its place.
  private index = new Map<string, number>();

  // The room below each card that shows an output, so that the output never reaches the card below.
  private readonly rooms = new OutputRooms();
  private readonly entries = new Step<ReadonlyMap<string, CatalogEntry | undefined>>();
  private lastEntries: ReadonlyMap<string, CatalogEntry | undefined> | undefined;
  private entriesFrom: readonly CanvasCard[] | undefined;
  private readonly edges = new Step<CanvasEdge[]>();
  private edgeList: CanvasEdge[] = [];
  private readonly edgesByNode = createEdgeCache();

  // The drawn set is chosen from the document's places, so a card dragged out of the area stays drawn.
  private readonly drawn = new DrawnSet();
  private readonly drawnCards = new Picker<CanvasCard>();
  private readonly drawnEdges = new Picker<CanvasEdge>();

  // While layered, selected and dragged cards and their edges stay the widget's. Each list keeps its
  // identity while its members do, so that a drag of the selection does not paint the layer again.
  private readonly split = new Step<LayerSplit | null>();
  private splitFrom: { cards: readonly CanvasCard[]; edges: readonly CanvasEdge[]; split: LayerSplit } | null = null;
  private readonly widgetEdges = new Picker<CanvasEdge>();
  private readonly layerCards = new Picker<CanvasCard>();
  private readonly layerEdges = new Picker<CanvasEdge>();

  /**
   * What to draw for these sources. Called during render: the same sources give the same frame
   * and change nothing, so a render React repeats or throws away leaves the scene as it was.
   */
  frame(sources: SceneSources): SceneFrame {
    const { graph, inputs, sidecar, catalog, mode, models, execution, previews, pins, openEdits } = sources;
    const { selectedNodeIds, selectedInputName, selectedOutputName, selectedEditorItemId, selectedEdgeIds, area, layered } = sources;
    const derived = this.derived.get(
      [graph, inputs, sidecar, catalog, mode, models, execution, previews, pins, openEdits, selectedNodeIds, selectedInputName, selectedOutputName, selectedEditorItemId],
      () => {
        const result = deriveCards({ ...sources, roomBelow: this.rooms.of(graph, sidecar, mode) }, this.cardCache);
        this.cardCache = result.cache;
        // A run update that changes no card (most of them) leaves the list itself as it was.
        return (this.lastDerived = keepIfSame(this.lastDerived, result.cards));
      },
    );
    if (!this.widget) this.widget = { derived, cards: derived };
    else if (this.widget.derived !== derived) this.widget = { derived, cards: mergeCards(this.widget.cards, this.widget.derived, derived) };
    const cards = this.widget.cards;

    const entries = this.entries.get([derived], () => {
      const made = cardEntries(derived, this.lastEntries, this.entriesFrom);
      this.entriesFrom = derived;
      return (this.lastEntries = made);
    });
    // Each node's last edges are in the edge cache; the graph's outputs' last edges (the list's tail) are looked up here.
    const edges = this.edges.get([graph, entries, selectedNodeIds, selectedInputName, selectedEdgeIds], () => {
      const last = this.edgeList;
      const outputs = new Map<string, CanvasEdge>();
      for (let i = last.length - 1; i >= 0 && last[i]!.data?.kind === "output"; i -= 1) outputs.set(last[i]!.id, last[i]!);
      return (this.edgeList = keepIfSame(last, deriveEdges({ graph, entries, selectedNodeIds, selectedInputName, selectedEdgeIds }, outputs, this.edgesByNode)));
    });

    const drawn = this.drawn.of(derived, edges, area);
    const widgetCards = this.drawnCards.of(cards, drawn.cards);
    const drawnEdges = this.drawnEdges.of(edges, drawn.edges);
    const split = this.split.get([layered, widgetCards, drawnEdges], () => {
      if (!layered) return null;
      // A key typed into a card changes nothing the split reads: the split of last time holds.
      const last = this.splitFrom;
      if (last && sameForSplit(last.cards, widgetCards, (card) => heldCard(card)) && sameForSplit(last.edges, drawnEdges, (edge) => `${edge.source} ${edge.target} ${widgetDrawsEdge(edge)}`)) {
        this.splitFrom = { ...last, cards: widgetCards, edges: drawnEdges };
        return last.split;
      }
      const made = layerSplit(widgetCards, drawnEdges);
      this.splitFrom = { cards: widgetCards, edges: drawnEdges, split: made };
      return made;
    });
    return {
      cards,
      entries,
      edges,
      widgetCards,
      widgetEdges: split ? this.widgetEdges.of(drawnEdges, split.widgetEdges) : drawnEdges,
      layerCards: split ? this.layerCards.of(widgetCards, split.layerCards) : widgetCards,
      layerEdges: split ? this.layerEdges.of(drawnEdges, split.layerEdges) : NO_LAYER_EDGES,
    };
  }

  /**
   * Applies the widget's own changes to its card list, each card's placement brought in line with
   * its position; they reach the document only through the workspace's commands. Answers whether
   * the list changed, so that the canvas draws it again.
   */
  changeCards(change: (cards: CanvasCard[]) => CanvasCard[]): boolean {
    if (!this.widget) return false;
    const before = this.widget.cards;
    const cards = placedCards(change(before), before);
    if (sameList(cards, before)) return false;
    this.widget = { ...this.widget, cards };
    return true;
  }

  /**
   * `changeCards` for a change of the cards of `ids` alone (each keeps its place in the list): a
   * drag's every step then costs the cards it moves, not the document's.
   */
  changeSomeCards(ids: Iterable<string>, change: (cards: CanvasCard[]) => CanvasCard[]): boolean {
    if (!this.widget) return false;
    const before = this.widget.cards;
    const places: number[] = [];
    let indexed = false;
    for (const id of new Set(ids)) {
      let at = this.index.get(id);
      if ((at === undefined || before[at]?.id !== id) && !indexed) {
        this.index = new Map(before.map((card, i) => [card.id, i]));
        indexed = true;
        at = this.index.get(id);
      }
      // A card the widget's list does not hold: the whole list is changed.
      if (at === undefined || before[at]?.id !== id) return this.changeCards(change);
      places.push(at);
    }
    places.sort((a, b) => a - b);
    const some = places.map((at) => before[at]!);
    const changed = placedCards(change(some), some);
    if (changed.length !== some.length || sameList(changed, some)) return false;
    const cards = before.slice();
    places.forEach((at, i) => (cards[at] = changed[i]!));
    this.widget = { ...this.widget, cards };
    return true;
  }
}

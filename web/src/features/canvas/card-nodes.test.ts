import { describe, expect, it } from "vitest";
import type { CatalogEntry } from "../../model/catalog";
import type { EditorSidecar } from "../../model/documents";
import { noteReplacedMembers } from "../../model/changes";
import { sidecarWithMovedCards } from "../../model/editing/layout";
import { withNode } from "../../model/editing/nodes";
import { catalogEntryFor, createSidecar } from "../../model/graph";
import { cardEntries, deriveCards, indexedEntryFor, mergeCards, type CardSources } from "./card-nodes";
import { CATALOG, NOTHING_ALONGSIDE, graphOf, node } from "../../testing/canvas-fixtures";

const sidecar: EditorSidecar = {
  ...createSidecar(),
  nodes: { b: { x: 10, y: 20 } },
  groups: { g1: { x: 0, y: 0, title: "Group", width: 400, height: 300, node_ids: ["a"] } },
  notes: { n1: { x: 5, y: 5, text: "hi", width: 200, height: 120 } },
  inputs: { second: { x: 1, y: 2 } },
};

const graph = graphOf([node("a", "text.value"), node("b", "image.generate"), node("c", "text.value"), node("d", "text.value")], {
  inputs: { first: { type: "string" }, second: { type: "asset" } },
  outputs: { out: { $ref: "nodes.a.outputs.text" }, other: { $ref: "nodes.b.outputs.image" } },
});

const base: CardSources = {
  graph,
  inputs: { second: "assets/x/photo.png" },
  sidecar,
  catalog: CATALOG,
  mode: "pro",
  ...NOTHING_ALONGSIDE,
  selectedNodeIds: ["c"],
  selectedInputName: null,
  selectedOutputName: "other",
  selectedEditorItemId: null,
};

describe("deriveCards", () => {
  it("lists groups, notes, inputs, nodes and outputs with their ids, places, stacking and names", () => {
    const { cards } = deriveCards(base);
    expect(cards.map((card) => [card.id, card.type, card.position, card.zIndex, card.ariaLabel, card.selected])).toEqual([
      ["editor-group:g1", "editor-group", { x: 0, y: 0 }, 0, "Editor group g1", false],
      ["editor-note:n1", "editor-note", { x: 5, y: 5 }, 1, "Editor note n1", false],
      ["graph-input:first", "graph-input", { x: 32, y: 64 }, 3, "Graph input first", false],
      ["graph-input:second", "graph-input", { x: 1, y: 2 }, 3, "Graph input second", false],
      ["a", "workflow", { x: 80, y: 80 }, 2, "Workflow node a", false],
      ["b", "workflow", { x: 10, y: 20 }, 2, "Workflow node b", false],
      ["c", "workflow", { x: 80 + 2 * 420, y: 80 }, 2, "Workflow node c", true],
      ["d", "workflow", { x: 80, y: 80 + 520 }, 2, "Workflow node d", false],
      ["graph-output:out", "graph-output", { x: 80 + 2 * 420, y: 80 }, 3, "Graph output out", false],
      ["graph-output:other", "graph-output", { x: 80 + 2 * 420, y: 80 + 112 }, 3, "Graph output other", true],
    ]);
    const second = cards[3]!;
    expect(second.type === "graph-input" && second.data.value).toBe("assets/x/photo.png");
    const group = cards[0]!;
    expect([group.width, group.height]).toEqual([400, 300]);
  });

  it("keeps every card whose sources did not change, and its data when only its place did", () => {
    const first = deriveCards(base);
    const edited = graph.nodes.map((each) => (each.id === "d" ? { ...each, arguments: { value: "x" } } : each));
    const second = deriveCards({ ...base, graph: { ...graph, nodes: edited } }, first.cache);
    expect(second.cards.map((card, i) => card === first.cards[i])).toEqual([true, true, true, true, true, true, true, false, true, true]);
    const moved = deriveCards({ ...base, sidecar: { ...sidecar, nodes: { ...sidecar.nodes, a: { x: 1, y: 1 } } } }, first.cache);
    const [before, after] = [first.cards[4]!, moved.cards[4]!];
    expect([before === after, before.data === after.data, after.position]).toEqual([false, true, { x: 1, y: 1 }]);
    const selected = deriveCards({ ...base, selectedNodeIds: ["a"] }, first.cache);
    expect(selected.cards.map((card, i) => card === first.cards[i])).toEqual([true, true, true, true, false, true, false, true, true, true]);
  });

  it.each([
    ["a new model list reaches only the cards that take a model", { models: { installed: ["image-a"], canInstall: true, canRace: true } }, ["p", "s"]],
    ["a run preview reaches only its node's card", { previews: new Map([["t", {}]]) }, ["t"]],
    ["a pin reaches only its node's card", { pins: new Map([["p", {}]]) }, ["p"]],
    ["an execution state reaches only its node's card", { execution: new Map([["s", { state: "running" }]]) }, ["s"]],
    ["an opened disclosure reaches only its card", { openEdits: new Set(["p"]) }, ["p"]],
  ] as const)("%s", (_case, change, changed) => {
    const withModels = { ...base, graph: graphOf([node("t", "text.value"), node("p", "image.portrait"), node("s", "text.summarize")]), sidecar: createSidecar() };
    const first = deriveCards(withModels);
    const second = deriveCards({ ...withModels, ...change } as CardSources, first.cache);
    const relaid = second.cards.filter((card) => card.type === "workflow" && card.data !== first.cards.find((each) => each.id === card.id)!.data);
    expect(relaid.map((card) => card.id)).toEqual(changed);
  });

  it("draws every card anew when the mode changes", () => {
    const first = deriveCards(base);
    const easy = deriveCards({ ...base, mode: "easy" }, first.cache);
    expect(easy.cards.filter((card, i) => card === first.cards[i]).map((card) => card.type)).toEqual([
      "editor-group",
      "editor-note",
      "graph-output",
      "graph-output",
    ]);
  });
});

describe("deriveCards from its last derivation", () => {
  const nodes = graph.nodes;
  const withNodes = (list: typeof nodes) => ({ ...base, graph: { ...graph, nodes: list } });
  const edited = (id: string) => nodes.map((each) => (each.id === id ? { ...each, arguments: { value: "edited" } } : each));
  // Each change from `base`; the ids whose cards must be new objects (the others are the same as before).
  it.each<[string, CardSources, string[]]>([
    ["one node's arguments edited", withNodes(edited("c")), ["c"]],
    ["one card moved", { ...base, sidecar: { ...sidecar, nodes: { ...sidecar.nodes, d: { x: 7, y: 7 } } } }, ["d"]],
    ["a card without a place of its own given one", { ...base, sidecar: { ...sidecar, nodes: { ...sidecar.nodes, a: { x: 80, y: 90 } } } }, ["a"]],
    ["the selection moved", { ...base, selectedNodeIds: ["d"] }, ["c", "d"]],
    ["a node deleted: those after it take their new ordinals, the outputs their new default places", withNodes(nodes.filter((each) => each.id !== "a")), ["b", "c", "d", "graph-output:out", "graph-output:other"]],
    ["a node added at the end: the outputs without a place follow the count of nodes", withNodes([...nodes, node("e", "text.value")]), ["e", "graph-output:out", "graph-output:other"]],
    ["two nodes swapped", withNodes([nodes[0]!, nodes[2]!, nodes[1]!, nodes[3]!]), ["c", "b"]],
    ["a run preview of one node", { ...base, previews: new Map([["d", {}]]) }, ["d"]],
    ["the same sources", { ...base }, []],
  ])("%s: the cards a fresh derivation gives, the unchanged ones the same objects", (_case, changed, renewed) => {
    const first = deriveCards(base);
    const next = deriveCards(changed, first.cache);
    expect(next.cards).toEqual(deriveCards(changed).cards);
    const before = new Map(first.cards.map((card) => [card.id, card]));
    expect(next.cards.filter((card) => card !== before.get(card.id)).map((card) => card.id)).toEqual(renewed);
    // Derived once more from the new cache with the same sources, nothing changes.
    expect(deriveCards(changed, next.cache).cards.every((card, i) => card === next.cards[i])).toBe(true);
  });

  it("follows a chain of commits, each from the last, as fresh derivations do", () => {
    const steps: CardSources[] = [
      withNodes(edited("b")),
      { ...withNodes(edited("b")), sidecar: { ...sidecar, nodes: { ...sidecar.nodes, c: { x: 1, y: 2 } } } },
      { ...withNodes(edited("b").slice(1)), sidecar: { ...sidecar, nodes: { ...sidecar.nodes, c: { x: 1, y: 2 } } } },
      base,
    ];
    let cache = deriveCards(base).cache;
    for (const step of steps) {
      const next = deriveCards(step, cache);
      expect(next.cards).toEqual(deriveCards(step).cards);
      cache = next.cache;
    }
  });
});

describe("deriveCards after commits that note what they replaced", () => {
  // Each step from the one before: the commits note the nodes and places they replaced, and the
  // derivation looks at those cards alone; the ids whose cards must be new objects.
  const rooms = (below: number) => (id: string) => (id === "a" ? below : undefined);
  const start: CardSources = { ...base, previews: new Map([["a", {}]]), roomBelow: rooms(300) };
  const keyed = (sources: CardSources, id: string, value: string) => ({
    ...sources,
    graph: withNode(sources.graph, { ...sources.graph.nodes.find((each) => each.id === id)!, arguments: { value } }),
  });
  const renamed = (nodes: CardSources["graph"]["nodes"], index: number, id: string) => {
    const copy = nodes.map((each, i) => (i === index ? { ...each, id } : each));
    noteReplacedMembers(copy, nodes, [String(index)]);
    return copy;
  };
  const moved = (sources: CardSources, id: string, x: number) => ({ ...sources, sidecar: sidecarWithMovedCards(sources.sidecar, [{ id, position: { x, y: 0 } }]) });
  const steps: [string, (last: CardSources, first: CardSources) => CardSources, string[]][] = [
    ["a key typed into a node's field", (last) => keyed(last, "c", "typed"), ["c"]],
    ["a card with a place moved", (last) => moved(last, "b", 64), ["b"]],
    ["a node replaced by one of another id", (last) => ({ ...last, graph: { ...last.graph, nodes: renamed(last.graph.nodes, 3, "e") } }), ["e"]],
    ["the selection moved, onto that node too", (last) => ({ ...last, selectedNodeIds: ["a", "e"] }), ["a", "c", "e"]],
    ["a card without a place moved", (last) => moved(last, "a", 32), ["a"]],
    ["the cards beside an output stood elsewhere: the card with the output alone", (last) => ({ ...last, roomBelow: rooms(200) }), ["a"]],
    ["undone back to the first places and nodes, the selection kept", (last, first) => ({ ...last, graph: first.graph, sidecar: first.sidecar }), ["a", "b", "c", "d"]],
    ["a key into a node a commit without a note replaced", (last) => keyed({ ...last, graph: { ...last.graph, nodes: [...last.graph.nodes] } }, "c", "x"), ["c"]],
  ];

  it("follows each commit as a fresh derivation does, renewing only the cards it changed", () => {
    let sources = start;
    let last = deriveCards(start);
    for (const [step, change, renewed] of steps) {
      const next = change(sources, start);
      const derived = deriveCards(next, last.cache);
      expect(derived.cards, step).toEqual(deriveCards(next).cards);
      const before = new Map(last.cards.map((card) => [card.id, card]));
      expect(derived.cards.filter((card) => card !== before.get(card.id)).map((card) => card.id), step).toEqual(renewed);
      [sources, last] = [next, derived];
    }
  });
});

describe("cardEntries", () => {
  it("answers the previous map while every workflow card keeps its entry, a new one when any changed", () => {
    const first = deriveCards(base);
    const entries = cardEntries(first.cards);
    const moved = deriveCards({ ...base, sidecar: { ...sidecar, nodes: { ...sidecar.nodes, a: { x: 1, y: 1 } } } }, first.cache);
    expect(cardEntries(moved.cards, entries)).toBe(entries);
    const uncatalogued = deriveCards({ ...base, catalog: CATALOG.filter((entry) => entry.kind !== "image.generate") }, first.cache);
    const changed = cardEntries(uncatalogued.cards, entries);
    expect([changed === entries, changed.get("b"), changed.get("a")]).toEqual([false, undefined, entries.get("a")]);
    const fewer = deriveCards({ ...base, graph: { ...graph, nodes: graph.nodes.slice(1) } }, first.cache);
    expect(cardEntries(fewer.cards, entries)).not.toBe(entries);
  });

  it("given the cards it was made from, looks only at the cards that are new objects", () => {
    const first = deriveCards(base);
    const entries = cardEntries(first.cards);
    const moved = deriveCards({ ...base, sidecar: { ...sidecar, nodes: { ...sidecar.nodes, a: { x: 1, y: 1 } } } }, first.cache);
    expect(cardEntries(moved.cards, entries, first.cards)).toBe(entries);
    const uncatalogued = deriveCards({ ...base, catalog: CATALOG.filter((entry) => entry.kind !== "image.generate") }, first.cache);
    const changed = cardEntries(uncatalogued.cards, entries, first.cards);
    expect([changed === entries, changed.get("b"), changed.get("a")]).toEqual([false, undefined, entries.get("a")]);
    const fewer = deriveCards({ ...base, graph: { ...graph, nodes: graph.nodes.slice(1) } }, first.cache);
    expect([...cardEntries(fewer.cards, entries, first.cards).keys()]).toEqual(["b", "c", "d"]);
  });
});

describe("indexedEntryFor", () => {
  const denoise = (provider?: string): CatalogEntry => ({
    kind: "image.denoise",
    title: provider ?? "built in",
    inputs: [],
    outputs: [],
    ...(provider ? { provider: { id: provider } } : {}),
  });
  const catalog = [denoise("acme.denoise"), denoise(), denoise("vorn.comfy-bridge")];
  it.each([undefined, "vorn.run", "vorn.comfy-bridge", "acme.denoise", "other"])("finds what catalogEntryFor finds for provider %s", (provider) => {
    const each = node("n", "image.denoise", {}, provider ? { provider } : {});
    expect(indexedEntryFor(each, catalog)).toBe(catalogEntryFor(each, catalog));
  });
});

describe("mergeCards", () => {
  it("keeps the widget's own state for unchanged cards and lets derived members win on changed ones", () => {
    const derived = deriveCards(base);
    const first = derived.cards;
    const widget = first.map((card) => (card.id === "a" || card.id === "b" ? { ...card, position: { x: 999, y: 999 }, measured: { width: 1, height: 2 } } : card));
    const moved = deriveCards({ ...base, sidecar: { ...sidecar, nodes: { ...sidecar.nodes, a: { x: 3, y: 4 } } } }, derived.cache).cards;
    const merged = mergeCards(widget, first, moved);
    const a = merged.find((card) => card.id === "a")!;
    const b = merged.find((card) => card.id === "b")!;
    expect([a.position, a.measured]).toEqual([{ x: 3, y: 4 }, { width: 1, height: 2 }]);
    expect(b).toBe(widget.find((card) => card.id === "b"));
    expect(mergeCards(first, first, first)).toBe(first);
  });

  it("copies the list only when a card changed, and follows cards removed and added", () => {
    const derived = deriveCards(base);
    const first = derived.cards;
    const widget = first.map((card) => ({ ...card, measured: { width: 5, height: 5 } }));
    // Selection alone: the two cards derived anew are merged, every other is the widget's own object.
    const selected = deriveCards({ ...base, selectedNodeIds: ["b"] }, derived.cache).cards;
    const merged = mergeCards(widget, first, selected);
    expect(merged.filter((card, i) => card !== widget[i]).map((card) => [card.id, card.selected, card.measured])).toEqual([
      ["b", true, { width: 5, height: 5 }],
      ["c", false, { width: 5, height: 5 }],
    ]);
    expect(widget.find((card) => card.id === "b")!.selected).toBe(false);
    // A card removed: the lists no longer line up, and the others keep their widget state.
    const fewer = deriveCards({ ...base, graph: { ...base.graph, nodes: base.graph.nodes.filter((each) => each.id !== "a") } }, derived.cache).cards;
    const afterRemoval = mergeCards(widget, first, fewer);
    expect(afterRemoval.map((card) => card.id)).toEqual(fewer.map((card) => card.id));
    expect(afterRemoval.find((card) => card.id === "graph-input:first")).toBe(widget.find((card) => card.id === "graph-input:first"));
  });

  it("takes a workflow card afresh when its catalog entry changed", () => {
    const without = deriveCards({ ...base, catalog: [] }).cards;
    const widget = without.map((card) => ({ ...card, measured: { width: 1, height: 1 } }));
    const withEntries = deriveCards(base).cards;
    const merged = mergeCards(widget, without, withEntries);
    expect(merged.find((card) => card.id === "a")!.measured).toBeUndefined();
    expect(merged.find((card) => card.id === "graph-input:first")!.measured).toEqual({ width: 1, height: 1 });
  });
});

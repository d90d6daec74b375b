import { describe, expect, it } from "vitest";
import { createSidecar } from "../../model/graph";
import { CARD, workflowCardLayout } from "./card-layout";
import type { CanvasCard } from "./card-nodes";
import { CanvasScene, type SceneSources } from "./scene";
import { CATALOG, NOTHING_ALONGSIDE, graphOf, node } from "../../testing/canvas-fixtures";

// Three cards in a row, 420 apart: a feeds b, and c stands far to the right.
const graph = graphOf([node("a", "text.value"), node("b", "image.generate", { prompt: { $ref: "nodes.a.outputs.text" } }), node("c", "text.value")]);
const sidecar = { ...createSidecar(), nodes: { a: { x: 0, y: 0 }, b: { x: 420, y: 0 }, c: { x: 5000, y: 0 } } };

const sources: SceneSources = {
  graph,
  inputs: {},
  sidecar,
  catalog: CATALOG,
  mode: "pro",
  ...NOTHING_ALONGSIDE,
  selectedNodeIds: [],
  selectedInputName: null,
  selectedOutputName: null,
  selectedEditorItemId: null,
  selectedEdgeIds: new Set(),
  area: null,
  layered: false,
};

const ids = (list: readonly { id: string }[]) => list.map((each) => each.id);
const byId = (cards: readonly CanvasCard[], id: string) => cards.find((card) => card.id === id)!;
const dragTo = (id: string, x: number, y: number) => (cards: CanvasCard[]) =>
  cards.map((card) => (card.id === id ? ({ ...card, position: { x, y }, dragging: true } as CanvasCard) : card));

describe("CanvasScene", () => {
  it("gives the very same frame members for the same sources, and for sources that are equal member by member", () => {
    const scene = new CanvasScene();
    const first = scene.frame(sources);
    expect(ids(first.cards)).toEqual(["a", "b", "c"]);
    expect(ids(first.edges)).toEqual(["a:text:b:prompt"]);
    const again = scene.frame({ ...sources });
    for (const key of Object.keys(first) as (keyof typeof first)[]) expect(again[key]).toBe(first[key]);
  });

  it("derives anew only the cards a commit changed, and keeps the edges of a move", () => {
    const scene = new CanvasScene();
    const first = scene.frame(sources);
    const moved = scene.frame({ ...sources, sidecar: { ...sidecar, nodes: { ...sidecar.nodes, a: { x: 16, y: 32 } } } });
    expect(moved.cards.map((card, i) => card === first.cards[i])).toEqual([false, true, true]);
    expect(byId(moved.cards, "a").position).toEqual({ x: 16, y: 32 });
    expect(moved.edges).toBe(first.edges);
    expect(moved.entries).toBe(first.entries);
  });

  it("keeps the widget's drag in its own list until a derivation changes that card, the derived members winning", () => {
    const scene = new CanvasScene();
    scene.frame(sources);
    expect(scene.changeCards(dragTo("a", 100, 50))).toBe(true);
    const dragging = scene.frame(sources);
    expect(byId(dragging.cards, "a")).toMatchObject({ position: { x: 100, y: 50 }, dragging: true, style: { left: 100, top: 50 } });
    // A selection of another card leaves the dragged one as the widget has it.
    const selected = scene.frame({ ...sources, selectedNodeIds: ["b"] });
    expect(byId(selected.cards, "a")).toBe(byId(dragging.cards, "a"));
    expect(byId(selected.cards, "b").selected).toBe(true);
    // The drag's end committed: the derived position wins, what the widget added survives.
    const committed = scene.frame({ ...sources, selectedNodeIds: ["b"], sidecar: { ...sidecar, nodes: { ...sidecar.nodes, a: { x: 96, y: 48 } } } });
    expect(byId(committed.cards, "a")).toMatchObject({ position: { x: 96, y: 48 }, dragging: true, style: { left: 96, top: 48 } });
  });

  it("tells whether the widget's changes changed its list", () => {
    const scene = new CanvasScene();
    expect(scene.changeCards(dragTo("a", 1, 1))).toBe(false);
    const first = scene.frame(sources);
    expect(scene.changeCards((cards) => [...cards])).toBe(false);
    expect(scene.frame(sources).cards).toBe(first.cards);
  });

  it.each([
    ["one card dragged", ["a"], dragTo("a", 100, 50)],
    ["two cards dragged, named out of order", ["c", "a"], (cards: CanvasCard[]) => dragTo("c", 7, 7)(dragTo("a", 1, 1)(cards))],
    ["a card named twice", ["b", "b"], dragTo("b", 3, 4)],
    ["a card not in the document", ["z"], (cards: CanvasCard[]) => cards],
  ] as const)("changes the named cards alone as a change of the whole list does: %s", (_case, named, change) => {
    const [whole, some] = [new CanvasScene(), new CanvasScene()];
    const [wholeBefore, someBefore] = [whole.frame(sources).cards, some.frame(sources).cards];
    const changedWhole = whole.changeCards(change);
    expect(some.changeSomeCards(named, change)).toBe(changedWhole);
    const [a, b] = [whole.frame(sources).cards, some.frame(sources).cards];
    expect(b).toEqual(a);
    // The cards left alone are the very objects they were.
    expect(b.map((card, i) => card === someBefore[i])).toEqual(a.map((card, i) => card === wholeBefore[i]));
  });

  it("draws the cards around the view and the whole of every edge that crosses it", () => {
    const scene = new CanvasScene();
    const near = scene.frame({ ...sources, area: { left: -100, top: -100, right: 400, bottom: 400 } });
    expect([ids(near.widgetCards), ids(near.widgetEdges)]).toEqual([["a", "b"], ["a:text:b:prompt"]]);
    const far = scene.frame({ ...sources, area: { left: 4900, top: -100, right: 5400, bottom: 400 } });
    expect([ids(far.widgetCards), ids(far.widgetEdges)]).toEqual([["c"], []]);
    // A card dragged out of the area stays drawn: the set follows the document's places.
    scene.changeCards(dragTo("c", 0, 900));
    expect(ids(scene.frame({ ...sources, area: { left: 4900, top: -100, right: 5400, bottom: 400 } }).widgetCards)).toEqual(["c"]);
  });

  it("while layered, leaves the resting cards and edges to the layer and keeps the selection's with the widget", () => {
    const scene = new CanvasScene();
    const flat = scene.frame(sources);
    expect([ids(flat.layerCards), flat.layerEdges]).toEqual([["a", "b", "c"], []]);
    const layered = scene.frame({ ...sources, layered: true, area: { left: -100, top: -100, right: 6000, bottom: 400 } });
    expect([ids(layered.layerCards), ids(layered.layerEdges), ids(layered.widgetEdges)]).toEqual([["a", "b", "c"], ["a:text:b:prompt"], []]);
    const selected = scene.frame({ ...sources, selectedNodeIds: ["a"], layered: true, area: { left: -100, top: -100, right: 6000, bottom: 400 } });
    expect([ids(selected.layerCards), ids(selected.layerEdges), ids(selected.widgetEdges)]).toEqual([["b", "c"], [], ["a:text:b:prompt"]]);
    // Dragging the selected card paints nothing new: the layer's lists stay the same objects.
    scene.changeCards(dragTo("a", 30, 30));
    const dragged = scene.frame({ ...sources, selectedNodeIds: ["a"], layered: true, area: { left: -100, top: -100, right: 6000, bottom: 400 } });
    expect(dragged.layerCards).toBe(selected.layerCards);
    expect(dragged.layerEdges).toBe(selected.layerEdges);
    expect(byId(dragged.widgetCards, "a").position).toEqual({ x: 30, y: 30 });
  });

  it("while layered, splits each frame as a fresh scene does, through edits, selections and drags", () => {
    const area = { left: -100, top: -100, right: 6000, bottom: 400 };
    const layered = { ...sources, layered: true, area };
    const edited = (value: string) => ({ ...graph, nodes: graph.nodes.map((each) => (each.id === "b" ? { ...each, arguments: { ...each.arguments, steps: value } } : each)) });
    const steps: SceneSources[] = [
      layered,
      { ...layered, graph: edited("1") },
      { ...layered, graph: edited("2"), selectedNodeIds: ["b"] },
      { ...layered, graph: edited("3"), selectedNodeIds: ["b"] },
      { ...layered, graph: edited("3"), selectedNodeIds: [] },
      { ...layered, graph: edited("3"), selectedEdgeIds: new Set(["a:text:b:prompt"]) },
      { ...layered, graph: edited("4") },
    ];
    const split = (frame: ReturnType<CanvasScene["frame"]>) => [frame.widgetCards, frame.widgetEdges, frame.layerCards, frame.layerEdges].map(ids);
    const scene = new CanvasScene();
    for (const step of steps) expect(split(scene.frame(step))).toEqual(split(new CanvasScene().frame(step)));
    // A card without edges dragged: the widget holds it while it is dragged.
    const [last, fresh] = [steps[steps.length - 1]!, new CanvasScene()];
    fresh.frame(last);
    for (const each of [scene, fresh]) each.changeCards(dragTo("c", 4000, 0));
    expect(split(scene.frame(last))).toEqual(split(fresh.frame(last)));
    expect(ids(scene.frame(last).layerCards)).not.toContain("c");
  });

  it("lets a card's output reach no lower than the card below it, follows that card's moves, and keeps the card over a selection", () => {
    const scene = new CanvasScene();
    const withOutput = { ...sources, previews: new Map([["a", {}]]), sidecar: { ...sidecar, nodes: { ...sidecar.nodes, b: { x: 0, y: 400 } } } };
    const first = byId(scene.frame(withOutput).cards, "a");
    expect(first.height! + CARD.outputClearance).toBe(400);
    const selected = byId(scene.frame({ ...withOutput, selectedNodeIds: ["c"] }).cards, "a");
    expect(selected.data).toBe(first.data);
    // An edit of another card leaves the card with the output as it was.
    const edited = { ...graph, nodes: graph.nodes.map((each) => (each.id === "c" ? { ...each, arguments: { value: "typed" } } : each)) };
    expect(byId(scene.frame({ ...withOutput, graph: edited, selectedNodeIds: ["c"] }).cards, "a")).toBe(selected);
    const lower = byId(scene.frame({ ...withOutput, sidecar: { ...withOutput.sidecar, nodes: { ...withOutput.sidecar.nodes, b: { x: 0, y: 900 } } } }).cards, "a");
    expect(lower.height).toBe(workflowCardLayout(graph.nodes[0]!, CATALOG.find((entry) => entry.kind === "text.value"), "pro", { execution: false, output: true, editOpen: false }).height);
  });
});

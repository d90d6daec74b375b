import { Position, type NodeHandle } from "@xyflow/react";
import { describe, expect, it } from "vitest";
import { arrowHead, edgeEnds, edgeStroke, layerCardAt, layerEdgeAt, layerSplit, layerSurface, widgetDrawsEdge, wrapTitle, type EdgeEnds, type LayerCard } from "./low-detail-layer";

const handle = (id: string, type: "source" | "target", position: Position, x: number, y: number): NodeHandle => ({ id, type, position, x, y, width: 10, height: 10 });

const cards = new Map<string, LayerCard>([
  ["a", { id: "a", position: { x: 100, y: 50 }, width: 200, height: 120, handles: [handle("text", "source", Position.Right, 195, 40), handle("order-out", "source", Position.Bottom, 95, 115)] }],
  ["b", { id: "b", position: { x: 500, y: 300 }, width: 200, height: 120, handles: [handle("prompt", "target", Position.Left, -5, 60), handle("order-in", "target", Position.Top, 95, -5)] }],
  ["bare", { id: "bare", position: { x: 0, y: 0 }, width: 80, height: 40 }],
]);

describe("edgeEnds", () => {
  it.each<[string, { source: string; target: string; sourceHandle?: string | null; targetHandle?: string | null }, EdgeEnds | null]>([
    [
      "a named data handle on each side: the middles of their outer sides",
      { source: "a", target: "b", sourceHandle: "text", targetHandle: "prompt" },
      { source: { x: 305, y: 95 }, sourcePosition: Position.Right, target: { x: 495, y: 365 }, targetPosition: Position.Left },
    ],
    [
      "ordering handles leave from the bottom and enter at the top",
      { source: "a", target: "b", sourceHandle: "order-out", targetHandle: "order-in" },
      { source: { x: 200, y: 175 }, sourcePosition: Position.Bottom, target: { x: 600, y: 295 }, targetPosition: Position.Top },
    ],
    [
      "no handle named: the first of each type",
      { source: "a", target: "b" },
      { source: { x: 305, y: 95 }, sourcePosition: Position.Right, target: { x: 495, y: 365 }, targetPosition: Position.Left },
    ],
    [
      "a card without handles: the middle of its bottom and of the other's top, as the widget falls back",
      { source: "bare", target: "bare" },
      { source: { x: 40, y: 40 }, sourcePosition: Position.Bottom, target: { x: 40, y: 0 }, targetPosition: Position.Top },
    ],
    ["a handle named that the card lacks: not drawn", { source: "a", target: "b", sourceHandle: "image", targetHandle: "prompt" }, null],
    ["a card missing: not drawn", { source: "gone", target: "b" }, null],
  ])("%s", (_name, edge, expected) => {
    expect(edgeEnds({ id: "e", ...edge }, cards)).toEqual(expected);
  });
});

describe("arrowHead", () => {
  const stroke = { colour: "#fff", width: 2, dash: [], marker: 10 };
  // One unit of the marker's 20-unit box is 10 x 2 / 20 = 1: five back, four to each side.
  it.each<[Position, [number, number][]]>([
    [Position.Left, [[100, 100], [95, 104], [95, 96]]],
    [Position.Top, [[100, 100], [96, 95], [104, 95]]],
    [Position.Right, [[100, 100], [105, 96], [105, 104]]],
    [Position.Bottom, [[100, 100], [104, 105], [96, 105]]],
  ])("into a handle on the %s side it points into the card", (targetPosition, corners) => {
    const ends = { source: { x: 0, y: 0 }, sourcePosition: Position.Right, target: { x: 100, y: 100 }, targetPosition };
    const points = arrowHead(ends, stroke).map(({ x, y }) => [Math.round(x * 1000) / 1000 + 0, Math.round(y * 1000) / 1000 + 0]);
    expect(points).toEqual(corners);
  });
});

describe("edge styles", () => {
  it.each([
    ["a resting data edge: its marker's colour and size", { className: "edge-t-text", markerEnd: { color: "#4f8ea3", width: 14 } }, { colour: "#4f8ea3", width: 1.6, dash: [], marker: 14 }],
    ["an ordering edge is dashed", { className: "ordering-edge", markerEnd: { color: "#e5b054", width: 13 } }, { colour: "#e5b054", width: 1.6, dash: [7, 5], marker: 13 }],
    ["no marker: the base colour at the widget's default size", {}, { colour: "#46525f", width: 1.6, dash: [], marker: 12.5 }],
  ])("%s", (_name, edge, expected) => {
    expect(edgeStroke({ id: "e", source: "a", target: "b", ...edge }, "#46525f")).toEqual(expected);
  });

  it.each([
    ["resting", { className: "edge-t-text" }, false],
    ["lit by a selected card", { className: "edge-t-text edge-active" }, true],
    ["clicked", { className: "ordering-edge", selected: true }, true],
    ["a class that merely contains the word", { className: "edge-activeish" }, false],
  ])("the widget keeps an edge that is %s: %s", (_name, edge, expected) => {
    expect(widgetDrawsEdge({ id: "e", source: "a", target: "b", ...edge })).toBe(expected);
  });
});

describe("layerSplit", () => {
  const at = { position: { x: 0, y: 0 } };
  const edges = [
    { id: "ab", source: "a", target: "b" },
    { id: "bc", source: "b", target: "c" },
    { id: "cd-lit", source: "c", target: "d", className: "edge-t-text edge-active" },
  ];
  it.each<[string, { id: string; selected?: boolean; dragging?: boolean }[], string[], string[]]>([
    ["nothing held: every card and the resting edges on the layer", [{ id: "a" }, { id: "b" }, { id: "c" }, { id: "d" }], ["a", "b", "c", "d"], ["ab", "bc"]],
    ["a selected card and its edges stay the widget's", [{ id: "a" }, { id: "b", selected: true }, { id: "c" }, { id: "d" }], ["a", "c", "d"], []],
    ["a card dragged unselected as well", [{ id: "a", dragging: true }, { id: "b" }, { id: "c" }, { id: "d" }], ["b", "c", "d"], ["bc"]],
  ])("%s", (_name, cards, layerCards, layerEdges) => {
    const split = layerSplit(cards.map((card) => ({ ...at, ...card })), edges);
    expect([...split.layerCards]).toEqual(layerCards);
    expect([...split.layerEdges]).toEqual(layerEdges);
    expect([...split.widgetEdges].sort()).toEqual(edges.map((edge) => edge.id).filter((id) => !layerEdges.includes(id)));
  });
});

describe("layerEdgeAt", () => {
  const edges = [
    { id: "data", source: "a", target: "b", sourceHandle: "text", targetHandle: "prompt" },
    { id: "lit", source: "a", target: "b", sourceHandle: "text", targetHandle: "prompt", className: "edge-active" },
    { id: "order", source: "a", target: "b", sourceHandle: "order-out", targetHandle: "order-in", type: "smoothstep" },
    { id: "broken", source: "a", target: "gone" },
  ];
  const list = [...cards.values()];

  it("tests the layer's edges only, in their widget shapes, and answers the last one hit", () => {
    const tested: string[] = [];
    expect(layerEdgeAt(edges, list, (path) => (tested.push(path), true))).toBe("order");
    expect(tested).toHaveLength(2);
    expect(tested[0]).toMatch(/^M305,95 C/);
    expect(tested[1]).toMatch(/^M200 175/);
  });

  it("answers none when no stroke covers the point", () => {
    expect(layerEdgeAt(edges, list, () => false)).toBeUndefined();
  });
});

describe("layerCardAt", () => {
  const box = (id: string, type: string, x: number, y: number, hidden = false) => ({ id, type, hidden, position: { x, y }, width: 100, height: 50 });
  const painted = [
    box("under", "workflow", 0, 0),
    box("over", "workflow", 50, 0),
    box("input", "graph-input", 60, 20),
    box("later", "workflow", 70, 30),
    box("frame", "group", 0, 0),
    box("hidden", "workflow", 200, 0, true),
  ];
  it.each<[string, { x: number; y: number }, string | undefined]>([
    ["a card alone at the point", { x: 10, y: 10 }, "under"],
    ["of two workflow cards, the later one (painted over the other)", { x: 55, y: 10 }, "over"],
    ["an input card over the workflow cards, even one later in the list", { x: 80, y: 40 }, "input"],
    ["a corner is within the card", { x: 0, y: 50 }, "under"],
    ["only the layer's kinds: no frame", { x: 5, y: 60 }, undefined],
    ["no hidden card", { x: 250, y: 10 }, undefined],
    ["nothing past every card", { x: 500, y: 500 }, undefined],
  ])("%s", (_case, point, id) => {
    expect(layerCardAt(painted, point)).toBe(id);
  });
});

describe("wrapTitle", () => {
  // Ten units a character.
  const measure = (text: string) => text.length * 10;
  it.each<[string, string, number, number, string[]]>([
    ["fits on one line", "Join text", 100, 3, ["Join text"]],
    ["breaks at spaces", "Generate image now", 100, 3, ["Generate", "image now"]],
    ["a word wider than the box breaks anywhere", "Supercalifragilistic", 80, 4, ["Supercal", "ifragili", "stic"]],
    ["at most the lines given", "one two three four five", 50, 2, ["one", "two"]],
    ["runs of spaces count as one", "  a   b  ", 100, 3, ["a b"]],
    ["an empty title has no lines", "", 100, 3, []],
  ])("%s", (_name, text, width, lines, expected) => {
    expect(wrapTitle(text, width, lines, measure)).toEqual(expected);
  });
});

describe("layerSurface", () => {
  const area = { left: -1000, top: -500, right: 3000, bottom: 1500 };
  it.each([
    ["as sharp as the view at its zoom", 0.25, 1, { width: 1000, height: 500, scale: 0.25 }],
    ["twice as many pixels on a screen of two", 0.25, 2, { width: 2000, height: 1000, scale: 0.5 }],
    // 4000 x 2000 units at 2 pixels would pass 8,294,400 pixels: the scale is cut to fit them.
    ["cut to the pixel limit", 2, 1, { width: 4073, height: 2037, scale: Math.sqrt(8294400 / 8000000) }],
  ])("%s", (_name, zoom, ratio, expected) => {
    const surface = layerSurface(area, zoom, ratio);
    expect(surface.width).toBe(expected.width);
    expect(surface.height).toBe(expected.height);
    expect(surface.scale).toBeCloseTo(expected.scale, 9);
    expect(surface.width * surface.height).toBeLessThanOrEqual(8294400 + surface.width + surface.height + 1);
  });

  it("a long, narrow area is cut to the side limit", () => {
    expect(layerSurface({ left: 0, top: 0, right: 40000, bottom: 100 }, 0.5, 1)).toEqual({ width: 8192, height: 21, scale: 8192 / 40000 });
  });
});

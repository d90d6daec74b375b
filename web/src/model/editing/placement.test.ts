import { describe, expect, it } from "vitest";
import { createGraph, createSidecar } from "../graph";
import { firstFreePlace, overlapping, withCardsPlaced } from "./placement";

describe("firstFreePlace", () => {
  const size = { width: 264, height: 222 };
  // The card a use of an output made, and the next node's card, one column on.
  const source = { x: 80, y: 80, width: 328, height: 480 };
  const next = { x: 500, y: 80, width: 328, height: 400 };
  it.each([
    ["an empty canvas", [], { x: 460, y: 140 }],
    ["a card beside the place", [source], { x: 460, y: 140 }],
    ["a card under the place: below it", [source, next], { x: 460, y: 496 }],
    ["a card touching the place leaves it free", [{ x: 724, y: 140, width: 100, height: 100 }], { x: 460, y: 140 }],
    ["two cards in a column: below both", [next, { x: 500, y: 500, width: 328, height: 300 }], { x: 460, y: 816 }],
    ["a gap between two cards too small for the card: below the second", [next, { x: 500, y: 600, width: 328, height: 300 }], { x: 460, y: 916 }],
    ["a gap large enough: in it", [next, { x: 500, y: 800, width: 328, height: 300 }], { x: 460, y: 496 }],
  ] as const)("%s", (_case, cards, place) => {
    expect(firstFreePlace({ x: 460, y: 140 }, size, cards)).toEqual(place);
  });
});

describe("withCardsPlaced", () => {
  const node = (id: string) => ({ id, kind: "text.value", arguments: {} });
  const graph = {
    ...createGraph(),
    inputs: { name: { type: "string" as const } },
    nodes: [node("greeting"), node("kept")],
    outputs: { greeting: { $ref: "nodes.greeting.outputs.text" } },
  };
  // The cards as the canvas draws them: the input card at its default place lies over the
  // first node's header.
  const boxes = [
    { id: "graph-input:name", x: 32, y: 64, width: 264, height: 130 },
    { id: "greeting", x: 80, y: 80, width: 340, height: 300 },
    { id: "kept", x: 80, y: 500, width: 340, height: 300 },
    { id: "graph-output:greeting", x: 920, y: 80, width: 240, height: 90 },
  ];

  it("gives each card without a place the first one from its own that covers no card", () => {
    const sidecar = { ...createSidecar(), nodes: { kept: { x: 80, y: 500, collapsed: true } } };
    const placed = withCardsPlaced({ graph, inputs: {}, sidecar }, boxes);
    expect([placed.inputs, placed.nodes, placed.outputs]).toEqual([
      { name: { x: 32, y: 64 } },
      // Below the input, and then below the card that has its place.
      { kept: { x: 80, y: 500, collapsed: true }, greeting: { x: 80, y: 816 } },
      { greeting: { x: 920, y: 80 } },
    ]);
    const drawn = boxes.map((box) => ({ ...box, ...(box.id === "greeting" ? placed.nodes.greeting : {}) }));
    expect(drawn.some((a, i) => drawn.some((b, j) => i !== j && overlapping(a, b)))).toBe(false);
  });

  it("leaves a sidecar whose cards all have places, or a document without a canvas, as it was", () => {
    const complete = {
      ...createSidecar(),
      nodes: { greeting: { x: 400, y: 80 }, kept: { x: 80, y: 500 } },
      inputs: { name: { x: 32, y: 64 } },
      outputs: { greeting: { x: 900, y: 80 } },
    };
    expect(withCardsPlaced({ graph, inputs: {}, sidecar: complete }, boxes)).toBe(complete);
    const bare = createSidecar();
    expect(withCardsPlaced({ graph, inputs: {}, sidecar: bare }, [])).toBe(bare);
  });
});

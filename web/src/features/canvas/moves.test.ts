import { describe, expect, it } from "vitest";
import type { CanvasCard } from "./card-nodes";
import { carriedChanges, carriedPlaces, frameCarry, snapToGrid } from "./moves";

describe("snapToGrid", () => {
  it.each([
    [{ x: 7.9, y: 8 }, { x: 0, y: 16 }],
    [{ x: 24.1, y: -7.9 }, { x: 32, y: -0 }],
    [{ x: 160, y: 48 }, { x: 160, y: 48 }],
    [{ x: -25, y: 1000.2 }, { x: -32, y: 1008 }],
  ])("%j → %j", (position, snapped) => {
    expect(snapToGrid(position)).toEqual(snapped);
  });
});

describe("a dragged group frame carries its members", () => {
  const group = (name: string, x: number, y: number, nodeIds: string[]) =>
    ({ id: `editor-group:${name}`, type: "editor-group", position: { x, y }, data: { name, state: { x, y, width: 400, height: 300, title: name, node_ids: nodeIds } } }) as unknown as CanvasCard;
  const card = (id: string, x: number, y: number, type = "workflow") => ({ id, type, position: { x, y }, data: {} }) as unknown as CanvasCard;
  const note = { id: "editor-note:n", type: "editor-note", position: { x: 0, y: 0 }, data: { name: "n", state: {} } } as unknown as CanvasCard;
  const cards = [group("g", 10, 20, ["a", "b", "gone"]), group("h", 500, 20, ["b", "c"]), note, card("a", 40, 80), card("b", 200, 90), card("c", 600, 80), card("d", 40, 700)];

  it.each<[string, CanvasCard[], Record<string, [number, number]>, { id: string; position: { x: number; y: number } }[]]>([
    ["its members by the frame's own move, a member gone from the document skipped", [cards[0]!], { "editor-group:g": [42, 4] }, [
      { id: "a", position: { x: 72, y: 64 } },
      { id: "b", position: { x: 232, y: 74 } },
    ]],
    ["a member of two dragged frames with the first", [cards[0]!, cards[1]!], { "editor-group:g": [10, 36], "editor-group:h": [516, 20] }, [
      { id: "a", position: { x: 40, y: 96 } },
      { id: "b", position: { x: 200, y: 106 } },
      { id: "c", position: { x: 616, y: 80 } },
    ]],
    ["not a member dragged itself", [cards[0]!, cards[4]!], { "editor-group:g": [26, 20] }, [{ id: "a", position: { x: 56, y: 80 } }]],
  ])("%s", (_name, dragged, framesAt, expected) => {
    const carry = frameCarry(dragged, cards)!;
    const at = new Map(Object.entries(framesAt).map(([id, [x, y]]) => [id, { x, y }]));
    expect(carriedPlaces(carry, at)).toEqual(expected);
  });

  it("carries nothing for a note, a card or an empty frame", () => {
    expect(frameCarry([note, cards[3]!], cards)).toBeNull();
    expect(frameCarry([group("e", 0, 0, [])], cards)).toBeNull();
    expect(frameCarry([group("e", 0, 0, ["gone"])], cards)).toBeNull();
  });

  it("follows the frame's position changes, dragging or let go as the frame is", () => {
    const carry = frameCarry([cards[1]!], cards)!;
    expect(carriedChanges(carry, [{ type: "position", id: "editor-group:h", position: { x: 532, y: 52 }, dragging: true }, { type: "select", id: "c", selected: true }])).toEqual([
      { type: "position", id: "b", position: { x: 232, y: 122 }, dragging: true },
      { type: "position", id: "c", position: { x: 632, y: 112 }, dragging: true },
    ]);
    expect(carriedChanges(carry, [{ type: "position", id: "editor-group:h", position: { x: 500, y: 20 }, dragging: false }])).toEqual([
      { type: "position", id: "b", position: { x: 200, y: 90 }, dragging: false },
      { type: "position", id: "c", position: { x: 600, y: 80 }, dragging: false },
    ]);
    expect(carriedChanges(carry, [{ type: "position", id: "a", position: { x: 1, y: 1 }, dragging: true }])).toEqual([]);
  });
});

import { describe, expect, it } from "vitest";
import { firstFreePlace } from "./placement";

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

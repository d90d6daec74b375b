import { describe, expect, it } from "vitest";
import { drawnArea, drawnIds, pickDrawn, type Area } from "./drawn-set";

describe("drawnArea", () => {
  it.each([
    ["zoom 1 at the origin, half a view each side", { x: 0, y: 0, zoom: 1 }, 0.5, { left: -500, top: -300, right: 1500, bottom: 900 }],
    ["panned: the view starts at minus the offset", { x: -200, y: 100, zoom: 1 }, 0, { left: 200, top: -100, right: 1200, bottom: 500 }],
    ["zoomed out, the canvas units of the view grow", { x: 40, y: 20, zoom: 0.25 }, 0.5, { left: -2160, top: -1280, right: 5840, bottom: 3520 }],
    ["zoomed in", { x: 0, y: 0, zoom: 2 }, 1, { left: -500, top: -300, right: 1000, bottom: 600 }],
  ] as const)("%s", (_case, viewport, margin, area) => {
    expect(drawnArea(viewport, 1000, 600, margin)).toEqual(area);
  });
});

// Cards of 100 x 50 in a row at x = 0, 1000, 2000, ...
const card = (id: string, x: number, y = 0) => ({ id, position: { x, y }, width: 100, height: 50 });
const row = [card("a", 0), card("b", 1000), card("c", 2000), card("d", 3000)];
const link = (source: string, target: string) => ({ id: `${source}-${target}`, source, target });
const around = (left: number, right: number, top = -10, bottom = 60): Area => ({ left, top, right, bottom });

describe("drawnIds", () => {
  it.each([
    ["everything without an area", row, [link("a", "d")], null, ["a", "b", "c", "d"], ["a-d"]],
    ["the cards meeting the area, touching edges included", row, [], around(100, 1000), ["a", "b"], []],
    ["a card wholly outside is left out", row, [], around(101, 999), [], []],
    ["an edge between drawn cards", row, [link("a", "b")], around(0, 1050), ["a", "b"], ["a-b"]],
    ["an edge crossing the area brings both of its cards", row, [link("a", "d")], around(1500, 1600), ["a", "d"], ["a-d"]],
    ["an edge wholly beside the area is left out", row, [link("c", "d")], around(0, 1050), ["a", "b"], []],
    ["an edge off the area's rows is left out", [card("a", 0, 0), card("b", 1000, 0)], [link("a", "b")], around(0, 1000, 500, 600), [], []],
    ["an edge to a card that is not there is left out", row, [link("a", "z")], around(0, 50), ["a"], []],
  ] as const)("%s", (_case, cards, edges, area, expectedCards, expectedEdges) => {
    const ids = drawnIds(cards, edges, area);
    expect([...ids.cards].sort()).toEqual(expectedCards);
    expect([...ids.edges].sort()).toEqual(expectedEdges);
  });
});

describe("pickDrawn", () => {
  it("keeps the list's order", () => {
    expect(pickDrawn(row, new Set(["d", "a"])).map((each) => each.id)).toEqual(["a", "d"]);
  });

  it("answers the previous list itself when the same items are picked", () => {
    const previous = pickDrawn(row, new Set(["a", "b"]));
    expect(pickDrawn(row, new Set(["b", "a"]), previous)).toBe(previous);
    expect(pickDrawn([{ ...row[0]! }, row[1]!], new Set(["a", "b"]), previous)).not.toBe(previous);
  });
});

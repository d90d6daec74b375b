import { describe, expect, it } from "vitest";
import { DrawnSet, Picker, drawnArea, drawnIds, pickDrawn, type Area } from "./drawn-set";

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

describe("DrawnSet", () => {
  const area = around(-10, 1100);
  const edges = [link("a", "b"), link("c", "d"), link("b", "d")];
  const moved = (id: string, x: number, y = 0) => row.map((each) => (each.id === id ? card(id, x, y) : each));
  // Each commit from `row` and `edges` in `area`; whether the sets must stay the very same objects.
  it.each([
    ["a card moved within the area", moved("a", 40), edges, true],
    ["a card moved out of the area, its edge still crossing it", moved("a", -5000), edges, true],
    ["a card moved out, taking its last edge out with it", moved("b", 9000), edges, false],
    ["a card moved into the area", moved("c", 500), edges, false],
    ["an edge's card moved so that the edge crosses the area", moved("c", 2000, 9000), [link("c", "a"), ...edges.slice(1)], false],
    ["a card resized, meeting nothing new", row.map((each) => (each.id === "c" ? { ...each, width: 2000 } : each)), edges, true],
    ["a card resized to meet the area", row.map((each) => (each.id === "c" ? { ...card("c", -3000), width: 3500 } : each)), edges, false],
    ["an edge added", row, [...edges, link("a", "c")], false],
    ["an edge taken away", row, edges.slice(1), false],
    ["the same cards and edges as new objects", row.map((each) => ({ ...each })), edges.map((each) => ({ ...each })), true],
    ["a card taken away", row.slice(0, 3), edges, false],
  ] as const)("%s: the sets a fresh working-out gives", (_case, cards, nextEdges, same) => {
    const drawn = new DrawnSet();
    const first = drawn.of(row, edges, area);
    const next = drawn.of(cards, nextEdges, area);
    const fresh = drawnIds(cards, nextEdges, area);
    expect([[...next.cards].sort(), [...next.edges].sort()]).toEqual([[...fresh.cards].sort(), [...fresh.edges].sort()]);
    expect(next === first).toBe(same);
    expect(drawn.of(cards, nextEdges, area)).toBe(next);
  });

  it("follows a chain of moves and a new area as fresh workings-out do", () => {
    const drawn = new DrawnSet();
    const steps: [ReturnType<typeof card>[], Area][] = [
      [moved("a", 40), area],
      [moved("a", 5000), area],
      [moved("a", 5000).map((each) => (each.id === "d" ? card("d", 0, 0) : each)), area],
      [moved("a", 5000).map((each) => (each.id === "d" ? card("d", 0, 0) : each)), around(2900, 3200)],
      [row, around(2900, 3200)],
    ];
    drawn.of(row, edges, area);
    for (const [cards, at] of steps) {
      const next = drawn.of(cards, edges, at);
      const fresh = drawnIds(cards, edges, at);
      expect([[...next.cards].sort(), [...next.edges].sort()]).toEqual([[...fresh.cards].sort(), [...fresh.edges].sort()]);
    }
  });
});

describe("Picker", () => {
  it.each([
    ["a picked item replaced", (list: typeof row) => list.map((each) => (each.id === "b" ? { ...each } : each)), false],
    ["an item left out replaced", (list: typeof row) => list.map((each) => (each.id === "c" ? { ...each } : each)), true],
    ["the list reordered", (list: typeof row) => [...list].reverse(), false],
    ["an item taken away", (list: typeof row) => list.filter((each) => each.id !== "a"), false],
  ] as const)("%s: what pickDrawn picks, the last list while it holds the same items", (_case, change, same) => {
    const picker = new Picker<(typeof row)[number]>();
    const ids = new Set(["a", "b", "d"]);
    const first = picker.of(row, ids);
    const list = change(row);
    const next = picker.of(list, ids);
    expect(next).toEqual(pickDrawn(list, ids));
    expect(next.every((item, i) => item === pickDrawn(list, ids)[i])).toBe(true);
    expect(next === first).toBe(same);
  });
});

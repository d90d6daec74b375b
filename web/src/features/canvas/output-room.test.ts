import { describe, expect, it } from "vitest";
import { graphOf, node, sidecarOf } from "../../testing/graphs";
import { OutputRooms, RoomIndex, type Footprint } from "./output-room";

const at = (id: string, x: number, y: number, width = 300): Footprint => ({ id, x, y, width });
const roomsBelow = (cards: Footprint[], ids: string[]) => {
  const index = new RoomIndex(cards);
  return Object.fromEntries(ids.flatMap((id) => (index.below(id) === undefined ? [] : [[id, index.below(id)]])));
};

describe("RoomIndex", () => {
  it.each<[string, Footprint[], string[], Record<string, number>]>([
    ["down to the nearest card below that shares some width", [at("a", 0, 0), at("far", 0, 900), at("near", 200, 500), at("aside", 300, 100)], ["a"], { a: 500 }],
    ["none with nothing below, nor for a card beside it at the same height", [at("a", 0, 100), at("b", 400, 100), at("c", 299, 100)], ["a", "b"], {}],
    ["past a card wider than a column, in each column it spans", [at("a", 1000, 0), at("wide", 0, 300, 2000)], ["a"], { a: 300 }],
    ["a card already under it", [at("a", 0, 0), at("under", 0, 40)], ["a"], { a: 40 }],
    ["only for the cards asked about", [at("a", 0, 0), at("b", 0, 500), at("c", 0, 800)], ["b"], { b: 300 }],
  ])("%s", (_case, cards, ids, rooms) => {
    expect(roomsBelow(cards, ids)).toEqual(rooms);
  });

  it("looks at the columns a card spans, however long the row", () => {
    const row = Array.from({ length: 20000 }, (_, i) => at(`n${i}`, i * 420, 80));
    const rooms = roomsBelow([...row, at("under", 420 * 7 + 100, 600, 400)], row.map((card) => card.id));
    expect(rooms).toEqual({ n7: 520, n8: 520 });
  });
});

describe("OutputRooms", () => {
  const graph = graphOf(["a", "b", "c", "d"].map((id) => node(id, "text.value")), { inputs: { p: { type: "string" } }, outputs: { out: { $ref: "nodes.a.outputs.text" } } });
  // a at its default (80, 80) above d at its default (80, 600); b above the note; c above the output at its default (920, 80).
  const sidecar = sidecarOf(
    { b: { x: 500, y: -400 }, c: { x: 920, y: -200 } },
    { notes: { n: { x: 500, y: -100, width: 220, height: 120, color: "#fff", text: "" } }, groups: { g: { x: 0, y: 100, width: 2000, height: 2000, color: "#fff", title: "G", node_ids: ["a"] } } },
  );

  it("places cards as the canvas does, inputs, notes and outputs counted and group frames not", () => {
    const below = new OutputRooms().of(graph, sidecar, "pro");
    // The input card at (32, 64) starts above a, and the frame holds it: a's room ends at d.
    expect(["a", "b", "c", "d"].map(below)).toEqual([520, 300, 280, undefined]);
  });

  it("follows a card moved and a node added, not an edit of an argument nor a move of the view", () => {
    const rooms = new OutputRooms();
    expect(rooms.of(graph, sidecar, "pro")("a")).toBe(520);
    const edited = { ...graph, nodes: graph.nodes.map((each) => (each.id === "d" ? { ...each, arguments: { text: "x" } } : each)) };
    expect(rooms.of(edited, { ...sidecar, viewport: { x: 9, y: 9, zoom: 2 } }, "pro")("a")).toBe(520);
    expect(rooms.of(edited, { ...sidecar, nodes: { ...sidecar.nodes, d: { x: 80, y: 400 } } }, "pro")("a")).toBe(320);
    // A node put ahead of a takes a's default place, and a the next one, above e.
    const two = graphOf([node("a", "text.value"), node("e", "text.value")]);
    const placed = sidecarOf({ e: { x: 500, y: 700 } });
    expect(rooms.of(two, placed, "pro")("a")).toBeUndefined();
    expect(rooms.of({ ...two, nodes: [node("z", "text.value"), ...two.nodes] }, placed, "pro")("a")).toBe(620);
  });

  it("gives the same lookup while the cards stand where they did, so that the cards showing outputs are not laid out again", () => {
    const rooms = new OutputRooms();
    const first = rooms.of(graph, sidecar, "pro");
    const edited = { ...graph, nodes: graph.nodes.map((each) => (each.id === "d" ? { ...each, arguments: { text: "x" } } : each)) };
    expect(rooms.of(edited, { ...sidecar, viewport: { x: 9, y: 9, zoom: 2 } }, "pro")).toBe(first);
    expect(rooms.of(edited, { ...sidecar, nodes: { ...sidecar.nodes, d: { x: 80, y: 400 } } }, "pro")).not.toBe(first);
    expect(rooms.of(edited, sidecar, "easy")).not.toBe(first);
  });
});

import { describe, expect, it } from "vitest";
import type { EditorSidecar } from "../documents";
import { createSidecar } from "../graph";
import { sameJsonText } from "../history";
import { alignEditorNodes, autoLayoutGraph, layoutEditorNodes, sidecarWithMovedCards, withViewport } from "./layout";
import { graphOf, node, ref, sidecarOf } from "../../testing/editing-fixtures";

describe("alignment and grid layout", () => {
  const sidecar = sidecarOf({ a: { x: 0, y: 0 }, b: { x: 10, y: 25, collapsed: true }, c: { x: 300, y: 1 } });

  it.each([
    ["horizontal", { a: { x: 0, y: 12.5 }, b: { x: 10, y: 12.5, collapsed: true } }],
    ["vertical", { a: { x: 5, y: 0 }, b: { x: 5, y: 25, collapsed: true } }],
  ] as const)("aligns %s on the mean", (axis, moved) => {
    const result = alignEditorNodes(sidecar, ["a", "b", "unplaced"], axis);
    expect(result.nodes).toEqual({ ...sidecar.nodes, ...moved });
    expect(result.nodes.c).toBe(sidecar.nodes.c);
  });

  it.each([[["a"]], [["a", "unplaced"]], [[]]])("leaves the sidecar as it is for %j", (ids) => {
    expect(alignEditorNodes(sidecar, ids, "vertical")).toBe(sidecar);
  });

  it("lays five nodes out in three columns from the smallest x and y", () => {
    const five = sidecarOf({
      a: { x: 500, y: 90 },
      b: { x: 100, y: 300 },
      c: { x: 700, y: 700 },
      d: { x: 120, y: 800, color: "blue" },
      e: { x: 0, y: 0 },
    });
    expect(layoutEditorNodes(five, ["a", "b", "c", "d", "e"]).nodes).toEqual({
      a: { x: 0, y: 0 },
      b: { x: 420, y: 0 },
      c: { x: 840, y: 0 },
      d: { x: 0, y: 520, color: "blue" },
      e: { x: 420, y: 520 },
    });
  });

  it("keeps the slot of an unplaced node and leaves the sidecar without placed ones", () => {
    const result = layoutEditorNodes(sidecar, ["unplaced", "b", "a"]);
    expect(result.nodes).toEqual({ a: { x: 0, y: 520 }, b: { x: 420, y: 0, collapsed: true }, c: { x: 300, y: 1 } });
    expect(layoutEditorNodes(sidecar, ["unplaced"])).toBe(sidecar);
    expect(layoutEditorNodes(sidecar, [])).toBe(sidecar);
  });
});

describe("autoLayoutGraph", () => {
  const chain = [node("a"), node("b", { in: ref("nodes.a.outputs.image") })];

  it.each([
    ["without inputs", {}, { a: { x: 80, y: 80 }, b: { x: 500, y: 80 } }],
    ["with an input", { prompt: { type: "string" as const } }, { a: { x: 328, y: 80 }, b: { x: 748, y: 80 } }],
  ])("places a chain %s", (_, inputs, positions) => {
    const result = autoLayoutGraph(graphOf(chain, { inputs }), sidecarOf({}));
    expect(result.nodes).toEqual(positions);
    expect(result.inputs).toEqual(Object.keys(inputs).length ? { prompt: { x: 40, y: 80 } } : {});
  });

  it("layers by ordering edges and nested references, counting only nodes that exist", () => {
    const graph = graphOf(
      [
        node("late", { deep: [{ x: ref("nodes.mid.outputs.x") }] }),
        node("mid", {}, { depends_on: ["root", "ghost"] }),
        node("root", { from: ref("nodes.ghost.outputs.x") }),
        node("loop-a", { x: ref("nodes.loop-b.outputs.x") }),
        node("loop-b", {}, { depends_on: ["loop-a"] }),
        node("after-loop", {}, { depends_on: ["loop-b"] }),
      ],
      { inputs: { p: { type: "string" }, q: { type: "integer" } } },
    );
    const sidecar = sidecarOf({ root: { x: 1, y: 1, collapsed: true } }, { inputs: { q: { x: 0, y: 0, color: "red" } } });
    const result = autoLayoutGraph(graph, sidecar);
    expect(result.nodes).toEqual({
      root: { x: 328, y: 80, collapsed: true },
      late: { x: 1168, y: 80 },
      mid: { x: 748, y: 80 },
      "loop-a": { x: 328, y: 600 },
      "loop-b": { x: 328, y: 1120 },
      "after-loop": { x: 328, y: 1640 },
    });
    expect(result.inputs).toEqual({ q: { x: 40, y: 240, color: "red" }, p: { x: 40, y: 80 } });
  });

  it("places outputs beside their node, and the others after the last layer", () => {
    const graph = graphOf(chain, {
      outputs: { on_b: ref("nodes.b.outputs.x"), lost: ref("nodes.ghost.outputs.x"), odd: ref("inputs.p") },
    });
    const sidecar = sidecarOf({}, { groups: { g: { x: 3, y: 3, title: "G", width: 1, height: 1, node_ids: [] } } });
    const result = autoLayoutGraph(graph, sidecar);
    expect(result.outputs).toEqual({ on_b: { x: 920, y: 80 }, lost: { x: 920, y: 192 }, odd: { x: 920, y: 304 } });
    expect(result.groups).toBe(sidecar.groups);
    expect(autoLayoutGraph(graphOf([], { outputs: { lost: ref("x") } }), sidecarOf({})).outputs).toEqual({ lost: { x: 500, y: 80 } });
  });
});

describe("sidecarWithMovedCards", () => {
  const sidecar: EditorSidecar = {
    ...createSidecar(),
    nodes: { a: { x: 0, y: 0, collapsed: true }, b: { x: 5, y: 5 } },
    groups: { g: { x: 0, y: 0, title: "G", width: 300, height: 200, node_ids: ["a"], color: "#123456" } },
  };

  it("writes every moved card of one drag into one sidecar, each under its kind", () => {
    const next = sidecarWithMovedCards(sidecar, [
      { id: "a", position: { x: 16, y: 32 } },
      { id: "c", position: { x: 48, y: 64 } },
      { id: "graph-input:photo", position: { x: 1, y: 2 } },
      { id: "graph-output:out", position: { x: 3, y: 4 } },
      { id: "editor-group:g", position: { x: 80, y: 96 } },
      { id: "editor-note:gone", position: { x: 9, y: 9 } },
    ]);
    expect(next.nodes).toEqual({ a: { x: 16, y: 32 }, b: { x: 5, y: 5 }, c: { x: 48, y: 64 } });
    expect(next.inputs).toEqual({ photo: { x: 1, y: 2 } });
    expect(next.outputs).toEqual({ out: { x: 3, y: 4 } });
    expect(next.groups?.g).toEqual({ x: 80, y: 96, title: "G", width: 300, height: 200, node_ids: ["a"], color: "#123456" });
    expect(next.notes).toEqual({});
    expect(sidecar.nodes.a).toEqual({ x: 0, y: 0, collapsed: true });
  });

  it("keeps the order of the written members and a node named __proto__", () => {
    const nodes = JSON.parse('{"z":{"x":0,"y":0},"__proto__":{"x":1,"y":1},"m":{"x":2,"y":2}}') as EditorSidecar["nodes"];
    const next = sidecarWithMovedCards({ ...sidecar, nodes }, [{ id: "__proto__", position: { x: 16, y: 16 } }, { id: "new", position: { x: 0, y: 0 } }]);
    expect(JSON.stringify(next.nodes)).toBe('{"z":{"x":0,"y":0},"__proto__":{"x":16,"y":16},"m":{"x":2,"y":2},"new":{"x":0,"y":0}}');
  });
});

describe("sidecarWithMovedCards compared with the sidecars it came from", () => {
  const start: EditorSidecar = {
    ...createSidecar(),
    nodes: { a: { x: 0, y: 0 }, b: { x: 5, y: 5, collapsed: true }, c: { x: 9, y: 9 } },
    groups: { g: { x: 0, y: 0, title: "G", width: 300, height: 200, node_ids: ["a"] } },
  };
  const drops = (moves: [string, number, number][][]) => {
    const sidecars = [start];
    for (const drop of moves) sidecars.push(sidecarWithMovedCards(sidecars.at(-1)!, drop.map(([id, x, y]) => ({ id, position: { x, y } }))));
    return sidecars;
  };

  // The comparison looks only at the moved members: it must agree with the texts at every pair.
  it.each([
    ["one card moved", [[["a", 1, 0]]]],
    ["one card dropped where it stood", [[["a", 0, 0]]]],
    ["a card moved away and back", [[["a", 4, 4]], [["a", 0, 0]]]],
    ["two cards, one of them back", [[["a", 4, 4], ["c", 1, 1]], [["c", 9, 9]]]],
    ["a card that keeps other members", [[["b", 5, 6]], [["b", 5, 5]]]],
    ["a new card appended", [[["a", 1, 1]], [["d", 0, 0]], [["d", 0, 0]]]],
    ["a group moved and back", [[["editor-group:g", 3, 3]], [["editor-group:g", 0, 0]]]],
    ["a group that is gone", [[["editor-group:gone", 3, 3]]]],
    ["a node named __proto__ and an input", [[["__proto__", 1, 1], ["graph-input:p", 2, 2]], [["__proto__", 1, 1]]]],
  ] as [string, [string, number, number][][]][])("%s", (_, moves) => {
    const sidecars = drops(moves);
    for (const earlier of sidecars) {
      for (const later of sidecars) {
        expect([earlier, later, sameJsonText(earlier, later)]).toEqual([earlier, later, JSON.stringify(earlier) === JSON.stringify(later)]);
      }
    }
  });
});

describe("withViewport", () => {
  const sidecar = sidecarOf({}, { viewport: { x: 1, y: 2, zoom: 0.5 } });

  it("keeps the view's pan and zoom, and only those members", () => {
    expect(withViewport(sidecar, { x: 3, y: 4, zoom: 1, extra: true } as never).viewport).toEqual({ x: 3, y: 4, zoom: 1 });
    expect(withViewport(sidecar, { x: 1, y: 2, zoom: 0.5 })).toBe(sidecar);
  });
});

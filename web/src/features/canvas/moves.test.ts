import { describe, expect, it } from "vitest";
import type { EditorSidecar } from "../../model/documents";
import { createSidecar } from "../../model/graph";
import { sidecarWithMovedCards, snapToGrid } from "./moves";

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
});

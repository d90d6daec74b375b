import { describe, expect, it } from "vitest";
import type { OstrelRuntime } from "../../backend/runtime";
import type { OstrelDocument } from "../../model/documents";
import { argumentPathHandle, createSidecar } from "../../model/graph";
import { canUndo } from "../../model/history";
import { memoryStorage } from "../../testing/memory-storage";
import { createWorkspace } from "../../state/workspace";
import { cardEntries, deriveCards } from "./card-nodes";
import { canvasDeletion } from "./deletion";
import { deriveEdges } from "./edges";
import { CATALOG, NOTHING_ALONGSIDE, graphOf, node } from "../../testing/canvas-fixtures";

const document: OstrelDocument = {
  graph: graphOf(
    [
      node("t", "text.value", { value: "x" }),
      node("c", "collage", { frames: ["a", { $ref: "inputs.caption" }], images: { $ref: "inputs.shots" } }, { depends_on: ["t"] }),
      node("g", "image.generate", { prompt: { $ref: "nodes.t.outputs.text" } }),
    ],
    {
      inputs: { caption: { type: "string" }, shots: { type: "asset_array" } },
      outputs: { picture: { $ref: "nodes.g.outputs.image" }, words: { $ref: "nodes.t.outputs.text" } },
    },
  ),
  inputs: { caption: "hello" },
  sidecar: { ...createSidecar(), notes: { n: { x: 0, y: 0, text: "note", width: 200, height: 100 } } },
};

// One Delete press on the canvas, as the canvas makes it from the selection and its edges.
function press(selection: Partial<Parameters<typeof canvasDeletion>[0]>, edgeIds: string[] = []) {
  const workspace = createWorkspace({} as OstrelRuntime, memoryStorage());
  workspace.ops.document.replace(document, true);
  const state = { selectedNodeIds: [], selectedInputName: null, selectedOutputName: null, selectedEditorItemId: null, ...selection };
  const { cards } = deriveCards({ ...document, catalog: CATALOG, mode: "pro", ...NOTHING_ALONGSIDE, ...state });
  const edges = deriveEdges({ graph: document.graph, entries: cardEntries(cards), selectedNodeIds: state.selectedNodeIds, selectedInputName: state.selectedInputName, selectedEdgeIds: new Set(edgeIds) }, new Map());
  const items = canvasDeletion(state, edges, new Set(edgeIds));
  workspace.ops.editing.deleteCanvasItems(items);
  return { items, present: workspace.store.getState().history.present, history: workspace.store.getState().history };
}

describe("canvasDeletion", () => {
  it("sets the nested position an input card fed to null and keeps the argument", () => {
    const { items, present, history } = press({ selectedInputName: "caption" });
    expect(items.edges).toEqual([{ kind: "data", targetNodeId: "c", targetHandle: argumentPathHandle(["frames", "1"]) }]);
    expect(present.graph.nodes[1]!.arguments.frames).toEqual(["a", null]);
    expect(Object.keys(present.graph.inputs)).toEqual(["shots"]);
    expect(present.inputs).toEqual({});
    expect(history.past).toHaveLength(1);
  });

  it("removes a whole argument, an ordering dependency and, by its edge, a graph output", () => {
    const { items, present } = press({}, ["input:shots:c:images", "order:t:c", "output:picture"]);
    expect(items).toMatchObject({ nodeIds: [], inputNames: [], outputNames: ["picture"] });
    expect(present.graph.nodes[1]).toEqual(node("c", "collage", { frames: ["a", { $ref: "inputs.caption" }] }));
    expect(Object.keys(present.graph.outputs)).toEqual(["words"]);
    expect(Object.keys(present.graph.inputs)).toEqual(["caption", "shots"]);
  });

  it("takes every edge of a removed node with it, and notes and outputs by their selection, in one step", () => {
    const { items, present, history } = press({ selectedNodeIds: ["t"] });
    expect(items.outputNames).toEqual(["words"]);
    expect(items.edges).toEqual([
      { kind: "order", sourceNodeId: "t", targetNodeId: "c" },
      { kind: "data", targetNodeId: "g", targetHandle: "prompt" },
    ]);
    expect(present.graph.nodes.map((each) => [each.id, each.arguments, each.depends_on])).toEqual([
      ["c", { frames: ["a", { $ref: "inputs.caption" }], images: { $ref: "inputs.shots" } }, undefined],
      ["g", {}, undefined],
    ]);
    expect(canUndo(history)).toBe(true);
    expect(press({ selectedEditorItemId: "editor-note:n" }).present.sidecar.notes).toEqual({});
    expect(press({ selectedOutputName: "picture" }).items.outputNames).toEqual(["picture"]);
  });
});

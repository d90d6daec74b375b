import { describe, expect, it } from "vitest";
import { MAX_BOARD_ITEMS, chooseBoardCard, comparedBoardItems, removeBoardOutput, saveBoardOutput } from "./board";
import type { EditorBoardItem, EditorSidecar } from "./documents";
import { createSidecar } from "./graph";
import type { NodeRunPreview, NodeRunPreviewItem } from "./runs/node-preview";

const artifact = { name: "image.png", kind: "file", path: "runs/r1/image.png", content_type: "image/png", sha256: "ab12" };
const item: NodeRunPreviewItem = { outputName: "image", artifact };
const preview: NodeRunPreview = {
  runId: "r1",
  state: "finished",
  items: [item],
  context: { prompt: "a cat", model: "image-krea2-turbo", seed: "7" },
};
const TIME = "2026-01-31T09:05:00.000Z";

describe("saveBoardOutput", () => {
  it("appends an item made from the preview and its artifact", () => {
    const sidecar = createSidecar();
    const result = saveBoardOutput(sidecar, "gen", preview, item, TIME);
    expect(result.item.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(result.item).toEqual({
      id: result.item.id,
      node_id: "gen",
      run_id: "r1",
      path: "runs/r1/image.png",
      name: "image",
      created_at: TIME,
      content_type: "image/png",
      sha256: "ab12",
      model: "image-krea2-turbo",
      seed: "7",
    });
    expect(result.sidecar.board).toEqual([result.item]);
    expect(sidecar.board).toBeUndefined();
  });

  it("leaves out what is not known and names the item after the artifact", () => {
    const bare = { artifact: { name: "clip.mp4", kind: "file", path: "runs/r1/clip.mp4" } };
    const result = saveBoardOutput(createSidecar(), "gen", { runId: "r1", state: "finished", items: [bare] }, bare);
    expect(Object.keys(result.item)).toEqual(["id", "node_id", "run_id", "path", "name", "created_at"]);
    expect(result.item.name).toBe("clip.mp4");
    expect(result.item.created_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it("saves the same run output once", () => {
    const first = saveBoardOutput(createSidecar(), "gen", preview, item, TIME);
    const again = saveBoardOutput(first.sidecar, "other", preview, { ...item, outputName: "renamed" });
    expect(again.sidecar).toBe(first.sidecar);
    expect(again.item).toBe(first.item);
  });

  it("refuses the 101st distinct output", () => {
    const board: EditorBoardItem[] = Array.from({ length: MAX_BOARD_ITEMS }, (_, i) => ({
      id: `i${i}`,
      node_id: "gen",
      run_id: `r${i + 2}`,
      path: artifact.path,
      name: "image",
      created_at: TIME,
    }));
    const full: EditorSidecar = { ...createSidecar(), board };
    expect(() => saveBoardOutput(full, "gen", preview, item)).toThrow(new Error("The board can hold at most 100 outputs."));
    // An output already on a full board is still found.
    expect(saveBoardOutput(full, "gen", { ...preview, runId: "r2" }, item).item).toBe(board[0]);
  });

  it.each<[string, NodeRunPreview, NodeRunPreviewItem]>([
    ["of a running run", { ...preview, state: "running" }, item],
    ["of an intermediate preview", { ...preview, intermediate: true }, item],
    ["without an artifact", preview, { outputName: "text", value: "hello" }],
    ["that is the preview a node showed while it ran", preview, { outputName: "Preview", artifact: { ...artifact, kind: "graph.preview" } }],
  ])("refuses an output %s", (_, from, output) => {
    expect(() => saveBoardOutput(createSidecar(), "gen", from, output)).toThrow(
      new Error("Only completed media outputs can be saved to the board."),
    );
  });
});

describe("removeBoardOutput", () => {
  it("drops the item and always leaves a board", () => {
    const { sidecar, item: saved } = saveBoardOutput(createSidecar(), "gen", preview, item, TIME);
    expect(removeBoardOutput(sidecar, saved.id).board).toEqual([]);
    expect(removeBoardOutput(sidecar, "other").board).toEqual([saved]);
    expect(removeBoardOutput(createSidecar(), "other").board).toEqual([]);
  });
});

describe("choosing board cards to compare", () => {
  const card = (id: string): EditorBoardItem => ({ id, node_id: "gen", run_id: "r", path: `${id}.png`, name: id, created_at: TIME });
  const board = ["a", "b", "c"].map(card);

  it.each([
    ["the first", [], "a", ["a"]],
    ["a second", ["a"], "b", ["a", "b"]],
    ["a third, dropping the first chosen", ["a", "b"], "c", ["b", "c"]],
    ["a chosen one again, unchoosing it", ["a", "b"], "a", ["b"]],
    ["after a chosen card left the board", ["b", "gone"], "c", ["b", "c"]],
  ])("%s", (_case, chosen, id, expected) => {
    expect(chooseBoardCard(chosen, id, board)).toEqual(expected);
  });

  it("compares exactly two chosen cards still on the board", () => {
    expect(comparedBoardItems(["c", "a"], board)?.map((item) => item.id)).toEqual(["c", "a"]);
    expect(comparedBoardItems(["c", "gone"], board)).toBeNull();
    expect(comparedBoardItems(["a"], board)).toBeNull();
  });
});

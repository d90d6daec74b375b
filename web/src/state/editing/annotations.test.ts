import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OstrelDocument } from "../../model/documents";
import { canUndo } from "../../model/history";
import { editOneMember, memberDocument, openWorkspace, type Ops } from "../../testing/workspace-fixture";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("edits of one member", () => {
  it.each<[string, (ops: Ops) => void, (document: OstrelDocument) => unknown, unknown]>([
    ["a group's title", (ops) => ops.editing.updateGroup("g", { title: "Inputs", width: 90 }), (d) => d.sidecar.groups?.g, { x: 0, y: 0, width: 90, height: 300, title: "Inputs", node_ids: ["a"] }],
    ["a note's text", (ops) => ops.editing.updateNote("n", { text: "Runs nightly." }), (d) => d.sidecar.notes?.n.text, "Runs nightly."],
    ["a saved selection removed", (ops) => ops.editing.removeSelectionSet("s"), (d) => d.sidecar.selection_sets, {}],
  ])("sets %s in one undo step", (_name, edit, read, expected) => {
    const { before, after, steps, undone } = editOneMember(edit, read);
    expect([after, steps, undone]).toEqual([expected, 1, before]);
  });

  it.each<[string, (ops: Ops) => void]>([
    ["a group that is not there", (ops) => ops.editing.updateGroup("gone", { title: "x" })],
  ])("leaves no undo step for %s", (_name, edit) => {
    const { ops, store } = openWorkspace(memberDocument());
    edit(ops);
    expect(canUndo(store.getState().history)).toBe(false);
  });
});

import { describe, expect, it } from "vitest";
import { EditRefusal } from "../errors";
import { createGraph } from "../graph";
import {
  addEditorGroup,
  addEditorNote,
  removeEditorItemsFrom,
  saveEditorSelection,
  withEditorItemSize,
  withGroup,
  withNote,
  withoutSelectionSet,
} from "./annotations";
import { frozen, sidecarOf } from "../../testing/editing-fixtures";

describe("groups, notes and selections", () => {
  it("frames the listed cards in a new group", () => {
    const sidecar = sidecarOf({ a: { x: 100, y: 100 }, b: { x: 500, y: 300 }, c: { x: 9999, y: 9999 } });
    const first = addEditorGroup(sidecar, ["a", "unplaced", "b"]);
    expect(first.name).toBe("group");
    expect(first.sidecar.groups!.group).toEqual({
      x: 72,
      y: 46,
      color: "#5F8F7B",
      title: "Group 1",
      width: 784,
      height: 774,
      node_ids: ["a", "unplaced", "b"],
    });
    const second = addEditorGroup(frozen(first.sidecar), ["c"]);
    expect(second.name).toBe("group-2");
    expect(second.sidecar.groups!["group-2"]).toMatchObject({ x: 9971, y: 9945, title: "Group 2", width: 384, height: 574 });
  });

  it.each([
    [[], "Select at least one node to create a group."],
    [["unplaced"], "The selected nodes do not have editor positions."],
  ])("refuses a group of %j", (ids, message) => {
    expect(() => addEditorGroup(sidecarOf({ a: { x: 0, y: 0 } }), ids)).toThrow(new EditRefusal(message));
  });

  it.each([
    ["without node positions", {}, [{ x: 96, y: 96 }, { x: 336, y: 96 }]],
    ["below the lowest card", { a: { x: 50, y: 10 }, b: { x: 10, y: 300 } }, [{ x: 10, y: 820 }, { x: 250, y: 820 }]],
  ])("places notes %s", (_, positions, expected) => {
    const first = addEditorNote(sidecarOf(positions));
    const second = addEditorNote(frozen(first.sidecar));
    expect([first.name, second.name]).toEqual(["note", "note-2"]);
    expect(second.sidecar.notes).toEqual({
      note: { ...expected[0], color: "#D4A54E", text: "Add context for this workflow.", width: 220, height: 120 },
      "note-2": { ...expected[1], color: "#D4A54E", text: "Add context for this workflow.", width: 220, height: 120 },
    });
  });

  it("saves selections under fresh names and refuses an empty one", () => {
    const first = saveEditorSelection(sidecarOf({}), ["b", "a"]);
    const second = saveEditorSelection(frozen(first.sidecar), ["c"]);
    expect(second.sidecar.selection_sets).toEqual({ selection: { node_ids: ["b", "a"] }, "selection-2": { node_ids: ["c"] } });
    expect(() => saveEditorSelection(sidecarOf({}), [])).toThrow(new EditRefusal("Select at least one node to save a selection."));
  });
});

describe("the inspector's edits of groups, notes and saved selections", () => {
  const sidecar = sidecarOf(
    {},
    {
      groups: { group: { x: 1, y: 2, width: 400, height: 600, title: "Group 1", node_ids: ["a"] } },
      notes: { note: { x: 0, y: 0, width: 220, height: 120, text: "hi" } },
      selection_sets: { selection: { node_ids: ["a"] }, "selection-2": { node_ids: ["b"] } },
    },
  );

  it("changes one member of a group or a note where it stands", () => {
    const retitled = withGroup(sidecar, "group", { title: "Inputs" });
    expect(retitled.groups!.group).toEqual({ ...sidecar.groups!.group, title: "Inputs" });
    expect(Object.keys(retitled.groups!.group!)).toEqual(Object.keys(sidecar.groups!.group!));
    expect(withNote(sidecar, "note", { color: "#112233" }).notes!.note).toEqual({ ...sidecar.notes!.note, color: "#112233" });
    expect(withoutSelectionSet(sidecar, "selection").selection_sets).toEqual({ "selection-2": { node_ids: ["b"] } });
  });

  it("resizes a group or a note by its canvas id", () => {
    expect(withEditorItemSize(sidecar, "editor-group:group", 500, 700).groups!.group).toEqual({ ...sidecar.groups!.group, width: 500, height: 700 });
    expect(withEditorItemSize(sidecar, "editor-note:note", 300, 90).notes!.note).toEqual({ ...sidecar.notes!.note, width: 300, height: 90 });
  });

  it.each([
    ["a missing group", () => withGroup(sidecar, "missing", { title: "x" })],
    ["a missing note", () => withNote(sidecar, "missing", { text: "x" })],
    ["a group given the title it has", () => withGroup(sidecar, "group", { title: "Group 1" })],
    ["a note given the text it has", () => withNote(sidecar, "note", { text: "hi" })],
    ["a missing selection", () => withoutSelectionSet(sidecar, "missing")],
    ["a member named like a prototype's", () => withGroup(sidecar, "constructor", { title: "x" })],
    ["a resize of a group that is gone", () => withEditorItemSize(sidecar, "editor-group:constructor", 500, 700)],
    ["a resize by an id that names no group or note", () => withEditorItemSize(sidecar, "group", 500, 700)],
    ["a resize to the size it has", () => withEditorItemSize(sidecar, "editor-note:note", 220, 120)],
  ])("%s leaves the very sidecar", (_, edit) => {
    expect(edit()).toBe(sidecar);
  });
});

describe("removeEditorItemsFrom", () => {
  const document = frozen({
    graph: createGraph(),
    inputs: {},
    sidecar: sidecarOf(
      {},
      {
        groups: { group: { x: 0, y: 0, width: 400, height: 600, title: "Group 1", node_ids: ["a"] } },
        notes: { note: { x: 0, y: 0, width: 220, height: 120, text: "hi" } },
      },
    ),
  });

  it("removes groups and notes by canvas id and keeps the rest", () => {
    const removed = removeEditorItemsFrom(document, ["editor-group:group", "a"]);
    expect(removed.sidecar.groups).toEqual({});
    expect(removed.sidecar.notes).toBe(document.sidecar.notes);
  });

  it.each([[["a", "editor-group:missing"]], [[]]])("gives back the very document for %j", (ids) => {
    expect(removeEditorItemsFrom(document, ids)).toBe(document);
  });
});

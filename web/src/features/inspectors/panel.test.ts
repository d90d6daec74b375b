import { describe, expect, it } from "vitest";
import { createSidecar } from "../../model/graph";
import { chooseInspector, editorItemOf, inspectorHeading, type InspectorSelection } from "./panel";
import { catalog, graphOf, node } from "../../testing/inspector-fixtures";

const nothing: InspectorSelection = { selectedNodeIds: [], selectedInputName: null, selectedOutputName: null, selectedEditorItemId: null };
const graph = graphOf([node("resize", "image.resize"), node("mystery", "unknown.kind")], { name: "Pictures" });
const sidecar = {
  ...createSidecar(),
  groups: { group: { x: 0, y: 0, width: 400, height: 600, title: "Group 1", node_ids: [] } },
  notes: { note: { x: 0, y: 0, width: 220, height: 120, text: "hi" } },
};
const document = { graph, sidecar };

describe("which inspector", () => {
  it.each<[string, Partial<InspectorSelection>, string]>([
    ["one existing node", { selectedNodeIds: ["resize"] }, "node"],
    ["one node that no longer exists", { selectedNodeIds: ["gone"] }, "graph"],
    ["two nodes", { selectedNodeIds: ["resize", "mystery"] }, "nodes"],
    ["an input", { selectedInputName: "photo" }, "input"],
    ["an output", { selectedOutputName: "image" }, "output"],
    ["a group", { selectedEditorItemId: "editor-group:group" }, "editor-item"],
    ["nothing", {}, "graph"],
  ])("%s shows the %s inspector", (_, selection, kind) => {
    expect(chooseInspector({ ...nothing, ...selection }, graph).kind).toBe(kind);
  });

  it.each([
    ["editor-group:group", "group"],
    ["editor-note:note", "note"],
    ["editor-group:note", "unavailable"],
    ["editor-note:missing", "unavailable"],
    ["graph-input:group", "unavailable"],
  ])("the editor item %s is a %s", (id, kind) => {
    expect(editorItemOf(sidecar, id).kind).toBe(kind);
  });
});

describe("the panel heading", () => {
  const heading = (selection: Partial<InspectorSelection>, mode: "easy" | "pro" = "easy") =>
    inspectorHeading(chooseInspector({ ...nothing, ...selection }, graph), document, catalog, mode);

  it.each<[string, Partial<InspectorSelection>, "easy" | "pro", string, string, string]>([
    ["a node in Easy mode", { selectedNodeIds: ["resize"] }, "easy", "Resize image", "Image", "category"],
    ["a node in Pro mode", { selectedNodeIds: ["resize"] }, "pro", "Resize image", "resize", "category"],
    ["a node without a catalog entry", { selectedNodeIds: ["mystery"] }, "easy", "unknown.kind", "Other", "category"],
    ["two nodes", { selectedNodeIds: ["resize", "mystery"] }, "easy", "2 selected", "Pictures", "workflow"],
    ["an input", { selectedInputName: "source_image" }, "easy", "Source image", "Graph input", "braces"],
    ["an output", { selectedOutputName: "final-image" }, "easy", "final-image", "Graph output", "workflow"],
    ["a group", { selectedEditorItemId: "editor-group:group" }, "easy", "Group", "Group", "workflow"],
    ["a note", { selectedEditorItemId: "editor-note:note" }, "easy", "Note", "Note", "workflow"],
    ["another editor item", { selectedEditorItemId: "editor-note:gone" }, "easy", "Editor item", "Editor item", "workflow"],
    ["nothing", {}, "pro", "Workflow", "Pictures", "workflow"],
  ])("for %s reads %j, %j", (_, selection, mode, title, subtitle, icon) => {
    const shown = heading(selection, mode);
    expect([shown.title, shown.subtitle, shown.icon.kind]).toEqual([title, subtitle, icon]);
  });

  it("takes the node's category for its icon", () => {
    expect(heading({ selectedNodeIds: ["resize"] }).icon).toEqual({ kind: "category", category: "image" });
    expect(heading({ selectedNodeIds: ["mystery"] }).icon).toEqual({ kind: "category", category: "other" });
  });
});

import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { OstrelRuntime } from "../../backend/runtime";
import { memoryStorage } from "../../testing/memory-storage";
import type { SavedPreset } from "../../model/presets";
import { createWorkspace } from "../../state/workspace";
import { WorkspaceProvider } from "../../state/WorkspaceContext";
import type { WorkspaceState } from "../../state/workspace-state";
import { LibraryColumn } from "./Library";

afterEach(cleanup);

const preset: SavedPreset = {
  contract_version: "vorn.run/graph-ostrel-preset.v1",
  id: "p1",
  title: "Single",
  created_at: "2026-01-01T00:00:00+00:00",
  nodes: [{ id: "a", kind: "text.value", arguments: {} }],
  positions: {},
};

function open(state: Partial<WorkspaceState> = {}) {
  const workspace = createWorkspace({} as OstrelRuntime, memoryStorage());
  workspace.store.setState({
    catalog: [
      { kind: "text.value", title: "Text", category: "text", description: "A fixed piece of text.", inputs: [], outputs: [] },
      { kind: "video.compose", title: "Compose video", category: "video", inputs: [], outputs: [], requirements: { network_access: true } },
      { kind: "image.denoise", title: "Denoise", category: "image", provider: { id: "vorn.comfy-bridge" }, inputs: [], outputs: [] },
    ],
    ...state,
  });
  render(
    <WorkspaceProvider workspace={workspace}>
      <LibraryColumn />
    </WorkspaceProvider>,
  );
  return workspace;
}

const tabs = () => screen.getAllByRole("tab").map((tab) => [tab.textContent, tab.getAttribute("aria-selected")]);
const items = () => Array.from(document.querySelectorAll(".library-item-title"), (title) => title.firstChild?.textContent);

describe("Library", () => {
  it("opens on Templates in Easy mode while templates are listed, and keeps a tab once picked", () => {
    const workspace = open({ templates: [{ id: "t", title: "Tone", description: "A tone", tags: ["a", "b", "c", "d"] }], workflowToolsAvailable: true });
    expect(tabs()).toEqual([["Templates", "true"], ["Nodes", "false"], ["Inputs", "false"], ["Saved", "false"]]);
    expect(screen.getByRole("heading", { name: "Choose a template" })).toBeTruthy();
    expect(Array.from(document.querySelectorAll(".library-tags .library-chip"), (chip) => chip.textContent)).toEqual(["a", "b", "c"]);
    act(() => workspace.store.setState({ templates: [] }));
    expect(tabs()[1]).toEqual(["Nodes", "true"]);
    fireEvent.click(screen.getByRole("tab", { name: "Nodes" }));
    act(() => workspace.store.setState({ templates: [{ id: "t", title: "Tone", description: "", tags: [] }], mode: "pro" }));
    expect(tabs()).toEqual([["Nodes", "true"], ["Inputs", "false"], ["Templates", "false"], ["Saved", "false"]]);
  });

  it("searches and filters the catalog, keeping a filter whose entries the search hides", () => {
    open({ mode: "pro" });
    const filters = within(screen.getByRole("group", { name: "Filter nodes by category" }));
    expect(filters.getAllByRole("button").map((button) => [button.textContent, button.getAttribute("aria-pressed")])).toEqual([
      ["All nodes", "true"],
      ["Text", "false"],
      ["Image", "false"],
      ["Video", "false"],
    ]);
    expect(items()).toEqual(["Text", "Denoise", "Compose video"]);
    expect(document.querySelector(".library-chip")!.textContent).toBe("vorn.comfy-bridge");
    fireEvent.change(screen.getByRole("searchbox", { name: "Search nodes" }), { target: { value: "TEXT" } });
    expect(items()).toEqual(["Text"]);
    fireEvent.click(filters.getByRole("button", { name: "Video" }));
    expect(screen.getByText("No matching nodes. Try another search or category.")).toBeTruthy();
    fireEvent.change(screen.getByRole("searchbox", { name: "Search nodes" }), { target: { value: "" } });
    expect(items()).toEqual(["Compose video"]);
    expect(screen.getByText("Internet required").getAttribute("title")).toBe("The provider declares network access for this node.");
  });

  it("adds a clicked entry and sets the drag type of a dragged one", () => {
    const workspace = open();
    fireEvent.click(screen.getByRole("tab", { name: "Nodes" }));
    const text = screen.getByRole("button", { name: /^TextNetwork/ });
    expect(text.getAttribute("title")).toBe("To add this node, select it or drag it onto the canvas");
    const data = new Map<string, string>();
    const dataTransfer = { setData: (type: string, value: string) => data.set(type, value), effectAllowed: "" };
    fireEvent.dragStart(text, { dataTransfer });
    expect([...data, dataTransfer.effectAllowed]).toEqual([["application/x-vorn-ostrel-node", "vorn.run:text.value"], "copy"]);
    fireEvent.click(text);
    expect(workspace.store.getState().history.present.graph.nodes.map((node) => node.kind)).toEqual(["text.value"]);
    expect(workspace.store.getState().selectedNodeIds).toEqual(["value"]);
  });

  it("tells an empty catalog, inputs, templates and presets apart by mode", () => {
    open({ catalog: [], mode: "easy" });
    fireEvent.click(screen.getByRole("tab", { name: "Nodes" }));
    expect(screen.getByText("Catalog unavailable")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Inputs" }));
    expect(document.querySelector(".library-empty")!.textContent).toBe(
      "Workflow inputs provide values when you run the workflow. To create an input, select Add input.",
    );
    fireEvent.click(screen.getByRole("tab", { name: "Templates" }));
    expect(screen.getByText("Templates and ComfyUI import are unavailable in this environment.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Import ComfyUI workflow" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("tab", { name: "Saved" }));
    expect(screen.getByText("Select nodes on the canvas, then choose Save preset to reuse them in other workflows.")).toBeTruthy();
  });

  it("lists inputs and presets, and removes a preset", () => {
    const workspace = open({ mode: "pro", presets: [preset] });
    act(() => workspace.ops.editing.addInput());
    fireEvent.click(screen.getByRole("tab", { name: "Inputs" }));
    expect(screen.getByRole("button", { name: /^inputstring/ })).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Saved" }));
    expect(screen.getByRole("heading", { name: "Saved presets 1" })).toBeTruthy();
    expect(screen.getByRole("button", { name: /^Single\s*1 nodes$/ }).getAttribute("title")).toBe("Add or drag this preset onto the canvas");
    fireEvent.click(screen.getByRole("button", { name: "Remove Single" }));
    expect(workspace.store.getState().presets).toEqual([]);
  });

  it("collapses into a rail whose Search nodes opens the Nodes tab with the search focused", () => {
    const workspace = open({ mode: "pro" });
    fireEvent.click(screen.getByRole("tab", { name: "Saved" }));
    fireEvent.click(screen.getByRole("button", { name: "Collapse library" }));
    expect(workspace.store.getState().leftCollapsed).toBe(true);
    const rail = within(screen.getByRole("toolbar", { name: "Library" }));
    expect(rail.getAllByRole("button").map((button) => button.getAttribute("aria-label"))).toEqual([
      "Expand library",
      "Search nodes",
      "Open Nodes",
      "Open Inputs",
      "Open Templates",
      "Open Saved",
    ]);
    expect(rail.getByRole("button", { name: "Open Saved" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(rail.getByRole("button", { name: "Search nodes" }));
    expect(workspace.store.getState().leftCollapsed).toBe(false);
    expect(document.activeElement).toBe(screen.getByRole("searchbox", { name: "Search nodes" }));
  });
});

import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { OstrelRuntime } from "../../backend/runtime";
import type { CatalogEntry } from "../../model/catalog";
import type { EditorSidecar, OstrelDocument, WorkflowGraph, WorkflowNode } from "../../model/documents";
import { canUndo } from "../../model/history";
import { createGraph, createSidecar } from "../../model/graph";
import { memoryStorage } from "../../testing/memory-storage";
import type { OstrelMode } from "../../model/modes";
import { createWorkspace } from "../../state/workspace";
import { WorkspaceProvider } from "../../state/WorkspaceContext";
import { InspectorPanel } from "./InspectorPanel";
import { field, node } from "../../testing/inspector-fixtures";
import { LAZY_SELECT_ENTRIES } from "./controls";

const catalog: CatalogEntry[] = [
  {
    kind: "text.value",
    title: "Text",
    category: "text",
    inputs: [field("value", "string", { required: true, multiline: true })],
    outputs: [field("text", "string")],
  },
  {
    kind: "image.resize",
    title: "Resize image",
    description: "Scales an image.",
    category: "image",
    inputs: [
      field("image", "asset", { required: true }),
      field("quality", "integer", { minimum: 1, maximum: 10, default: 8 }),
      field("strength", "integer", { minimum: 0, maximum: 100, default: 50 }),
      field("width", "number", { default: 512 }),
      field("resample", "enum", { optional: true }),
      field("keep_aspect", "boolean", { default: true }),
      field("negative_prompt", "string", { default: "", description: "What to leave out." }),
      field("api_key", "string", { secret: true, required: true }),
      field("values", "json", { optional: true, value_schema: { type: "object", additional_properties: { type: "string" } } }),
      field("metadata", "json", { optional: true }),
    ],
    outputs: [field("image", "asset"), field("caption", "string")],
  },
  {
    kind: "image.generate",
    title: "Generate image",
    category: "image",
    presentation: { style: "material" },
    inputs: [field("prompt", "string", { required: true })],
    outputs: [field("image", "asset")],
  },
];

const runtime = { canInstallModels: () => true } as unknown as OstrelRuntime;

function open(graph: Partial<WorkflowGraph>, { mode = "pro" as OstrelMode, sidecar = {} as Partial<EditorSidecar>, inputs = {} } = {}) {
  const workspace = createWorkspace(runtime, memoryStorage());
  const document: OstrelDocument = { graph: { ...createGraph(), ...graph }, inputs, sidecar: { ...createSidecar(), ...sidecar } };
  workspace.ops.document.replace(document, true);
  workspace.store.setState({ catalog, mode });
  render(
    <WorkspaceProvider workspace={workspace}>
      <InspectorPanel landmark="aside" />
    </WorkspaceProvider>,
  );
  const present = () => workspace.store.getState().history.present;
  const nodeOf = (id: string) => present().graph.nodes.find((candidate) => candidate.id === id)!;
  return { ...workspace, present, nodeOf, act: (work: () => void) => act(work) };
}

const resize = (args: WorkflowNode["arguments"] = {}, extra: Partial<WorkflowNode> = {}) => node("resize", "image.resize", args, extra);
const panel = () => within(screen.getByRole("complementary", { name: "Inspector" }));
const field$ = (name: string) => within(screen.getByText(name, { selector: ".argument-label" }).closest(".argument-field") as HTMLElement);
const change = (element: HTMLElement, value: string) => fireEvent.change(element, { target: { value } });

afterEach(cleanup);

describe("the node inspector", () => {
  it("chooses each argument's editor from its catalog field", () => {
    const { ops } = open({ nodes: [resize({ quality: 8, strength: 50, width: 512, keep_aspect: true, negative_prompt: "", api_key: "plain" })] });
    act(() => ops.selection.selectNode("resize"));
    const quality = field$("quality").getByRole("combobox", { name: "quality" });
    expect(within(quality).getAllByRole("option").map((option) => option.textContent)).toEqual(["Use default", ..."12345678910".match(/10|\d/g)!]);
    expect(field$("strength").getByRole("slider", { name: "strength" })).toBeTruthy();
    expect(field$("strength").getByRole("spinbutton", { name: "strength" })).toBeTruthy();
    expect(within(field$("width").getByRole("combobox")).getByRole("option", { name: "Custom…" })).toBeTruthy();
    const resample = field$("resample").getByRole("combobox") as HTMLSelectElement;
    expect([resample.disabled, resample.textContent]).toEqual([true, "No choices available"]);
    expect(field$("keep_aspect").getByRole("switch", { name: "keep_aspect" }).textContent).toContain("On");
    expect((field$("negative_prompt").getByRole("textbox", { name: "negative_prompt" }) as HTMLTextAreaElement).rows).toBe(4);
    expect(field$("negative_prompt").getByText("What to leave out.")).toBeTruthy();
    expect(field$("image").getByRole("textbox", { name: "image" }).tagName).toBe("INPUT");
    expect((field$("api_key").getByRole("textbox", { name: "Secret reference name" }) as HTMLInputElement).value).toBe("");
  });

  it("commits each edit as one undo step and shows the document's value", () => {
    const { ops, nodeOf, store } = open({ nodes: [resize({ quality: 8, keep_aspect: true })] });
    act(() => ops.selection.selectNode("resize"));
    change(field$("quality").getByRole("combobox"), "3");
    expect(nodeOf("resize").arguments.quality).toBe(3);
    fireEvent.click(field$("keep_aspect").getByRole("switch"));
    expect(nodeOf("resize").arguments.keep_aspect).toBe(false);
    change(field$("strength").getByRole("slider"), "70");
    expect(nodeOf("resize").arguments.strength).toBe(70);
    change(field$("negative_prompt").getByRole("textbox"), "blurry");
    expect(nodeOf("resize").arguments.negative_prompt).toBe("blurry");
    change(field$("api_key").getByRole("textbox"), "openai");
    expect(nodeOf("resize").arguments.api_key).toEqual({ $secret: "openai" });
    change(field$("quality").getByRole("combobox"), "");
    expect("quality" in nodeOf("resize").arguments).toBe(false);
    expect(store.getState().history.past.length).toBe(6);
    act(() => ops.document.undo());
    expect(nodeOf("resize").arguments.quality).toBe(3);
    expect((field$("quality").getByRole("combobox") as HTMLSelectElement).selectedOptions[0]!.textContent).toBe("3");
  });

  it("applies JSON text once it parses, marks text that does not, and follows an undo", () => {
    const { ops, nodeOf } = open({ nodes: [resize()] });
    act(() => ops.selection.selectNode("resize"));
    const area = field$("metadata").getByRole("textbox", { name: "metadata" }) as HTMLTextAreaElement;
    expect([area.rows, area.value]).toEqual([5, "{}"]);
    change(area, '{"a": [1,');
    expect([area.value, area.className, "metadata" in nodeOf("resize").arguments]).toEqual(['{"a": [1,', "inspector-json invalid", false]);
    change(area, '{"a": [1, 2]}');
    expect(nodeOf("resize").arguments.metadata).toEqual({ a: [1, 2] });
    expect([area.value, area.className]).toEqual(['{\n  "a": [\n    1,\n    2\n  ]\n}', "inspector-json"]);
    change(area, "{");
    act(() => ops.document.undo());
    expect([area.value, area.className]).toEqual(["{}", "inspector-json"]);
  });

  it("disables Reference without a compatible option, and otherwise refers to the first one", () => {
    const { ops, nodeOf } = open({
      nodes: [node("words", "text.value", { value: "a cat" }), resize({ negative_prompt: "x" }, { depends_on: [] })],
    });
    act(() => ops.selection.selectNode("resize"));
    const sources = (name: string) => screen.getByRole("group", { name: `${name} source` });
    const strength = within(sources("strength")).getByRole("button", { name: "Reference" }) as HTMLButtonElement;
    expect([strength.disabled, strength.title]).toEqual([true, "No compatible references"]);
    fireEvent.click(strength);
    expect("strength" in nodeOf("resize").arguments).toBe(false);
    fireEvent.click(within(sources("negative_prompt")).getByRole("button", { name: "Reference" }));
    expect(within(sources("negative_prompt")).getByRole("button", { name: "Reference" }).title).toBe("");
    expect(nodeOf("resize").arguments.negative_prompt).toEqual({ $ref: "nodes.words.outputs.text" });
    const select = field$("negative_prompt").getByRole("combobox", { name: "negative_prompt" });
    expect(within(select).getAllByRole("option").map((option) => option.textContent)).toEqual(["words / text"]);
    expect(within(sources("negative_prompt")).getByRole("button", { name: "Reference" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(within(sources("negative_prompt")).getByRole("button", { name: "Constant value" }));
    expect(nodeOf("resize").arguments.negative_prompt).toBe("");
    expect(within(sources("api_key")).getAllByRole("button").map((button) => button.textContent)).toEqual(["Secret"]);
  });

  it("shows a reference that has no compatible source as such", () => {
    const { ops } = open({ nodes: [resize({ strength: { $ref: "nodes.gone.outputs.value" } })] });
    act(() => ops.selection.selectNode("resize"));
    const select = field$("strength").getByRole("combobox") as HTMLSelectElement;
    expect([select.disabled, select.textContent]).toEqual([true, "No compatible references"]);
  });

  it("offers promotion only for constants of ordinary nodes, and inlines a value back", () => {
    const { ops, present, nodeOf, store } = open({ nodes: [resize({ negative_prompt: "blurry", image: "assets/a.png" }), node("gen", "image.generate", { prompt: "a cat" })] });
    act(() => ops.selection.selectNode("gen"));
    expect(panel().queryByRole("button", { name: /^Create a reusable value/ })).toBeNull();
    act(() => ops.selection.selectNode("resize"));
    expect(panel().queryByRole("button", { name: "Create a reusable value for image" })).toBeNull();
    fireEvent.click(panel().getByRole("button", { name: "Create a reusable value for negative_prompt" }));
    expect(nodeOf("resize").arguments.negative_prompt).toEqual({ $ref: "nodes.resize-negative-prompt.outputs.text" });
    expect(store.getState().selectedNodeIds).toEqual(["resize-negative-prompt"]);
    const reusable = within(panel().getByRole("region", { name: "Reusable value" }));
    expect(reusable.getByText("1")).toBeTruthy();
    fireEvent.click(reusable.getByRole("button", { name: "Use value in resize" }));
    expect(nodeOf("resize").arguments.negative_prompt).toBe("blurry");
    expect(present().graph.nodes.map((candidate) => candidate.id)).toEqual(["resize", "gen"]);
    expect(store.getState().selectedNodeIds).toEqual(["resize"]);
  });

  it("lists every consumer of a value node", () => {
    const { ops } = open({
      nodes: [
        node("words", "text.value", { value: "x" }),
        resize({ negative_prompt: { $ref: "nodes.words.outputs.text" } }),
        node("other", "image.resize", { values: { a: { $ref: "nodes.words.outputs.text" } } }),
      ],
    });
    act(() => ops.selection.selectNode("words"));
    const reusable = within(panel().getByRole("region", { name: "Reusable value" }));
    expect(reusable.getAllByRole("button").slice(1).map((button) => button.textContent)).toEqual([
      "Use value in resize",
      "Use value in other",
      "Replace all connections with this value",
    ]);
    expect(reusable.getByText("2")).toBeTruthy();
  });

  it("adds members value_1 and value_2 to an object with extra members, and renames one on blur", () => {
    const { ops, nodeOf } = open({ nodes: [resize({ values: {} })] });
    act(() => ops.selection.selectNode("resize"));
    fireEvent.click(panel().getByRole("button", { name: "Add property" }));
    fireEvent.click(panel().getByRole("button", { name: "Add property" }));
    expect(nodeOf("resize").arguments.values).toEqual({ value_1: "", value_2: "" });
    const [first] = panel().getAllByRole("textbox", { name: "Variable name" });
    fireEvent.focus(first!);
    change(first!, "value_2");
    fireEvent.blur(first!);
    expect(Object.keys(nodeOf("resize").arguments.values as object)).toEqual(["value_1", "value_2"]);
    expect((first as HTMLInputElement).value).toBe("value_1");
    fireEvent.focus(first!);
    change(first!, "subject");
    fireEvent.keyDown(first!, { key: "Enter" });
    fireEvent.blur(first!);
    expect(Object.keys(nodeOf("resize").arguments.values as object)).toEqual(["subject", "value_2"]);
  });

  it("edits the execution settings; emptied attempts and timeout are removed", () => {
    const { ops, nodeOf } = open({ nodes: [resize({}, { execution: { max_attempts: 3, timeout_seconds: 30 } })] });
    act(() => ops.selection.selectNode("resize"));
    fireEvent.click(panel().getByRole("button", { name: "Execution" }));
    change(panel().getByRole("combobox", { name: "Cache" }), "never");
    const attempts = panel().getByRole("spinbutton", { name: "Attempts" });
    fireEvent.focus(attempts);
    change(attempts, "");
    expect(nodeOf("resize").execution).toEqual({ cache: "never", timeout_seconds: 30 });
    expect((attempts as HTMLInputElement).value).toBe("");
    fireEvent.blur(attempts);
    expect((attempts as HTMLInputElement).value).toBe("1");
    change(panel().getByRole("spinbutton", { name: "Timeout (seconds)" }), "");
    expect(nodeOf("resize").execution).toEqual({ cache: "never" });
  });

  it("renames on blur, keeps a refused name in the box, and exposes an output", () => {
    const { ops, store, present } = open({ nodes: [resize(), node("words", "text.value", { value: "" })] });
    act(() => ops.selection.selectNode("resize"));
    const id = panel().getByRole("textbox", { name: "Node ID" }) as HTMLInputElement;
    change(id, "words");
    fireEvent.blur(id);
    expect(store.getState().toasts.map((toast) => toast.message)).toContain("That node ID is already in use.");
    expect(id.value).toBe("words");
    change(id, "Resize");
    fireEvent.blur(id);
    expect(store.getState().toasts.map((toast) => toast.message)).toContain("Use a lowercase ID with letters, numbers, and hyphens.");
    change(id, "scale");
    fireEvent.keyDown(id, { key: "Enter" });
    fireEvent.blur(id);
    expect(store.getState().selectedNodeIds).toEqual(["scale"]);
    expect((panel().getByRole("textbox", { name: "Node ID" }) as HTMLInputElement).value).toBe("scale");
    fireEvent.click(panel().getByRole("button", { name: "Outputs" }));
    fireEvent.click(panel().getByRole("button", { name: "Add caption as a workflow output" }));
    expect(present().graph.outputs).toEqual({ caption: { $ref: "nodes.scale.outputs.caption" } });
    expect(store.getState().selectedOutputName).toBe("caption");
  });

  it("in Easy mode shows settings, tucks advanced options away and disconnects a reference", () => {
    const { ops, nodeOf } = open({ nodes: [node("words", "text.value", { value: "x" }), resize({ negative_prompt: { $ref: "nodes.words.outputs.text" } })] }, { mode: "easy" });
    act(() => ops.selection.selectNode("resize"));
    expect(panel().getByText("Scales an image.")).toBeTruthy();
    expect(panel().queryByRole("region", { name: "Identity" })).toBeNull();
    const settings = within(panel().getByRole("region", { name: "Settings" }));
    expect(settings.getAllByText(/./, { selector: ".argument-label" }).map((label) => label.firstChild!.textContent)).toEqual(["Image", "API key"]);
    fireEvent.click(settings.getByRole("button", { name: "Advanced options (8)" }));
    expect(settings.getByText("Connected to words · text")).toBeTruthy();
    fireEvent.click(settings.getByRole("button", { name: "Disconnect input" }));
    expect(nodeOf("resize").arguments.negative_prompt).toBe("");
    fireEvent.click(settings.getByRole("button", { name: "Hide advanced options" }));
    expect(settings.queryByText("Negative prompt")).toBeNull();
  });

  it("says when a node has no settings or no catalog entry", () => {
    const { ops } = open({ nodes: [node("odd", "unknown.kind"), node("gen", "image.generate")] }, { mode: "easy" });
    act(() => ops.selection.selectNode("odd"));
    expect(panel().getByText("Node definition unavailable")).toBeTruthy();
    expect(panel().getByRole("heading", { level: 2 }).textContent).toBe("unknown.kind");
    fireEvent.click(panel().getByRole("button", { name: "Delete node" }));
    expect(panel().getByRole("heading", { level: 2 }).textContent).toBe("Workflow");
  });
});

describe("the panel and the other inspectors", () => {
  it("heads a node with its title and category, goes back to the workflow and collapses", () => {
    const { ops, store } = open({ nodes: [resize()], name: "Pictures" });
    act(() => ops.selection.selectNode("resize"));
    expect(panel().getByRole("heading", { level: 2 }).textContent).toBe("Resize image");
    expect(panel().getByText("resize", { selector: ".inspector-heading-text p" })).toBeTruthy();
    expect(document.querySelector(".inspector-heading")!.className).toContain("cat-image");
    fireEvent.click(panel().getByRole("button", { name: "Back to workflow" }));
    expect(panel().getByRole("heading", { level: 2 }).textContent).toBe("Workflow");
    expect(panel().queryByRole("button", { name: "Back to workflow" })).toBeNull();
    fireEvent.click(panel().getByRole("button", { name: "Collapse inspector" }));
    expect(store.getState().rightCollapsed).toBe(true);
    expect(panel().queryByRole("heading")).toBeNull();
    fireEvent.click(panel().getByRole("button", { name: "Expand inspector" }));
    expect(store.getState().rightCollapsed).toBe(false);
  });

  it("summarises several selected nodes", () => {
    const { ops } = open({ nodes: [resize(), node("words", "text.value")], name: "Pictures" });
    act(() => ops.selection.selectNodes(["resize", "words"]));
    expect(panel().getByRole("heading", { level: 2 }).textContent).toBe("2 selected");
    expect(panel().getByText("Pictures")).toBeTruthy();
    expect(panel().getByRole("heading", { name: "2 selected nodes" })).toBeTruthy();
    expect(panel().getAllByRole("listitem").map((item) => item.textContent)).toEqual(["resize", "words"]);
  });

  it("edits a graph input's definition and value, renames and deletes it", () => {
    const { ops, present, store } = open(
      { inputs: { subject: { type: "string", required: true }, count: { type: "integer", minimum: 1, maximum: 4 } }, nodes: [resize({ negative_prompt: { $ref: "inputs.subject" } })] },
      { inputs: { subject: "a cat" } },
    );
    act(() => ops.selection.selectInput("subject"));
    expect(panel().getByRole("heading", { level: 2 }).textContent).toBe("Subject");
    const value = panel().getByRole("textbox", { name: "Subject" }) as HTMLTextAreaElement;
    expect([value.tagName, value.value]).toEqual(["TEXTAREA", "a cat"]);
    change(value, "a dog");
    expect(present().inputs).toEqual({ subject: "a dog" });
    fireEvent.click(panel().getByRole("switch", { name: "Required" }));
    expect(present().graph.inputs.subject).toEqual({ type: "string", required: false });
    change(panel().getByRole("combobox", { name: "Type" }), "enum");
    expect(present().graph.inputs.subject!.type).toBe("enum");
    const id = panel().getByRole("textbox", { name: "Input ID" });
    change(id, "topic");
    fireEvent.blur(id);
    expect(store.getState().selectedInputName).toBe("topic");
    expect(present().graph.nodes[0]!.arguments.negative_prompt).toEqual({ $ref: "inputs.topic" });
    act(() => ops.selection.selectInput("count"));
    const count = panel().getByRole("combobox", { name: "Count" });
    expect(within(count).getAllByRole("option").map((option) => option.textContent)).toEqual(["Use default", "1", "2", "3", "4"]);
    fireEvent.click(panel().getByRole("button", { name: "Delete input" }));
    expect(Object.keys(present().graph.inputs)).toEqual(["topic"]);
  });

  it("keeps an input type the list does not offer until another is chosen", () => {
    const { ops } = open({ inputs: { data: { type: "json" } } });
    act(() => ops.selection.selectInput("data"));
    const type = panel().getByRole("combobox", { name: "Type" }) as HTMLSelectElement;
    expect(type.value).toBe("json");
    expect(within(type).getAllByRole("option")[0]!.textContent).toBe("json");
  });

  it("edits a graph output's name and source", () => {
    const { ops, present, store } = open({
      nodes: [resize(), node("words", "text.value")],
      outputs: { image: { $ref: "nodes.resize.outputs.image" } },
    });
    act(() => ops.selection.selectOutput("image"));
    expect(panel().getByText("Graph output")).toBeTruthy();
    const source = panel().getByRole("combobox", { name: "Source" });
    expect(within(source).getAllByRole("option").map((option) => option.textContent)).toEqual(["resize / image", "resize / caption", "words / text"]);
    change(source, "nodes.words.outputs.text");
    expect(present().graph.outputs.image).toEqual({ $ref: "nodes.words.outputs.text" });
    const id = panel().getByRole("textbox", { name: "Output ID" });
    change(id, "Bad Name");
    fireEvent.blur(id);
    expect(store.getState().toasts.map((toast) => toast.message)).toContain("Use a lowercase output ID.");
    change(id, "text");
    fireEvent.blur(id);
    expect(Object.keys(present().graph.outputs)).toEqual(["text"]);
    fireEvent.click(panel().getByRole("button", { name: "Delete output" }));
    expect(present().graph.outputs).toEqual({});
  });

  // Enough text outputs that every reference select over them holds only its chosen one at first.
  const texts = Array.from({ length: LAZY_SELECT_ENTRIES + 1 }, (_, i) => node(`t${i}`, "text.value", { value: `${i}` }));
  type Opened = ReturnType<typeof open>;
  it.each([
    ["an argument's", (ops: Opened["ops"]) => ops.selection.selectNode("resize"), "negative_prompt", (opened: Opened) => opened.nodeOf("resize").arguments.negative_prompt],
    ["an output's", (ops: Opened["ops"]) => ops.selection.selectOutput("caption"), "Source", (opened: Opened) => opened.present().graph.outputs.caption],
  ])("fills %s long reference select when it is focused, choosing from every entry", (_, select, name, chosen) => {
    const opened = open({
      nodes: [...texts, resize({ negative_prompt: { $ref: "nodes.t7.outputs.text" } })],
      outputs: { caption: { $ref: "nodes.t7.outputs.text" } },
    });
    act(() => select(opened.ops));
    const box = panel().getByRole("combobox", { name }) as HTMLSelectElement;
    expect([...box.options].map((option) => option.textContent)).toEqual(["t7 / text"]);
    fireEvent.focus(box);
    const labels = [...box.options].map((option) => option.textContent);
    expect(labels.length).toBeGreaterThan(LAZY_SELECT_ENTRIES);
    expect(labels.slice(0, 3)).toEqual(["t0 / text", "t1 / text", "t2 / text"]);
    expect(box.selectedOptions[0]!.textContent).toBe("t7 / text");
    change(box, "nodes.t200.outputs.text");
    expect(chosen(opened)).toEqual({ $ref: "nodes.t200.outputs.text" });
  });

  it("edits a group and a note, and deletes them", () => {
    const { ops, present } = open(
      { nodes: [resize()] },
      {
        sidecar: {
          groups: { group: { x: 0, y: 0, width: 400, height: 600, title: "Group 1", node_ids: ["resize"] } },
          notes: { note: { x: 0, y: 0, width: 220, height: 120, text: "Add context for this workflow." } },
        },
      },
    );
    act(() => ops.selection.selectEditorItem("editor-group:group"));
    expect(panel().getByRole("heading", { level: 2 }).textContent).toBe("Group");
    change(panel().getByRole("textbox", { name: "Title" }), "Inputs");
    expect((panel().getByLabelText("Color") as HTMLInputElement).value).toBe("#5f8f7b");
    change(panel().getByRole("spinbutton", { name: "Width" }), "90");
    expect(present().sidecar.groups!.group).toMatchObject({ title: "Inputs", width: 90, height: 600 });
    expect(panel().getAllByRole("listitem").map((item) => item.textContent)).toEqual(["resize"]);
    fireEvent.click(panel().getByRole("button", { name: "Delete group" }));
    expect(present().sidecar.groups).toEqual({});
    act(() => ops.selection.selectEditorItem("editor-note:note"));
    change(panel().getByRole("textbox", { name: "Note" }), "Runs nightly.");
    change(panel().getByRole("spinbutton", { name: "Height" }), "");
    expect(present().sidecar.notes!.note).toMatchObject({ text: "Runs nightly.", height: 120 });
    fireEvent.click(panel().getByRole("button", { name: "Delete note" }));
    expect(present().sidecar.notes).toEqual({});
    act(() => ops.selection.selectEditorItem("editor-note:note"));
    expect(panel().getByText("Editor item unavailable")).toBeTruthy();
  });

  it("edits the graph, outlines its nodes and manages outputs and saved selections in Pro mode", () => {
    const { ops, present, store } = open(
      {
        name: "Pictures",
        nodes: [node("words", "text.value"), resize({ negative_prompt: { $ref: "nodes.words.outputs.text" } })],
        outputs: { image: { $ref: "nodes.resize.outputs.image" } },
      },
      { sidecar: { selection_sets: { selection: { node_ids: ["words", "resize"] } } } },
    );
    change(panel().getByRole("textbox", { name: "Name" }), "Portraits");
    expect(present().graph.name).toBe("Portraits");
    change(panel().getByRole("spinbutton", { name: "Parallel nodes" }), "4");
    expect(present().graph.execution).toEqual({ max_parallel_nodes: 4 });
    expect(within(panel().getByRole("group", { name: "Workflow summary" })).getAllByText(/./).map((item) => item.textContent)).toEqual([
      "2 nodes",
      "1 connection",
      "0 inputs",
      "1 outputs",
    ]);
    fireEvent.click(panel().getByRole("button", { name: "selection 2 nodes" }));
    expect(store.getState().selectedNodeIds).toEqual(["words", "resize"]);
    act(() => ops.selection.clearSelection());
    fireEvent.click(panel().getByRole("button", { name: "02 Resize image resize" }));
    expect(store.getState().selectedNodeIds).toEqual(["resize"]);
    act(() => ops.selection.clearSelection());
    fireEvent.click(panel().getByRole("button", { name: "Remove output image" }));
    expect(present().graph.outputs).toEqual({});
    expect(panel().getByText("No graph outputs")).toBeTruthy();
    fireEvent.click(panel().getByRole("button", { name: "Remove selection" }));
    expect(present().sidecar.selection_sets).toEqual({});
    expect(canUndo(store.getState().history)).toBe(true);
  });

  it("in Easy mode offers the outline and a tip instead of outputs and selections", () => {
    open({}, { mode: "easy" });
    expect(panel().getByRole("region", { name: "Workflow" })).toBeTruthy();
    expect(panel().getByText("To start the workflow outline, add a node.")).toBeTruthy();
    expect(panel().getByText("To edit a node, select it on the canvas or in the workflow outline.")).toBeTruthy();
    expect(panel().queryByRole("spinbutton", { name: "Parallel nodes" })).toBeNull();
  });

  it("draws the rows of a long outline near the view, each where its place in the whole list is", () => {
    const count = 1000;
    const { store } = open({ nodes: Array.from({ length: count }, (_, i) => node(`n${i}`, "text.value")) });
    const content = document.querySelector<HTMLElement>(".inspector-content")!;
    const list = document.querySelector<HTMLElement>(".graph-outline")!;
    // A layout: the view 600 px high at the page's top, the list 200 px into the content, rows 30 px apart.
    let scrolled = 0;
    Object.defineProperty(content, "clientHeight", { value: 600 });
    content.getBoundingClientRect = () => ({ top: 0 }) as DOMRect;
    list.getBoundingClientRect = () => ({ top: 200 - scrolled }) as DOMRect;
    const offset = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetTop")!;
    Object.defineProperty(HTMLElement.prototype, "offsetTop", {
      configurable: true,
      get(this: HTMLElement) {
        return 30 * (Number(this.getAttribute("aria-posinset")) - 1);
      },
    });
    try {
      const drawn = () => {
        const rows = [...list.querySelectorAll("li")];
        return [rows.length, rows[0]!.getAttribute("aria-posinset"), rows.at(-1)!.getAttribute("aria-setsize"), list.style.paddingTop, list.style.paddingBottom];
      };
      // The first rows before the list is measured, then those near the view.
      act(() => void fireEvent.scroll(content));
      expect(drawn()).toEqual([150, "1", "1000", "0px", `${850 * 30}px`]);
      scrolled = 15000;
      act(() => void fireEvent.scroll(content));
      expect(drawn()).toEqual([300, "351", "1000", `${350 * 30}px`, `${350 * 30}px`]);
      fireEvent.click([...list.querySelectorAll("button")].find((button) => button.textContent === "500 Text n499")!);
      expect(store.getState().selectedNodeIds).toEqual(["n499"]);
    } finally {
      Object.defineProperty(HTMLElement.prototype, "offsetTop", offset);
    }
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LoadedTemplate, TemplatesReply } from "../backend/replies";
import type { OstrelRuntime } from "../backend/runtime";
import { downloadFile } from "../host/download";
import type { OstrelDocument, OstrelProject, WorkflowGraph, WorkflowNode } from "../model/documents";
import { createGraph, createSidecar } from "../model/graph";
import { canUndo, historyDirty } from "../model/history";
import type { JsonValue } from "../model/json";
import { memoryStorage } from "../testing/memory-storage";
import { createProgramFromGraph } from "../model/program";
import type { CommandDocument, TemplateEntry } from "../model/records";
import { createWorkspace } from "./workspace";
import { openOn } from "../testing/workspace-fixture";

// A browser's download, which says nothing of where it went, unless a test says otherwise.
vi.mock("../host/download", async (original) => ({ ...(await original<typeof import("../host/download")>()), downloadFile: vi.fn(async () => null) }));

const command = <T = JsonValue,>(result: unknown, exit_code = 0, stderr = ""): CommandDocument<T> => ({ exit_code, result, stdout: "", stderr }) as CommandDocument<T>;
const node = (id: string, args: WorkflowNode["arguments"] = {}): WorkflowNode => ({ id, kind: "text.value", arguments: args });
const graph = (name: string, nodes: WorkflowNode[] = [node("hello")]): WorkflowGraph => ({ ...createGraph(), name, nodes });
const document = (name: string, extra: Partial<OstrelDocument> = {}): OstrelDocument => ({ graph: graph(name), inputs: {}, sidecar: createSidecar(), ...extra });
const entry = (id: string): TemplateEntry => ({ id, title: `Template ${id}`, description: "", tags: [] });
const catalog = (...ids: string[]): TemplatesReply => ({ available: true, document: command({ templates: ids.map(entry) }) });

/** A promise settled from outside, for a backend call still under way. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => ((resolve = yes), (reject = no)));
  return { promise, resolve, reject };
}

function open(runtime: Partial<OstrelRuntime> = {}, start: OstrelDocument = document("My Flow!")) {
  const saves = async (project: OstrelProject) => ({ status: "saved", path: project.path });
  const workspace = createWorkspace({ saveProject: saves, ...runtime } as OstrelRuntime, memoryStorage());
  openOn(workspace, start);
  const replaced = vi.fn();
  workspace.ops.document.onReplace(replaced);
  const state = () => workspace.store.getState();
  const present = () => state().history.present;
  const toasts = () => state().toasts.map(({ tone, title, message }) => [tone, title, message]);
  const drawer = () => [state().diagnosticTitle, state().diagnostics.map(({ severity, title, message }) => [severity, title, message])];
  // A dirty document with a selection, so that a replacement visibly clears both.
  const edit = (name = "Edited") => {
    workspace.ops.document.setGraph({ ...present().graph, name });
    workspace.ops.selection.selectNode("hello");
  };
  return { ...workspace, replaced, state, present, toasts, drawer, edit };
}

const file = (name: string, content: unknown) => new File([typeof content === "string" ? content : JSON.stringify(content)], name, { type: "application/json" });

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.mocked(downloadFile).mockClear();
});

describe("saving", () => {
  it("asks for the first-save path, then saves there, marks the sent document saved and keeps the path", async () => {
    const saveProject = vi.fn(async (project: OstrelProject) => ({ status: "saved", path: project.path }));
    const { ops, state, toasts, drawer, edit, present } = open({ saveProject });
    edit("My Flow!");
    await ops.projects.saveWorkflow();
    expect(saveProject).not.toHaveBeenCalled();
    expect([state().dialog, state().savePath]).toEqual(["save", "workflows/my-flow"]);

    ops.projects.setSavePath("workflows/mine");
    await ops.projects.submitSaveDialog();
    expect(saveProject).toHaveBeenCalledWith({ path: "workflows/mine", ...present() });
    expect([state().dialog, state().history.projectPath, historyDirty(state().history), state().busy, state().drawerOpen]).toEqual([null, "workflows/mine", false, null, false]);
    expect(drawer()).toEqual(["Saved", [["success", "Project saved", "workflows/mine"]]]);
    expect(toasts()).toEqual([["success", "Workflow saved", "workflows/mine"]]);

    // Every later save goes to the project path, without asking.
    edit("Later");
    await ops.projects.saveWorkflow();
    expect(saveProject).toHaveBeenLastCalledWith(expect.objectContaining({ path: "workflows/mine" }));
    expect(state().dialog).toBe(null);
  });

  it("an empty path in the save dialog asks again, prefilled from the graph's name", async () => {
    const saveProject = vi.fn();
    const { ops, state } = open({ saveProject }, document("!!!"));
    ops.frame.openDialog("save");
    ops.projects.setSavePath("");
    await ops.projects.submitSaveDialog();
    expect(saveProject).not.toHaveBeenCalled();
    expect([state().dialog, state().savePath]).toEqual(["save", "workflows/workflow"]);
  });

  it("an edit made while the save runs keeps the document dirty", async () => {
    const reply = deferred<{ status: string; path: string }>();
    const { ops, state, edit, present } = open({ saveProject: () => reply.promise });
    edit("Sent");
    const sent = present();
    const saving = ops.projects.saveProject("workflows/a");
    expect(state().busy).toBe("Saving");
    edit("Typed meanwhile");
    reply.resolve({ status: "saved", path: "workflows/a" });
    await saving;
    expect(historyDirty(state().history)).toBe(true);
    ops.document.undo();
    expect(present()).toEqual(sent);
    expect(historyDirty(state().history)).toBe(false);
  });

  it("a failed save changes neither the document's state nor its path", async () => {
    const { ops, state, toasts, drawer, edit } = open({ saveProject: async () => Promise.reject("permission denied (os error 13)") });
    edit();
    await ops.projects.saveProject("workflows/a");
    expect([state().history.projectPath, historyDirty(state().history), state().busy, state().drawerOpen]).toEqual([null, true, null, true]);
    expect(drawer()).toEqual(["Save failed", [["blocker", "Save failed", "permission denied (os error 13)"]]]);
    expect(toasts()).toEqual([["error", "Save failed", "permission denied (os error 13)"]]);
  });
});

describe("opening", () => {
  const projects = [{ path: "a", name: "a", modified_at: "2026-01-02T03:04:05+00:00" }];

  it("lists the projects in the open dialog, or reports why it cannot", async () => {
    const listed = open({ projects: async () => ({ projects }) });
    await listed.ops.projects.openWorkflow();
    expect([listed.state().dialog, listed.state().projects]).toEqual(["open", projects]);

    const refused = open({ projects: async () => Promise.reject(new Error("IO error for operation on /w: denied")) });
    await refused.ops.projects.openWorkflow();
    expect([refused.state().dialog, refused.drawer()[0]]).toEqual([null, "Could not load the project list"]);
  });

  it("opens a project clean, with its program and path, as one undo step, the selection cleared", async () => {
    const program = createProgramFromGraph(graph("Opened"));
    const project: OstrelProject = { path: "sub/b", ...document("Opened", { inputs: { a: 1 }, program }) };
    const { ops, state, present, replaced, toasts, edit } = open({ projects: async () => ({ projects }), loadProject: async () => project });
    edit();
    await ops.projects.openWorkflow();
    const loading = ops.projects.loadProject("sub/b");
    expect(state().busy).toBe("Opening");
    await loading;
    expect(present()).toEqual({ graph: project.graph, inputs: { a: 1 }, sidecar: project.sidecar, program });
    expect([historyDirty(state().history), canUndo(state().history), state().history.projectPath, state().selectedNodeIds, state().dialog, state().busy]).toEqual([
      false,
      true,
      "sub/b",
      [],
      null,
      null,
    ]);
    expect(replaced).toHaveBeenCalledTimes(1);
    expect(toasts()).toEqual([
      ["info", "Workflow replaced", "The previous workflow had unsaved changes. Undo brings it back."],
      ["success", "Workflow opened", "sub/b"],
    ]);
  });

  it("a failed open keeps the dialog, the document and its path", async () => {
    const { ops, state, present, replaced, drawer, edit } = open({
      projects: async () => ({ projects }),
      loadProject: async () => Promise.reject("workflow project does not exist: gone"),
    });
    edit();
    const before = present();
    await ops.projects.openWorkflow();
    await ops.projects.loadProject("gone");
    expect([present(), state().dialog, state().history.projectPath, replaced.mock.calls.length]).toEqual([before, "open", null, 0]);
    expect(drawer()).toEqual(["Open failed", [["blocker", "Open failed", "workflow project does not exist: gone"]]]);
  });
});

describe("project packages", () => {
  it("exports the current document as <slug>.vorngraph.json and changes nothing in it", async () => {
    const exportProject = vi.fn(async (sent: OstrelDocument) => ({ contract_version: "vorn.run/graph-ostrel-project.v1" as const, ...sent }));
    const { ops, state, present, toasts, drawer, edit } = open({ exportProject });
    edit("Portrait Batch");
    const before = state().history;
    await ops.projects.exportProject();
    expect(exportProject).toHaveBeenCalledWith(present());
    const [fileName, blob] = vi.mocked(downloadFile).mock.calls[0];
    expect(fileName).toBe("portrait-batch.vorngraph.json");
    expect(blob.type).toBe("application/json");
    expect(await blob.text()).toBe(`${JSON.stringify({ contract_version: "vorn.run/graph-ostrel-project.v1", ...present() }, null, 2)}\n`);
    expect(state().history).toBe(before);
    expect(drawer()).toEqual(["Exported", [["success", "Project exported", "portrait-batch.vorngraph.json"]]]);
    expect(toasts()).toEqual([["success", "Project exported", "portrait-batch.vorngraph.json"]]);
  });

  // The desktop shell says where it saved the file (numbered when the name was taken), or why not.
  it.each<[string, () => Promise<string | null>, [string, unknown[][]]]>([
    [
      "the saved file and its folder",
      async () => "/home/ana/Downloads/portrait-batch (1).vorngraph.json",
      ["Exported", [["success", "Project exported", "portrait-batch (1).vorngraph.json in /home/ana/Downloads"]]],
    ],
    [
      "a save that failed as an export that failed",
      () => Promise.reject("the download folder /home/ana/Downloads cannot be used: Not a directory"),
      ["Export failed", [["blocker", "Export failed", "the download folder /home/ana/Downloads cannot be used: Not a directory"]]],
    ],
  ])("on the desktop an export reports %s", async (_case, saved, reported) => {
    vi.mocked(downloadFile).mockImplementationOnce(saved);
    const exportProject = async (sent: OstrelDocument) => ({ contract_version: "vorn.run/graph-ostrel-project.v1" as const, ...sent });
    const { ops, drawer, edit } = open({ exportProject });
    edit("Portrait Batch");
    await ops.projects.exportProject();
    expect(drawer()).toEqual(reported);
  });

  it("a failed export downloads nothing", async () => {
    const { ops, drawer } = open({ exportProject: async () => Promise.reject("graph must be an object") });
    await ops.projects.exportProject();
    expect(downloadFile).not.toHaveBeenCalled();
    expect(drawer()[0]).toBe("Export failed");
  });

  it("imports a package file as an unsaved document without a path, on the canvas", async () => {
    const imported = document("Imported", { inputs: { prompt: "x" }, program: createProgramFromGraph(graph("Imported")) });
    const importProject = vi.fn(async () => imported);
    const { ops, state, present, replaced, toasts, drawer, edit } = open({ importProject });
    edit();
    ops.frame.setView("runs");
    await ops.projects.saveProject("workflows/kept");
    expect(state().history.projectPath).toBe("workflows/kept");
    const content = { contract_version: "vorn.run/graph-ostrel-project.v1", ...imported };
    await ops.projects.importProjectFile(file("batch.vorngraph.json", content));
    expect(importProject).toHaveBeenCalledWith(content);
    expect(present()).toEqual(imported);
    expect([historyDirty(state().history), canUndo(state().history), state().history.projectPath, state().selectedNodeIds, state().view, state().busy]).toEqual([
      true,
      true,
      null,
      [],
      "canvas",
      null,
    ]);
    expect(replaced).toHaveBeenCalledTimes(1);
    expect(drawer()).toEqual(["Imported", [["success", "Project imported", "batch.vorngraph.json"]]]);
    expect(toasts().at(-1)).toEqual(["success", "Project imported", "batch.vorngraph.json"]);
  });

  it.each([
    ["two missing models", ["image-krea2-turbo"], [["info", "This graph needs 2 models you haven\u2019t installed"]]],
    ["nothing missing", ["image-krea2-turbo", "image-xl-licensed", "video-lite-v1"], []],
    ["no model inventory", [], []],
  ])("warns after an import about %s", async (_case, installed, notices) => {
    const nodes = [node("a", { model: "image-xl-licensed" }), node("b", { model: "video-lite-v1" }), node("c", { model: "image-krea2-turbo" })];
    const { ops, store, toasts } = open({ importProject: async () => ({ ...document("M"), graph: graph("M", nodes) }) });
    store.setState({ availableModels: installed });
    await ops.projects.importProjectFile(file("m.json", {}));
    expect(toasts().slice(1).map(([tone, title]) => [tone, title])).toEqual(notices);
    if (notices.length > 0) {
      expect(toasts()[1][2]).toBe("image-xl-licensed, video-lite-v1. Choose another model on the node or use an executor with the required model.");
    }
  });

  it.each([
    ["a damaged file", file("broken.vorngraph.json", "{ not json"), 0, /^Invalid broken\.vorngraph\.json: /],
    ["a refused package", file("v2.vorngraph.json", { contract_version: "vorn.run/graph-ostrel-project.v2" }), 1, /^project package must use vorn\.run\/graph-ostrel-project\.v1$/],
    [
      "a package whose 64-bit seed the editor would round",
      file("seed.vorngraph.json", '{"contract_version": "vorn.run/graph-ostrel-project.v1", "inputs": {"seed": 9223372036854775807}}'),
      0,
      /^Invalid seed\.vorngraph\.json: the integer 9223372036854775807 at line 1, column 77 cannot be kept exactly/,
    ],
  ])("%s changes nothing and shows Import failed", async (_case, chosen, calls, message) => {
    const importProject = vi.fn(async () => Promise.reject("project package must use vorn.run/graph-ostrel-project.v1"));
    const { ops, state, present, replaced, drawer, edit } = open({ importProject });
    edit();
    const before = present();
    await ops.projects.importProjectFile(chosen);
    expect(importProject).toHaveBeenCalledTimes(calls);
    expect([present(), historyDirty(state().history), replaced.mock.calls.length, state().busy]).toEqual([before, true, 0, null]);
    const [title, [[severity, , text]]] = drawer() as [string, string[][]];
    expect([title, severity]).toEqual(["Import failed", "blocker"]);
    expect(text).toMatch(message);
  });
});

describe("templates", () => {
  const prepared: LoadedTemplate = {
    graph: { ...graph("Tone demo"), inputs: { frequency: { type: "number", default: 440 } } },
    inputs: { frequency: 440 },
    sidecar: createSidecar(),
    document: command({ source: "local", status: "loaded", template_id: "tone-demo" }),
  };

  it("prepares a template in its dialog and creates an unsaved workflow from the edited values", async () => {
    const { ops, state, present, replaced, toasts, drawer, edit } = open({ loadTemplate: async () => prepared });
    edit();
    await ops.projects.saveProject("workflows/kept");
    expect(state().history.projectPath).toBe("workflows/kept");
    const loading = ops.projects.loadTemplate("tone-demo");
    expect(state().busy).toBe("Loading template");
    await loading;
    expect([state().dialog, state().templateDraft]).toEqual(["template", { id: "tone-demo", graph: prepared.graph, inputs: prepared.inputs, sidecar: prepared.sidecar }]);
    expect(present().graph.name).toBe("Edited");

    ops.projects.setTemplateInputs({ frequency: 880 });
    ops.projects.applyTemplate();
    expect(present()).toEqual({ graph: prepared.graph, inputs: { frequency: 880 }, sidecar: prepared.sidecar });
    expect([historyDirty(state().history), canUndo(state().history), state().history.projectPath, state().selectedNodeIds, state().dialog]).toEqual([true, true, null, [], null]);
    expect(replaced).toHaveBeenCalledTimes(1);
    expect(drawer()).toEqual(["Template loaded", [["success", "Template loaded", "tone-demo"]]]);
    expect(toasts().at(-1)).toEqual(["success", "Template loaded", "Tone demo"]);
    // The prepared template stays until the next load.
    expect(state().templateDraft?.inputs).toEqual({ frequency: 880 });
  });

  it("a failed load opens no dialog; Create workflow without a prepared template does nothing", async () => {
    const { ops, state, present, drawer } = open({ loadTemplate: async () => Promise.reject("workflow tools are unavailable") });
    await ops.projects.loadTemplate("portrait-batch");
    expect([state().dialog, drawer()[0]]).toEqual([null, "Could not load the template"]);
    const before = present();
    ops.projects.applyTemplate();
    expect(present()).toBe(before);
  });

  it("publishes with the form's defaults and parsed tags, then lists the new template", async () => {
    const publishTemplate = vi.fn(async () => ({ template: entry("portrait-batch"), document: command({ status: "published" }) }));
    const { ops, state, toasts, drawer, edit, present } = open({ publishTemplate, templates: async () => catalog("portrait-batch", "tone-demo") });
    edit("Portrait Batch");
    ops.projects.openPublishTemplate();
    expect([state().dialog, state().publishDraft]).toEqual([
      "publish",
      { template_id: "portrait-batch", title: "Portrait Batch", description: "Reusable Portrait Batch workflow.", tags: "" },
    ]);
    ops.projects.setPublishDraft({ ...state().publishDraft, tags: " portrait , ,video" });
    await ops.projects.publishTemplate();
    expect(publishTemplate).toHaveBeenCalledWith(present().graph, present().inputs, {
      template_id: "portrait-batch",
      title: "Portrait Batch",
      description: "Reusable Portrait Batch workflow.",
      tags: ["portrait", "video"],
    });
    expect([state().dialog, state().templates.map((template) => template.id), state().workflowToolsAvailable, state().busy]).toEqual([
      null,
      ["portrait-batch", "tone-demo"],
      true,
      null,
    ]);
    expect(drawer()).toEqual(["Template published", [["success", "Template published", "portrait-batch"]]]);
    expect(toasts()).toEqual([["success", "Template published", "Portrait Batch"]]);
  });

  it("a refused publish keeps its dialog open and does not ask for the catalog", async () => {
    const templates = vi.fn();
    const { ops, state, drawer } = open({ publishTemplate: async () => Promise.reject("template_id must be a non-empty string"), templates });
    ops.projects.openPublishTemplate();
    await ops.projects.publishTemplate();
    expect([state().dialog, templates.mock.calls.length]).toEqual(["publish", 0]);
    expect(drawer()).toEqual(["Template publishing failed", [["blocker", "Template publishing failed", "template_id must be a non-empty string"]]]);
  });

  it("a publish whose catalog refresh fails is reported as published, and the refresh failure on its own", async () => {
    const { ops, state, toasts, drawer } = open({
      publishTemplate: async () => ({ template: entry("my-flow"), document: command({}) }),
      templates: async () => Promise.reject(new Error("Invalid IPC ostrel_templates.document.result.templates[0].title: expected a string")),
    });
    state().templates.push(entry("old"));
    ops.projects.openPublishTemplate();
    await ops.projects.publishTemplate();
    expect(state().dialog).toBe(null);
    expect(toasts().map(([tone, title]) => [tone, title])).toEqual([
      ["success", "Template published"],
      ["error", "Could not refresh the templates"],
    ]);
    expect(drawer()[0]).toBe("Could not refresh the templates");
    expect(toasts().some(([, title]) => title === "Template publishing failed")).toBe(false);
    expect(state().templates.map((template) => template.id)).toEqual(["old"]);
  });
});

describe("Comfy import", () => {
  const comfy = { "1": { class_type: "CLIPTextEncode", inputs: { text: "a fox" } } };
  const imported: LoadedTemplate = {
    graph: graph("Imported comfy"),
    inputs: { prompt: "a fox" },
    sidecar: createSidecar(),
    document: command({ status: "imported", diagnostics: [{ severity: "warning", title: "Unsupported node", message: "KSamplerAdvanced" }] }),
  };

  it("inspects the chosen file, shows its report, and imports it with the typed model", async () => {
    const inspectComfy = vi.fn(async () => command({ status: "ok", node_count: 1 }));
    const importComfy = vi.fn(async () => imported);
    const { ops, state, present, replaced, toasts, drawer, edit } = open({ inspectComfy, importComfy });
    edit();
    await ops.projects.saveProject("workflows/kept");
    expect(state().history.projectPath).toBe("workflows/kept");
    const inspecting = ops.projects.chooseComfyWorkflow(file("flow.json", comfy));
    expect(state().busy).toBe("Inspecting import");
    await inspecting;
    expect(inspectComfy).toHaveBeenCalledWith(comfy);
    expect([state().dialog, state().comfyWorkflow, state().comfyReport, state().comfyModel]).toEqual(["comfy", comfy, { status: "ok", node_count: 1 }, "image-krea2-turbo"]);

    ops.projects.setComfyModel("video-lite-v1");
    await ops.projects.importComfy();
    expect(importComfy).toHaveBeenCalledWith(comfy, "video-lite-v1");
    expect(present()).toEqual({ graph: imported.graph, inputs: imported.inputs, sidecar: imported.sidecar });
    expect([historyDirty(state().history), state().history.projectPath, state().selectedNodeIds, state().dialog, state().drawerOpen, state().comfyModel]).toEqual([
      true,
      null,
      [],
      null,
      true,
      "video-lite-v1",
    ]);
    expect(replaced).toHaveBeenCalledTimes(1);
    expect(drawer()).toEqual(["Comfy import", [["warning", "Unsupported node", "KSamplerAdvanced"]]]);
    expect(toasts().at(-1)).toEqual(["success", "ComfyUI workflow imported", "Review the import report in diagnostics."]);
  });

  it("a failed inspection still opens the dialog with what it reported", async () => {
    const { ops, state } = open({ inspectComfy: async () => command(null, 1, "error: not a Comfy workflow document") });
    await ops.projects.chooseComfyWorkflow(file("empty.json", {}));
    expect([state().dialog, state().comfyReport]).toEqual(["comfy", null]);
  });

  it.each([
    ["a file that is no JSON", file("flow.json", "{"), undefined, /^Invalid flow\.json: /],
    ["no workflow tools", file("flow.json", comfy), "workflow tools are unavailable", /^workflow tools are unavailable$/],
  ])("%s: the dialog does not open", async (_case, chosen, refusal, message) => {
    const inspectComfy = vi.fn(async () => Promise.reject(refusal));
    const { ops, state, drawer } = open({ inspectComfy });
    await ops.projects.chooseComfyWorkflow(chosen);
    expect(state().dialog).toBe(null);
    const [title, [[, , text]]] = drawer() as [string, string[][]];
    expect(title).toBe("ComfyUI inspection failed");
    expect(text).toMatch(message);
  });

  it("a failed import keeps the dialog and the document; Import without an inspected workflow does nothing", async () => {
    const importComfy = vi.fn(async () => Promise.reject("model must be a non-empty string"));
    const { ops, state, present, drawer } = open({ importComfy, inspectComfy: async () => command({}) });
    const before = present();
    await ops.projects.importComfy();
    expect(importComfy).not.toHaveBeenCalled();
    await ops.projects.chooseComfyWorkflow(file("flow.json", comfy));
    await ops.projects.importComfy();
    expect([present(), state().dialog, drawer()[0]]).toEqual([before, "comfy", "ComfyUI import failed"]);
  });
});

describe("whole-document replacements", () => {
  const incoming = document("Incoming", { inputs: { a: 2 } });
  const prepared: LoadedTemplate = { ...incoming, document: command({}) };
  const runtime: Partial<OstrelRuntime> = {
    loadProject: async (path) => ({ path, ...document("Other") }),
    importProject: async () => incoming,
    loadTemplate: async () => prepared,
    inspectComfy: async () => command({}),
    importComfy: async () => prepared,
  };
  type Ops = ReturnType<typeof open>["ops"];
  // Each replacement, and the name, project path and unsaved mark of the document it brings.
  it.each<[string, (ops: Ops) => Promise<unknown> | void, string, string | null, boolean]>([
    ["New workflow", (ops) => ops.editing.newWorkflow(), "Untitled workflow", null, false],
    ["Open workflow", (ops) => ops.projects.loadProject("workflows/other"), "Other", "workflows/other", false],
    ["Import project file", (ops) => ops.projects.importProjectFile(file("in.vorngraph.json", { contract_version: "vorn.run/graph-ostrel-project.v1", ...incoming })), "Incoming", null, true],
    ["a template", async (ops) => (await ops.projects.loadTemplate("t"), ops.projects.applyTemplate()), "Incoming", null, true],
    ["a Comfy import", async (ops) => (await ops.projects.chooseComfyWorkflow(file("flow.json", {})), await ops.projects.importComfy()), "Incoming", null, true],
  ])("%s is one undo step: the document replaced comes back whole, with its path and unsaved mark", async (_case, replace, name, path, dirty) => {
    const start = document("Mine", { inputs: { a: 1 }, program: createProgramFromGraph(graph("Mine")) });
    const { ops, state, present, replaced, edit } = open(runtime, start);
    await ops.projects.saveProject("workflows/mine");
    edit("Mine, edited");
    const before = present();
    const brought = () => [present().graph.name, state().history.projectPath, historyDirty(state().history)];
    await replace(ops);
    expect(brought()).toEqual([name, path, dirty]);

    ops.selection.selectNode("hello");
    ops.document.undo();
    expect([present(), state().history.projectPath, historyDirty(state().history), replaced.mock.calls.length, state().selectedNodeIds]).toEqual([
      before,
      "workflows/mine",
      true,
      2,
      [],
    ]);
    ops.document.redo();
    expect([...brought(), replaced.mock.calls.length]).toEqual([name, path, dirty, 3]);

    // The toast's Undo, after an edit of the new document: back to the one replaced, whole; redo
    // gives the replacement and that edit again.
    ops.document.setGraph({ ...present().graph, name: "Changed" });
    state().toasts.find((toast) => toast.title === "Workflow replaced")!.action!.run();
    expect([present(), state().history.projectPath, historyDirty(state().history)]).toEqual([before, "workflows/mine", true]);
    ops.document.redo();
    ops.document.redo();
    expect(present().graph.name).toBe("Changed");

    // Below the replacement, the replaced document's own steps: the edit, then its saved state.
    ops.document.undo();
    ops.document.undo();
    ops.document.undo();
    expect([present(), historyDirty(state().history), canUndo(state().history)]).toEqual([start, false, false]);
  });

  it("a replaced document without unsaved changes is undone without a toast", async () => {
    const { ops, state, present, toasts } = open(runtime);
    ops.editing.newWorkflow();
    expect(toasts()).toEqual([]);
    ops.document.undo();
    expect(present().graph.name).toBe("My Flow!");
    expect(historyDirty(state().history)).toBe(false);
  });
});

describe("program compilation", () => {
  const compiledGraph: WorkflowGraph = { ...graph("Compiled", [node("step-a"), node("step-b", { value: { $ref: "nodes.step-a.outputs.text" } })]) };

  it("replaces the graph by the compiled one, laid out anew, as one undo step keeping inputs, program and path", async () => {
    const program = createProgramFromGraph(graph("P"));
    const compileProgram = vi.fn(async () => ({ graph: compiledGraph, report: { status: "compiled", node_count: 2 }, document: command({}) }));
    const start = document("P", { inputs: { a: 1 }, program });
    const { ops, state, present, drawer } = open({ compileProgram }, start);
    await ops.projects.saveProject("p");
    ops.frame.setView("program");
    await ops.projects.compileProgram();
    expect(compileProgram).toHaveBeenCalledWith(program);
    expect(present().graph).toBe(compiledGraph);
    expect([present().inputs, present().program, state().history.projectPath, state().view, state().drawerOpen]).toEqual([{ a: 1 }, program, "p", "canvas", true]);
    expect(Object.keys(present().sidecar.nodes)).toEqual(["step-a", "step-b"]);
    expect(present().sidecar.nodes["step-b"].x).toBeGreaterThan(present().sidecar.nodes["step-a"].x);
    expect(drawer()).toEqual(["Program compiled", [["success", "Program compiled", '{"status":"compiled","node_count":2}']]]);
    ops.document.undo();
    expect(present()).toEqual(start);
  });

  it("does nothing without a program, and a failure leaves the document as it was", async () => {
    const compileProgram = vi.fn(async () => Promise.reject("error: unknown module: missing"));
    const without = open({ compileProgram });
    await without.ops.projects.compileProgram();
    expect(compileProgram).not.toHaveBeenCalled();

    const start = document("P", { program: createProgramFromGraph(graph("P")) });
    const { ops, present, drawer } = open({ compileProgram }, start);
    await ops.projects.compileProgram();
    expect(present()).toEqual(start);
    expect(drawer()).toEqual(["Program compilation failed", [["blocker", "Program compilation failed", "error: unknown module: missing"]]]);
  });
});

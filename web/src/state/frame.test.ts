import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OstrelRuntime } from "../backend/runtime";
import { createGraph } from "../model/graph";
import { canUndo, historyDirty, type KeyValueStorage } from "../model/history";
import { memoryStorage } from "../testing/memory-storage";
import type { CommandDocument } from "../model/records";
import { createWorkspace } from "./workspace";

const brokenStorage: KeyValueStorage = {
  getItem: () => {
    throw new Error("no storage");
  },
  setItem: () => {
    throw new Error("no storage");
  },
  removeItem: () => {
    throw new Error("no storage");
  },
};

function open(entries: Record<string, string> = {}, runtime: Partial<OstrelRuntime> = {}) {
  const storage = memoryStorage(entries);
  return { storage, ...createWorkspace(runtime as OstrelRuntime, storage) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("mode switch", () => {
  it("stores the mode, falls back from a Pro-only view and says so once", () => {
    const { store, ops, storage } = open({ "vorn-ostrel-mode": "pro" });
    ops.frame.setView("json");
    ops.frame.switchMode("pro");
    expect(store.getState().toasts).toEqual([]);
    ops.frame.switchMode("easy");
    expect(store.getState()).toMatchObject({ mode: "easy", view: "canvas" });
    expect(storage.entries["vorn-ostrel-mode"]).toBe("easy");
    expect(store.getState().toasts).toEqual([
      { id: 1, tone: "info", title: "Easy mode", message: "The editor shows essential settings. Your workflow stays the same." },
    ]);
    ops.frame.setView("runs");
    ops.frame.switchMode("pro");
    expect(store.getState()).toMatchObject({ mode: "pro", view: "runs" });
    expect(store.getState().toasts[1]).toMatchObject({ title: "Pro mode", message: "The editor shows all workflow and execution settings." });
  });

  it("still switches when storage refuses the mode, and never touches the document", () => {
    const { store, ops } = createWorkspace({} as OstrelRuntime, brokenStorage);
    const before = store.getState().history;
    ops.frame.switchMode("pro");
    expect(store.getState().mode).toBe("pro");
    expect(store.getState().history).toBe(before);
  });
});

describe("panel flags", () => {
  it("writes all three once at opening, then each when it changes", () => {
    const { ops, storage } = open({ "vorn-ostrel-left-collapsed": "yes" });
    expect(storage.entries).toMatchObject({
      "vorn-ostrel-left-collapsed": "0",
      "vorn-ostrel-right-collapsed": "0",
      "vorn-ostrel-canvas-focus": "1",
    });
    ops.frame.setLeftCollapsed(true);
    ops.frame.setRightCollapsed(true);
    ops.frame.setFocusCanvas(false);
    expect(storage.entries).toMatchObject({
      "vorn-ostrel-left-collapsed": "1",
      "vorn-ostrel-right-collapsed": "1",
      "vorn-ostrel-canvas-focus": "0",
    });
  });
});

describe("palette, help, dialogs", () => {
  it("opens the palette with a scope and a point, and forgets the point when it closes", () => {
    const { store, ops } = open();
    ops.frame.openPalette("nodes", { x: 10, y: 20 });
    expect(store.getState()).toMatchObject({ paletteOpen: true, paletteScope: "nodes", palettePosition: { x: 10, y: 20 } });
    ops.frame.closePalette();
    expect(store.getState()).toMatchObject({ paletteOpen: false, palettePosition: null });
    ops.frame.openPalette();
    expect(store.getState()).toMatchObject({ paletteOpen: true, paletteScope: "all", palettePosition: null });
  });

  it.each([
    [[], "Saved group"],
    [["a"], "a"],
    [["a", "b"], "Saved group"],
  ])("names a preset of the selection %j %s", (ids, name) => {
    const { store, ops } = open();
    ops.selection.selectNodes(ids);
    ops.frame.openPresetDialog();
    expect(store.getState()).toMatchObject({ dialog: "preset", presetName: name });
  });
});

describe("JSON view", () => {
  const graphText = (name: string) => JSON.stringify({ ...createGraph(), name });

  it("applies a workflow: one undo step, the typed text dropped, canvas shown, a toast", () => {
    const { store, ops } = open();
    ops.frame.setView("json");
    ops.jsonView.setJsonViewText(graphText("Applied"));
    ops.jsonView.applyJsonView();
    const state = store.getState();
    expect(state.history.present.graph.name).toBe("Applied");
    expect([canUndo(state.history), historyDirty(state.history), state.jsonText, state.jsonError, state.view]).toEqual([true, true, null, null, "canvas"]);
    expect(state.toasts.at(-1)).toMatchObject({ tone: "success", title: "JSON applied", message: "Workflow updated." });
  });

  it("keeps the parts of the document that the applied text left as they were", () => {
    const { store, ops } = open();
    const node = (id: string, value: string) => ({ id, kind: "text.value", arguments: { value } });
    ops.document.setGraph({ ...createGraph(), nodes: [node("a", "1"), node("b", "2")] });
    const before = store.getState().history.present.graph;
    ops.jsonView.setJsonViewText(JSON.stringify({ ...before, name: "Renamed", nodes: [node("a", "1"), node("b", "3")] }));
    ops.jsonView.applyJsonView();
    const after = store.getState().history.present.graph;
    expect([after.name, after.nodes[0] === before.nodes[0], after.nodes[1] === before.nodes[1], after.outputs === before.outputs]).toEqual(["Renamed", true, false, true]);
  });

  it("applies input values", () => {
    const { store, ops } = open();
    ops.jsonView.selectJsonDocument("inputs");
    ops.jsonView.setJsonViewText('{"prompt": "a fox"}');
    ops.jsonView.applyJsonView();
    expect(store.getState().history.present.inputs).toEqual({ prompt: "a fox" });
    expect(store.getState().toasts.at(-1)?.message).toBe("Input values updated.");
  });

  it.each([
    ["workflow", "{ nope", /^Invalid workflow JSON: /],
    ["workflow", '{"schema_version": "1"}', /^Invalid workflow graph\.schema_version: expected 1$/],
    ["workflow", JSON.stringify({ ...createGraph(), kind: "vorn.run/workflow-editor" }), /^Invalid workflow graph\.kind: expected vorn\.run\/workflow-graph$/],
    ["inputs", "[1, 2]", /^Invalid inputs JSON: expected a JSON object$/],
    ["inputs", "", /^Invalid inputs JSON: /],
    // Text a document would not keep as written: a 64-bit seed a double rounds, a number too
    // large to be finite, a lone surrogate the backend refuses in every later save or run.
    ["inputs", '{"a": 12345678901234567890}', /^Invalid inputs JSON: the integer 12345678901234567890 at line 1, column 7 cannot be kept exactly: it would become 12345678901234567000 /],
    ["inputs", '{"a": 1e400}', /^Invalid inputs JSON: the number 1e400 at line 1, column 7 is out of range \(numbers must be finite\)$/],
    ["inputs", '{"a": "\\ud800"}', /^Invalid inputs JSON: the text at line 1, column 8 holds a lone surrogate \\ud800 \(half of a character\)$/],
    [
      "workflow",
      JSON.stringify({ ...createGraph(), nodes: [{ id: "n", kind: "k", arguments: { seed: 1 } }] }, null, 2).replace('"seed": 1', '"seed": 18446744073709551615'),
      /^Invalid workflow JSON: the integer 18446744073709551615 at line 14, column 17 cannot be kept exactly/,
    ],
  ] as const)("leaves the document as it was for %s text %j and shows only the error line", (tab, text, message) => {
    const { store, ops } = open();
    const before = store.getState().history;
    ops.jsonView.selectJsonDocument(tab);
    ops.jsonView.setJsonViewText(text);
    ops.jsonView.applyJsonView();
    const state = store.getState();
    expect(state.history).toBe(before);
    expect(state.jsonError).toMatch(message);
    expect(state.toasts).toEqual([]);
    expect(state.diagnostics).toEqual([]);
    expect(tab === "workflow" ? state.jsonText : state.inputsText).toBe(text);
  });

  it("formats the text as it was typed, without applying it, and reports a syntax error", () => {
    const { store, ops } = open();
    const typed = JSON.stringify({ ...createGraph(), name: "F", extra: { a: 1 } });
    ops.jsonView.setJsonViewText(typed);
    ops.jsonView.formatJsonView();
    expect(store.getState().jsonText).toBe(JSON.stringify(JSON.parse(typed), null, 2));
    expect(store.getState().history.present.graph.name).toBe("Untitled workflow");
    ops.jsonView.setJsonViewText("{,}");
    ops.jsonView.formatJsonView();
    expect(store.getState().jsonError).toMatch(/^Invalid workflow JSON: /);
    expect(store.getState().jsonText).toBe("{,}");
  });

  it("clears the error when the tab changes, and loses typed text when the document changes", () => {
    const { store, ops } = open();
    ops.jsonView.setJsonViewText("{");
    ops.jsonView.applyJsonView();
    ops.jsonView.selectJsonDocument("inputs");
    expect(store.getState().jsonError).toBeNull();
    ops.document.setGraph({ ...createGraph(), name: "Elsewhere" });
    expect(store.getState().jsonText).toBeNull();
  });
});

describe("checks", () => {
  const doc = (result: unknown, exit_code = 0, stderr = "", stdout = ""): CommandDocument => ({ exit_code, result, stderr, stdout }) as CommandDocument;

  it("validates the present document on the selected target under its busy label", async () => {
    let answer: (document: CommandDocument) => void = () => {};
    const check = vi.fn(() => new Promise<CommandDocument>((resolve) => (answer = resolve)));
    const { store, ops } = open({}, { check });
    ops.frame.setExecutor("ssh:gpu-box");
    const running = ops.checks.checkGraph("validate");
    expect(store.getState().busy).toBe("Validating");
    const { graph, inputs } = store.getState().history.present;
    expect(check).toHaveBeenCalledWith("validate", graph, inputs, "ssh:gpu-box");
    answer(doc({ status: "ok" }));
    await running;
    expect(store.getState()).toMatchObject({
      busy: null,
      drawerOpen: true,
      diagnosticTitle: "Validation",
      diagnostics: [{ severity: "success", title: "Validation passed", message: "No blockers reported." }],
      preflightDocument: null,
      view: "canvas",
    });
  });

  it("keeps a preflight for the Prepare view, empties the comparison and shows Prepare", async () => {
    const reply = doc({ diagnostics: [{ severity: "error", message: "m" }] }, 0);
    const { store, ops } = open({ "vorn-ostrel-mode": "pro" }, { check: async () => reply });
    store.setState({ preflightComparisons: [{ executor: "local", document: reply }] });
    await ops.checks.checkGraph("preflight");
    expect(store.getState()).toMatchObject({
      diagnosticTitle: "Preflight",
      diagnostics: [{ severity: "blocker", title: "Diagnostic", message: "m" }],
      preflightDocument: reply,
      preflightComparisons: [],
      view: "prepare",
    });
  });

  it.each([
    ["validate", "validate failed"],
    ["preflight", "preflight failed"],
  ] as const)("shows a refused %s as %j and keeps the earlier preflight", async (mode, title) => {
    const earlier = doc(null);
    const { store, ops } = open({}, { check: () => Promise.reject("vorn.run is not configured; open Desktop Settings to locate it") });
    store.setState({ preflightDocument: earlier });
    await ops.checks.checkGraph(mode);
    const state = store.getState();
    expect(state).toMatchObject({
      busy: null,
      drawerOpen: true,
      diagnosticTitle: title,
      diagnostics: [{ severity: "blocker", title, message: "vorn.run is not configured; open Desktop Settings to locate it" }],
      preflightDocument: earlier,
    });
    expect(state.toasts.at(-1)).toMatchObject({ tone: "error", title });
  });

  it("compares every target and replaces only the comparison", async () => {
    const comparisons = [{ executor: "local", document: doc(null) }];
    const comparePreflight = vi.fn(async (..._args: unknown[]) => ({ comparisons }));
    const { store, ops } = open({}, { comparePreflight });
    store.setState({ executors: ["local", "ssh:gpu-box"], diagnosticTitle: "Validation" });
    const running = ops.checks.comparePreflight();
    expect(store.getState().busy).toBe("Comparing executors");
    await running;
    expect(comparePreflight.mock.calls[0][2]).toEqual(["local", "ssh:gpu-box"]);
    expect(store.getState()).toMatchObject({ busy: null, preflightComparisons: comparisons, diagnosticTitle: "Validation" });
  });

  it("compares more than 16 targets in requests of at most 16, shown together in their order", async () => {
    const targets = ["local", ...Array.from({ length: 33 }, (_, i) => `ssh:box-${i}`)];
    // The backend refuses a request of more than 16 executors.
    const comparePreflight = vi.fn(async (_graph: unknown, _inputs: unknown, executors: string[]) => {
      if (executors.length > 16) throw new Error("executors must contain between 1 and 16 executor references");
      return { comparisons: executors.map((executor) => ({ executor, document: doc(null) })) };
    });
    const { store, ops } = open({}, { comparePreflight });
    store.setState({ executors: targets });
    await ops.checks.comparePreflight();
    expect(comparePreflight.mock.calls.map((call) => call[2].length)).toEqual([16, 16, 2]);
    expect(store.getState().preflightComparisons.map((comparison) => comparison.executor)).toEqual(targets);
    expect(store.getState().diagnostics).toEqual([]);
  });

  it("reports a failed comparison", async () => {
    const { store, ops } = open({}, { comparePreflight: () => Promise.reject(new Error("Invalid IPC ostrel_compare_preflight.comparisons: expected an array")) });
    await ops.checks.comparePreflight();
    expect(store.getState()).toMatchObject({
      busy: null,
      diagnosticTitle: "Executor comparison failed",
      diagnostics: [{ severity: "blocker", message: "Invalid IPC ostrel_compare_preflight.comparisons: expected an array" }],
    });
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OstrelRuntime } from "../backend/runtime";
import { createGraph, createSidecar } from "../model/graph";
import { RECOVERY_BACKUP_KEY, RECOVERY_KEY, TEXT_SLICE, historyDirty, type KeyValueStorage } from "../model/history";
import type { CommandDocument } from "../model/records";
import { RECOVERY_COPY_DELAY_MS, RECOVERY_SLICE_MS } from "./document";
import { createWorkspace } from "./workspace";
import { memoryStorage } from "../testing/memory-storage";

const doc = (result: unknown, exit_code = 0, stderr = ""): CommandDocument =>
  ({ exit_code, result, stdout: "", stderr }) as CommandDocument;

type Answers = Partial<Record<"catalog" | "executors" | "templates" | "models", () => Promise<unknown>>>;

function runtime(answers: Answers = {}): OstrelRuntime {
  const fallback: Required<Answers> = {
    catalog: async () => doc({ nodes: [{ kind: "text.value", title: "Text" }] }),
    executors: async () => doc({ executors: [{ kind: "ssh", name: "gpu" }] }),
    templates: async () => ({ available: true, document: doc({ templates: [{ id: "t", title: "T", description: "", tags: [] }] }) }),
    models: async () => doc(null),
  };
  const merged = { ...fallback, ...answers };
  return merged as unknown as OstrelRuntime;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("opening", () => {
  it("opens a new clean document without a recovery copy", () => {
    const storage = memoryStorage();
    const { store } = createWorkspace(runtime(), storage);
    const { history } = store.getState();
    expect(history.present.graph.name).toBe("Untitled workflow");
    expect(historyDirty(history)).toBe(false);
    expect(storage.entries[RECOVERY_KEY]).toBeUndefined();
  });

  it("opens a recovery copy dirty, keeping the copy", () => {
    const copy = JSON.stringify({ graph: { ...createGraph(), name: "Kept" }, inputs: {}, sidecar: createSidecar() });
    const storage = memoryStorage({ [RECOVERY_KEY]: copy });
    const { store } = createWorkspace(runtime(), storage);
    const { history } = store.getState();
    const { projectPath } = history;
    expect([history.present.graph.name, historyDirty(history), projectPath]).toEqual(["Kept", true, null]);
    expect(storage.entries[RECOVERY_KEY]).toBe(copy);
  });

  it.each([
    ["one that does not decode", '{"graph": {"name": 3}}'],
    ["one holding a lone surrogate", JSON.stringify({ graph: { ...createGraph(), name: "Kept\ud800" }, inputs: {}, sidecar: createSidecar() })],
  ])("keeps a recovery copy it cannot read aside, says so, and opens a new document", (_case, copy) => {
    const storage = memoryStorage({ [RECOVERY_KEY]: copy });
    const { store, ops } = createWorkspace(runtime(), storage);
    const { history, toasts } = store.getState();
    expect([history.present.graph.name, historyDirty(history)]).toEqual(["Untitled workflow", false]);
    expect(toasts.map(({ tone, title, message }) => [tone, title, message])).toEqual([
      ["error", "The last session's unsaved workflow could not be opened", "Its recovery copy is kept in browser storage as it was."],
    ]);
    // This session's own copies come and go without touching it.
    ops.document.setGraph({ ...history.present.graph, name: "New" });
    ops.document.markSaved();
    expect([storage.entries[RECOVERY_KEY], storage.entries[RECOVERY_BACKUP_KEY]]).toEqual([undefined, copy]);
  });

  it("leaves the recovery copy it opened on unwritten until the document changes", () => {
    const copy = JSON.stringify({ graph: { ...createGraph(), name: "Kept" }, inputs: {}, sidecar: createSidecar() });
    const storage = memoryStorage({ [RECOVERY_KEY]: copy });
    const writes: string[] = [];
    const counted: KeyValueStorage = {
      getItem: (key) => storage.getItem(key),
      setItem: (key, value) => {
        writes.push(key);
        storage.setItem(key, value);
      },
      removeItem: (key) => storage.removeItem(key),
    };
    const { store, ops } = createWorkspace(runtime(), counted);
    vi.advanceTimersByTime(RECOVERY_COPY_DELAY_MS);
    expect(writes.filter((key) => key === RECOVERY_KEY)).toEqual([]);
    ops.document.setGraph({ ...store.getState().history.present.graph, name: "Changed" });
    vi.advanceTimersByTime(RECOVERY_COPY_DELAY_MS);
    expect(JSON.parse(storage.entries[RECOVERY_KEY]).graph.name).toBe("Changed");
  });

  it.each([
    ["mode", { "vorn-ostrel-mode": "pro" }, { mode: "pro" }],
    ["other mode text", { "vorn-ostrel-mode": "PRO" }, { mode: "easy" }],
    ["panel flags", { "vorn-ostrel-left-collapsed": "1", "vorn-ostrel-right-collapsed": "true" }, { leftCollapsed: true, rightCollapsed: false }],
    ["canvas focus off", { "vorn-ostrel-canvas-focus": "0" }, { focusCanvas: false }],
    ["canvas focus default", {}, { focusCanvas: true }],
  ])("reads the stored %s", (_case, entries, expected) => {
    const { store } = createWorkspace(runtime(), memoryStorage(entries));
    expect(store.getState()).toMatchObject(expected);
  });

  it("works in memory when storage is unusable", () => {
    const { store, ops } = createWorkspace(runtime(), null);
    expect(store.getState()).toMatchObject({ mode: "easy", leftCollapsed: false, focusCanvas: true, presets: [] });
    ops.document.setGraph({ ...store.getState().history.present.graph, name: "x" });
    expect(store.getState().history.present.graph.name).toBe("x");
  });
});

describe("document operations", () => {
  it("reports a recovery copy that storage refuses once, until it works again", () => {
    let refuse = true;
    const storage: KeyValueStorage = {
      getItem: () => null,
      setItem: () => {
        if (refuse) throw new DOMException("full", "QuotaExceededError");
      },
      removeItem: () => {},
    };
    const { store, ops } = createWorkspace(runtime(), storage);
    // Each edit's copy is written when it is due.
    const rename = (name: string) => {
      ops.document.setGraph({ ...store.getState().history.present.graph, name });
      vi.advanceTimersByTime(RECOVERY_COPY_DELAY_MS);
    };
    rename("a");
    rename("b");
    const titles = () => store.getState().toasts.map((toast) => toast.title);
    expect(titles()).toEqual(["Unsaved changes are not kept"]);
    refuse = false;
    rename("c");
    refuse = true;
    rename("d");
    expect(titles()).toEqual(["Unsaved changes are not kept", "Unsaved changes are not kept"]);
  });

  it("keeps the recovery copy at most a second behind, writes it at once when the page hides, and follows saves at once", () => {
    const storage = memoryStorage();
    const { store, ops } = createWorkspace(runtime(), storage);
    const copied = () => JSON.parse(storage.entries[RECOVERY_KEY] ?? "null")?.graph.name ?? null;
    const rename = (name: string) => ops.document.setGraph({ ...store.getState().history.present.graph, name });

    // The first edit makes the copy at once; the next ones join one write, due a second after the first.
    rename("a");
    expect(copied()).toBe("a");
    rename("b");
    vi.advanceTimersByTime(RECOVERY_COPY_DELAY_MS - 400);
    rename("c");
    vi.advanceTimersByTime(399);
    expect(copied()).toBe("a");
    vi.advanceTimersByTime(1);
    expect(copied()).toBe("c");
    vi.advanceTimersByTime(10 * RECOVERY_COPY_DELAY_MS);
    expect(copied()).toBe("c");

    // A copy still due is written when the page is left, once.
    rename("d");
    ops.document.flushRecoveryCopy();
    expect(copied()).toBe("d");
    delete storage.entries[RECOVERY_KEY];
    vi.advanceTimersByTime(RECOVERY_COPY_DELAY_MS);
    expect(copied()).toBeNull();

    // Saved, the copy goes at once.
    rename("e");
    ops.document.markSaved();
    expect(storage.entries[RECOVERY_KEY]).toBeUndefined();
  });

  // Each reading of the clock a slice's length later (each slice a task), or a millisecond later
  // (the whole text in one task, and the write in one of its own).
  describe.each([
    ["a slice a task", RECOVERY_SLICE_MS],
    ["several slices a task", 1],
  ])("a copy whose text is made in slices, %s", (_, tick) => {
    beforeEach(() => {
      let now = 0;
      vi.spyOn(performance, "now").mockImplementation(() => (now += tick));
    });
    afterEach(() => vi.restoreAllMocks());

    const large = () => {
      const storage = memoryStorage();
      const { store, ops } = createWorkspace(runtime(), storage);
      const nodes = Array.from({ length: 2 * TEXT_SLICE + 1 }, (_, i) => ({ id: `n${i}`, kind: "text.value", arguments: { value: `${i}` } }));
      const rename = (name: string) => ops.document.setGraph({ ...store.getState().history.present.graph, name, nodes });
      const copy = () => storage.entries[RECOVERY_KEY];
      const textOf = () => JSON.stringify(store.getState().history.present);
      rename("a");
      rename("b");
      const b = textOf();
      vi.advanceTimersByTime(RECOVERY_COPY_DELAY_MS);
      // Begun on "b"; the copy in storage is still the first.
      expect(JSON.parse(copy()!).graph.name).toBe("a");
      return { store, ops, rename, copy, textOf, b };
    };

    it("writes the document it began on whole, then the edits made meanwhile a second later", () => {
      const { rename, copy, textOf, b } = large();
      rename("c");
      // The slices' tasks run within a few milliseconds; the next write is due a second later.
      vi.advanceTimersByTime(RECOVERY_COPY_DELAY_MS / 2);
      expect([JSON.parse(copy()!).graph.name, copy() === b]).toEqual(["b", true]);
      vi.advanceTimersByTime(RECOVERY_COPY_DELAY_MS);
      expect([JSON.parse(copy()!).graph.name, copy() === textOf()]).toEqual(["c", true]);
    });

    it.each([
      ["a save removes the copy", ({ ops }: ReturnType<typeof large>) => ops.document.markSaved(), () => undefined],
      ["the page hidden writes the present one", ({ ops, rename }: ReturnType<typeof large>) => (rename("c"), ops.document.flushRecoveryCopy()), (text: string) => text],
      ["the close question writes the present one", ({ ops, rename }: ReturnType<typeof large>) => (rename("c"), void ops.document.answerClose()), (text: string) => text],
    ])("stops when a write at once comes first: %s", (_, act, expected) => {
      const workspace = large();
      act(workspace);
      const written = workspace.copy();
      expect(written === expected(workspace.textOf())).toBe(true);
      for (const wait of [RECOVERY_COPY_DELAY_MS / 2, 10 * RECOVERY_COPY_DELAY_MS]) {
        vi.advanceTimersByTime(wait);
        expect(workspace.copy() === written).toBe(true);
      }
    });
  });

  it("answers the window's close with what closing loses, the copy due written first", () => {
    let refuse = false;
    const storage = memoryStorage();
    const refusing: KeyValueStorage = {
      getItem: (key) => storage.getItem(key),
      setItem: (key, value) => {
        if (refuse) throw new DOMException("full", "QuotaExceededError");
        storage.setItem(key, value);
      },
      removeItem: (key) => storage.removeItem(key),
    };
    const { store, ops } = createWorkspace(runtime(), refusing);
    const rename = (name: string) => ops.document.setGraph({ ...store.getState().history.present.graph, name });
    const copied = () => JSON.parse(storage.entries[RECOVERY_KEY] ?? "null")?.graph.name ?? null;

    expect(ops.document.answerClose()).toBe("clean");
    rename("a");
    rename("b");
    expect([copied(), ops.document.answerClose(), copied()]).toEqual(["a", "unsaved", "b"]);
    // A refused copy takes the older one with it: what a restart brings back is what closing says.
    refuse = true;
    rename("c");
    expect([ops.document.answerClose(), copied()]).toEqual(["unsaved-not-kept", null]);
    refuse = false;
    rename("d");
    expect([ops.document.answerClose(), copied()]).toEqual(["unsaved", "d"]);
    ops.document.markSaved();
    expect([ops.document.answerClose(), copied()]).toEqual(["clean", null]);
  });

  it("makes the keys typed into one field one undo step, each committed at once", () => {
    const { store, ops } = createWorkspace(runtime(), memoryStorage());
    let typingIn: string | null = null;
    ops.document.setTypingSource(() => typingIn);
    const name = () => store.getState().history.present.graph.name;
    const rename = (text: string) => ops.document.setGraph({ ...store.getState().history.present.graph, name: text });
    rename("Deleted a card");
    typingIn = "field-1";
    const typed: string[] = [];
    for (const text of ["a", "a red", "a red fox"]) {
      rename(text);
      typed.push(name());
    }
    typingIn = null;
    expect(typed).toEqual(["a", "a red", "a red fox"]);
    ops.document.undo();
    expect(name()).toBe("Deleted a card");
    ops.document.undo();
    expect(name()).toBe("Untitled workflow");
  });

  it("an undone replacement brings the recovery copy of the document replaced back at once", () => {
    const storage = memoryStorage();
    const { store, ops } = createWorkspace(runtime(), storage);
    const copied = () => JSON.parse(storage.entries[RECOVERY_KEY] ?? "null")?.graph.name ?? null;
    ops.document.setGraph({ ...store.getState().history.present.graph, name: "Unsaved" });
    ops.editing.newWorkflow();
    expect(copied()).toBeNull();
    ops.document.undo();
    expect(copied()).toBe("Unsaved");
  });

  it("clears the JSON view's edited texts when the document changes", () => {
    const { store, ops } = createWorkspace(runtime(), memoryStorage());
    store.setState({ jsonText: "{ edited", inputsText: "{ edited" });
    ops.document.setGraph({ ...store.getState().history.present.graph, name: "x" });
    expect(store.getState()).toMatchObject({ jsonText: null, inputsText: "{ edited" });
    ops.document.undo();
    expect(store.getState().jsonText).toBeNull();
  });
});

describe("toasts and errors", () => {
  it("keeps the newest four and removes each after its time", () => {
    const { store, ops } = createWorkspace(runtime(), null);
    for (const title of ["1", "2", "3", "4", "5"]) ops.report.pushToast(title === "5" ? "error" : "info", title);
    expect(store.getState().toasts.map((toast) => [toast.id, toast.title])).toEqual([
      [2, "2"],
      [3, "3"],
      [4, "4"],
      [5, "5"],
    ]);
    vi.advanceTimersByTime(3600);
    expect(store.getState().toasts.map((toast) => toast.title)).toEqual(["5"]);
    vi.advanceTimersByTime(2400);
    expect(store.getState().toasts).toEqual([]);
  });

  it("showError replaces the diagnostics, opens the drawer and pushes an error toast", () => {
    const { store, ops } = createWorkspace(runtime(), null);
    ops.report.showError("First", "a");
    ops.report.showError("File import failed", new Error("bad path"));
    expect(store.getState()).toMatchObject({
      diagnosticTitle: "File import failed",
      diagnostics: [{ severity: "blocker", title: "File import failed", message: "bad path" }],
      drawerOpen: true,
    });
    expect(store.getState().toasts.at(-1)).toMatchObject({ tone: "error", title: "File import failed", message: "bad path" });
  });

  it("busy labels share one slot", async () => {
    const { store, ops } = createWorkspace(runtime(), null);
    let finishFirst = () => {};
    const first = ops.report.withBusy("Saving", () => new Promise<void>((resolve) => (finishFirst = resolve)));
    const second = ops.report.withBusy("Validating", () => new Promise<void>(() => {}));
    expect(store.getState().busy).toBe("Validating");
    finishFirst();
    await first;
    expect(store.getState().busy).toBeNull();
    void second;
  });
});

describe("loadEnvironment", () => {
  it("applies every reply and keeps a selected target that is still listed", async () => {
    const { store, ops } = createWorkspace(runtime(), null);
    store.setState({ executor: "ssh:gpu" });
    await ops.environment.loadEnvironment();
    expect(store.getState()).toMatchObject({
      health: "ready",
      executors: ["local", "ssh:gpu"],
      executor: "ssh:gpu",
      workflowToolsAvailable: true,
      templates: [{ id: "t" }],
    });
    expect(store.getState().catalog).toHaveLength(1);
  });

  it("falls back to local when the selected target is gone", async () => {
    const { store, ops } = createWorkspace(runtime({ executors: async () => doc({ executors: [] }) }), null);
    store.setState({ executor: "ssh:old" });
    await ops.environment.loadEnvironment();
    expect(store.getState()).toMatchObject({ executors: ["local"], executor: "local" });
  });

  it("a catalog that failed in the runtime empties the catalog and shows its standard error", async () => {
    const { store, ops } = createWorkspace(runtime({ catalog: async () => doc(null, 1, "catalog exploded") }), null);
    await ops.environment.loadEnvironment();
    expect(store.getState()).toMatchObject({ health: "error", catalog: [], diagnosticTitle: "Catalog unavailable" });
    expect(store.getState().diagnostics[0].message).toBe("catalog exploded");
  });

  it("one failing request keeps only its own previous value", async () => {
    const { store, ops } = createWorkspace(
      runtime({ templates: () => Promise.reject(new Error("Invalid IPC ostrel_templates.document: expected an object")) }),
      null,
    );
    store.setState({ templates: [{ id: "old", title: "Old", description: "", tags: [] }] });
    await ops.environment.loadEnvironment();
    const state = store.getState();
    expect(state.catalog).toHaveLength(1);
    expect(state.executors).toEqual(["local", "ssh:gpu"]);
    expect(state.templates.map((t) => t.id)).toEqual(["old"]);
    expect([state.health, state.diagnosticTitle]).toEqual(["error", "CLI unavailable"]);
  });

  it("a failing model inventory alone does not fail the load", async () => {
    const { store, ops } = createWorkspace(runtime({ models: () => Promise.reject("no models") }), null);
    await ops.environment.loadEnvironment();
    expect(store.getState().health).toBe("ready");
  });
});

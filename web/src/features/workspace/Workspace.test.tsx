import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { Profiler } from "react";
import { RuntimeProvider } from "../../backend/RuntimeContext";
import type { OstrelRuntime } from "../../backend/runtime";
import type { CloseAnswer, Host } from "../../host/bridge";
import { HostProvider } from "../../host/HostContext";
import type { CommandDocument } from "../../model/records";
import { editorText, jsonEditor, pasteOver, typeAt } from "../../testing/json-editor";
import { Workspace } from "./Workspace";

const doc = <T = never,>(result: unknown, exit_code = 0, stderr = ""): CommandDocument<T> => ({ exit_code, result, stdout: "", stderr }) as CommandDocument<T>;

function runtime(overrides: Partial<OstrelRuntime> = {}): OstrelRuntime {
  return {
    catalog: async () => doc({ nodes: [{ kind: "text.value", title: "Text", inputs: [], outputs: [] }] }),
    executors: async () => doc({ executors: [{ kind: "ssh", name: "gpu-box" }] }),
    templates: async () => ({ available: false, document: null }),
    models: async () => doc(null),
    canInstallModels: () => true,
    ...overrides,
  } as OstrelRuntime;
}

// Every render of the workspace, by the id of the Profiler it was reported under.
const renders: string[] = [];

async function openWorkspace(answers: Partial<OstrelRuntime> = {}, platform = "linux", host?: Host) {
  const workspace = (
    <RuntimeProvider runtime={runtime(answers)}>
      <Workspace platform={platform} onOpenSettings={() => {}} />
    </RuntimeProvider>
  );
  const view = render(
    <Profiler id="workspace" onRender={(id) => renders.push(id)}>
      {host ? <HostProvider host={host}>{workspace}</HostProvider> : workspace}
    </Profiler>,
  );
  await act(async () => {});
  return view;
}

const toolbar = () => within(screen.getByRole("toolbar", { name: "Workflow commands" }));
const shell = () => document.querySelector(".app-shell")!.className;
const healthWord = () => document.querySelector(".health-word")!.textContent;
const key = (init: KeyboardEventInit) => fireEvent.keyDown(window, init);

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe("Workspace", () => {
  it("opens on an empty clean document with the toolbar's rules", async () => {
    await openWorkspace();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Untitled workflow");
    expect(screen.getByRole("button", { name: "No changes" }).getAttribute("title")).toBe("Save workflow (Ctrl+S)");
    const disabled = (name: string) => (toolbar().getByRole("button", { name }) as HTMLButtonElement).disabled;
    expect(["Undo (Ctrl+Z)", "Redo (Shift+Ctrl+Z)", "Check", "Run"].map(disabled)).toEqual([true, true, false, false]);
    expect(["Open workflow", "Save workflow (Ctrl+S)", "Import project file", "Export project file"].map(disabled)).toEqual([false, false, false, false]);
    expect(toolbar().getByRole("combobox", { name: "Executor" }).closest("label")!.getAttribute("title")).toBe("Execution target: local");
    expect(toolbar().getAllByRole("option").map((option) => option.textContent)).toEqual(["local", "ssh:gpu-box"]);
    expect(healthWord()).toBe("Ready");
    expect(shell()).toBe("app-shell mode-easy canvas-focused");
    expect(screen.getByRole("button", { name: "Desktop settings" })).toBeTruthy();
    // The palette hint's name contains the keys it shows; its tooltip writes the chord.
    const paletteHint = screen.getByRole("button", { name: "Command palette, Ctrl K" });
    expect([paletteHint.textContent, paletteHint.getAttribute("title")]).toEqual(["Ctrl K", "Command palette (Ctrl+K)"]);
  });

  it("writes macOS hints on macOS", async () => {
    await openWorkspace({}, "macos");
    expect(toolbar().getByRole("button", { name: "Redo (⇧⌘Z)" })).toBeTruthy();
    expect(screen.getByTitle("Command palette (⌘K)")).toBe(screen.getByRole("button", { name: "Command palette, ⌘ K" }));
  });

  it("shows a catalog failure, the error health and Reconnect, which loads again", async () => {
    let exit = 1;
    await openWorkspace({ catalog: async () => doc({ nodes: [] }, exit, "catalog is locked") });
    expect(healthWord()).toBe("Error");
    expect(within(screen.getByRole("region", { name: "Notifications" })).getByText("catalog is locked")).toBeTruthy();
    exit = 0;
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Reconnect" })));
    expect(healthWord()).toBe("Ready");
    expect(screen.queryByRole("button", { name: "Reconnect" })).toBeNull();
  });

  it("shows the busy label instead of the health word and disables the checks meanwhile", async () => {
    let answer: (value: CommandDocument) => void = () => {};
    localStorage.setItem("vorn-ostrel-mode", "pro");
    await openWorkspace({ check: () => new Promise((resolve) => (answer = resolve)) });
    fireEvent.click(toolbar().getByRole("button", { name: "Preflight" }));
    expect(healthWord()).toBe("Preflighting");
    expect(document.querySelector(".health-chip")!.getAttribute("title")).toBe("Preflighting");
    expect((toolbar().getByRole("button", { name: "Validate" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByRole("button", { name: "Reconnect" })).toBeNull();
    await act(async () => answer(doc({})));
    expect(screen.getByRole("tab", { name: "Prepare", selected: true })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Prepare a run" })).toBeTruthy();
  });

  it("keeps the view keys off and closes only the dialog on Escape while a dialog is open", async () => {
    localStorage.setItem("vorn-ostrel-mode", "pro");
    await openWorkspace();
    key({ key: "3" });
    pasteOver(
      await jsonEditor("Workflow JSON"),
      JSON.stringify({ schema_version: 1, kind: "vorn.run/workflow-graph", name: "G", inputs: {}, nodes: [{ id: "a", kind: "text.value", arguments: {} }], outputs: {} }),
    );
    fireEvent.click(screen.getByRole("button", { name: "Apply" }));
    fireEvent.click(screen.getByRole("button", { name: "Select all nodes" }));
    expect(shell()).toContain("canvas-has-selection");
    fireEvent.click(screen.getByRole("button", { name: "Save preset" }));
    const dialog = screen.getByRole("dialog", { name: "Save reusable preset" });
    expect((within(dialog).getByRole("textbox", { name: "Name" }) as HTMLInputElement).value).toBe("a");
    key({ key: "5" });
    key({ key: "?" });
    expect(screen.getByRole("tab", { name: "Canvas", selected: true })).toBeTruthy();
    expect(screen.queryByRole("dialog", { name: "Keyboard shortcuts" })).toBeNull();
    key({ key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    key({ key: "?" });
    expect(screen.getByRole("dialog", { name: "Keyboard shortcuts" })).toBeTruthy();
  });

  it("guards the page against closing, and answers the shell's question, only while the document is dirty", async () => {
    localStorage.setItem("vorn-ostrel-mode", "pro");
    let answer: (() => CloseAnswer) | null = null;
    const host: Host = {
      dialog: { open: async () => null },
      scaleFactor: async () => 1,
      onFileDrop: () => () => {},
      onCloseAsked: (given) => {
        answer = given;
        return () => void (answer = null);
      },
    };
    const view = await openWorkspace({}, "linux", host);
    const leave = () => {
      const event = new Event("beforeunload", { cancelable: true });
      window.dispatchEvent(event);
      return [event.defaultPrevented, answer?.()];
    };
    expect(leave()).toEqual([false, "clean"]);
    key({ key: "3" });
    pasteOver(await jsonEditor("Workflow JSON"), JSON.stringify({ schema_version: 1, kind: "vorn.run/workflow-graph", name: "Changed", inputs: {}, nodes: [], outputs: {} }));
    fireEvent.click(screen.getByRole("button", { name: "Apply" }));
    expect(screen.getByRole("button", { name: "Unsaved changes" })).toBeTruthy();
    expect(leave()).toEqual([true, "unsaved"]);
    key({ key: "z", ctrlKey: true });
    expect(screen.getByRole("button", { name: "No changes" })).toBeTruthy();
    expect(leave()).toEqual([false, "clean"]);
    // The workspace gone (the settings shown instead), the page has nothing to keep.
    view.unmount();
    expect(answer).toBeNull();
  });

  it("takes back the keys typed into one field in one undo; each new focus of it is a step of its own", async () => {
    localStorage.setItem("vorn-ostrel-mode", "pro");
    await openWorkspace();
    const name = screen.getByRole("textbox", { name: "Name" }) as HTMLInputElement;
    const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
    const type = (...texts: string[]) => {
      act(() => name.focus());
      for (const text of texts) fireEvent.input(name, { target: { value: text } });
      act(() => name.blur());
    };
    type("a", "a red", "a red fox");
    expect(heading()).toBe("a red fox");
    type("a red fox!");
    key({ key: "z", ctrlKey: true });
    expect(heading()).toBe("a red fox");
    key({ key: "z", ctrlKey: true });
    expect(heading()).toBe("Untitled workflow");
    expect((toolbar().getByRole("button", { name: "Undo (Ctrl+Z)" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("renders nothing while the JSON view is typed into, and shows the text again after Format and undo", async () => {
    localStorage.setItem("vorn-ostrel-mode", "pro");
    await openWorkspace();
    key({ key: "3" });
    const editor = await jsonEditor("Workflow JSON");
    const shown = editorText(editor);
    expect(JSON.parse(shown).kind).toBe("vorn.run/workflow-graph");
    renders.length = 0;
    const typed = `${shown.slice(0, -1)}, "metadata": {"a": 1}}`;
    for (const text of [`${shown.slice(0, -1)},`, typed]) pasteOver(editor, text);
    expect([renders, editorText(editor)]).toEqual([[], typed]);
    fireEvent.click(screen.getByRole("button", { name: "Format" }));
    expect(JSON.parse(editorText(editor)).metadata).toEqual({ a: 1 });
    expect(editorText(editor)).toContain('\n  "metadata": {\n    "a": 1\n  }');
    fireEvent.click(screen.getByRole("button", { name: "Apply" }));
    key({ key: "3" });
    expect(JSON.parse(editorText(await jsonEditor("Workflow JSON"))).metadata).toEqual({ a: 1 });
    key({ key: "z", ctrlKey: true });
    expect(editorText(await jsonEditor("Workflow JSON"))).toBe(shown);
    fireEvent.click(within(screen.getByRole("tablist", { name: "JSON document" })).getByRole("tab", { name: "Inputs" }));
    expect(editorText(await jsonEditor("Inputs JSON"))).toBe("{}");
  });

  it("undoes and redoes the JSON view's own text with its keys, Format included, and leaves the document's history alone", async () => {
    localStorage.setItem("vorn-ostrel-mode", "pro");
    await openWorkspace();
    key({ key: "3" });
    await jsonEditor("Workflow JSON");
    fireEvent.click(within(screen.getByRole("tablist", { name: "JSON document" })).getByRole("tab", { name: "Inputs" }));
    const editor = await jsonEditor("Inputs JSON");
    const keys = (init: KeyboardEventInit) => fireEvent.keyDown(editor.contentDOM, init);
    pasteOver(editor, '{"a":1}');
    fireEvent.click(screen.getByRole("button", { name: "Format" }));
    expect(editorText(editor)).toBe('{\n  "a": 1\n}');
    const steps: string[] = [];
    for (const init of [{ ctrlKey: true }, { ctrlKey: true }, { ctrlKey: true, shiftKey: true }, { ctrlKey: true, shiftKey: true }]) {
      keys({ key: init.shiftKey ? "Z" : "z", keyCode: 90, ...init });
      steps.push(editorText(editor));
    }
    expect(steps).toEqual(['{"a":1}', "{}", '{"a":1}', '{\n  "a": 1\n}']);
    expect((toolbar().getByRole("button", { name: "Undo (Ctrl+Z)" }) as HTMLButtonElement).disabled).toBe(true);
    // What the keys left is what Apply takes.
    keys({ key: "z", keyCode: 90, ctrlKey: true });
    typeAt(editor, ',"b":2', editorText(editor).length - 1);
    fireEvent.click(screen.getByRole("button", { name: "Apply" }));
    key({ key: "3" });
    expect(editorText(await jsonEditor("Inputs JSON"))).toBe('{\n  "a": 1,\n  "b": 2\n}');
  });

  it("leaves a view whose tab the window's new width takes away for the canvas, and keeps one that stays", async () => {
    // A window whose width the test sets; the media queries' listeners hear each change.
    let width = 900;
    const lists = new Set<{ query: string; notify: () => void }>();
    const matches = (query: string) => width <= Number(/max-width: (\d+)px/.exec(query)![1]);
    window.matchMedia = ((query: string) => ({
      get matches() {
        return matches(query);
      },
      addEventListener: (_type: string, notify: () => void) => lists.add({ query, notify }),
      removeEventListener: (_type: string, notify: () => void) => lists.forEach((list) => list.notify === notify && lists.delete(list)),
    })) as unknown as typeof window.matchMedia;
    const resize = (next: number) =>
      act(() => {
        const before = [...lists].map((list) => matches(list.query));
        width = next;
        [...lists].forEach((list, index) => before[index] !== matches(list.query) && list.notify());
      });
    try {
      localStorage.setItem("vorn-ostrel-mode", "pro");
      await openWorkspace();
      const views = () => within(screen.getByRole("tablist", { name: "Views" }));
      const selectedTab = () => views().queryAllByRole("tab", { selected: true }).map((tab) => tab.textContent);
      // The side column's inspector is always there (the layout hides it up to 1080 px); the view's comes and goes.
      const inspectorView = () => document.querySelector(".view-area .inspector-view") !== null;
      fireEvent.click(views().getByRole("tab", { name: "Inspect" }));
      expect([selectedTab(), inspectorView()]).toEqual([["Inspect"], true]);
      await resize(600);
      expect(selectedTab()).toEqual(["Inspect"]);
      await resize(1440);
      expect([views().queryByRole("tab", { name: "Inspect" }), selectedTab(), inspectorView()]).toEqual([null, ["Canvas"], false]);

      await resize(600);
      fireEvent.click(views().getByRole("tab", { name: "Library" }));
      await resize(900);
      expect([views().queryByRole("tab", { name: "Library" }), selectedTab()]).toEqual([null, ["Canvas"]]);
      fireEvent.click(views().getByRole("tab", { name: "Runs" }));
      await resize(1440);
      expect(selectedTab()).toEqual(["Runs"]);
    } finally {
      delete (window as { matchMedia?: unknown }).matchMedia;
    }
  });

  it.each([
    ["copies the current tab's text", async () => {}, "Copied", "Inputs JSON copied."],
    ["reports a refused clipboard", () => Promise.reject(new Error("Write permission denied.")), "Copy failed", "Write permission denied."],
  ])("%s", async (_case, writeText, title, message) => {
    const written: string[] = [];
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: (text: string) => (written.push(text), writeText()) },
    });
    localStorage.setItem("vorn-ostrel-mode", "pro");
    await openWorkspace();
    key({ key: "3" });
    await jsonEditor("Workflow JSON");
    fireEvent.click(within(screen.getByRole("tablist", { name: "JSON document" })).getByRole("tab", { name: "Inputs" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy" })));
    expect(written).toEqual(["{}"]);
    const toast = within(screen.getByRole("region", { name: "Notifications" }));
    expect([toast.getByText(title), toast.getByText(message)]).toHaveLength(2);
    expect(screen.getByRole("region", { name: "Diagnostics" }).querySelector(".drawer-title")!.textContent).toBe(title === "Copied" ? "Ready" : "Copy failed");
  });
});

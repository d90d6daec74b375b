// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import {
  canvasDeletionAllowed,
  editableShortcutTarget,
  handleShortcut,
  shortcutView,
  textEntryTarget,
  type ShortcutActions,
  type ShortcutContext,
} from "./shortcuts";

function actions(): ShortcutActions & { calls: string[] } {
  const calls: string[] = [];
  const record = (name: string) => (...args: unknown[]) => void calls.push(args.length ? `${name}:${args.join(",")}` : name);
  return {
    calls,
    openPalette: record("openPalette"),
    saveProject: record("saveProject"),
    runGraph: record("runGraph"),
    undo: record("undo"),
    redo: record("redo"),
    selectAll: record("selectAll"),
    closePalette: record("closePalette"),
    closeHelp: record("closeHelp"),
    toggleHelp: record("toggleHelp"),
    setView: record("setView"),
    refreshRuns: record("refreshRuns"),
  };
}

function element(html: string): Element {
  const host = document.createElement("div");
  host.innerHTML = html;
  document.body.append(host);
  return host.querySelector("[data-target]") ?? host.firstElementChild!;
}

interface Press {
  key: string;
  meta?: boolean;
  ctrl?: boolean;
  shift?: boolean;
  in?: string;
}

function press({ key, meta = false, ctrl = false, shift = false, in: html }: Press, context: Partial<ShortcutContext> = {}) {
  const recorded = actions();
  const preventDefault = vi.fn();
  handleShortcut(
    { key, metaKey: meta, ctrlKey: ctrl, shiftKey: shift, target: html ? element(html) : document.body, preventDefault },
    { mode: "pro", dialogOpen: false, runBlocked: false, ...context },
    recorded,
  );
  return { calls: recorded.calls, prevented: preventDefault.mock.calls.length > 0 };
}

describe("command chords", () => {
  it.each<[string, Press, string[]]>([
    ["Control K opens the palette", { key: "k", ctrl: true }, ["openPalette"]],
    ["Command K opens the palette", { key: "k", meta: true }, ["openPalette"]],
    ["Control S saves", { key: "s", ctrl: true }, ["saveProject"]],
    ["Control Enter runs", { key: "Enter", ctrl: true }, ["runGraph"]],
    ["Control Z undoes", { key: "z", ctrl: true }, ["undo"]],
    ["Shift Control Z redoes (upper-case key)", { key: "Z", ctrl: true, shift: true }, ["redo"]],
    ["Command S saves while typing in a field", { key: "s", meta: true, in: "<input>" }, ["saveProject"]],
    ["Control K opens the palette from a text area", { key: "K", ctrl: true, in: "<textarea></textarea>" }, ["openPalette"]],
    ["Control Enter runs from a select", { key: "Enter", ctrl: true, in: "<select></select>" }, ["runGraph"]],
    ["Control Z on a checkbox undoes the document", { key: "z", ctrl: true, in: '<input type="checkbox">' }, ["undo"]],
    ["Control Z on a range undoes the document", { key: "z", ctrl: true, in: '<input type="range">' }, ["undo"]],
    ["Control Z on a select undoes the document", { key: "z", ctrl: true, in: "<select></select>" }, ["undo"]],
    ["Shift Control Z on a radio redoes the document", { key: "Z", ctrl: true, shift: true, in: '<input type="radio">' }, ["redo"]],
    ["Control A selects all", { key: "a", ctrl: true }, ["selectAll"]],
    ["Control A on a card's checkbox selects all", { key: "a", ctrl: true, in: '<input type="checkbox">' }, ["selectAll"]],
    ["Control A on a button selects all", { key: "A", ctrl: true, in: "<button>x</button>" }, ["selectAll"]],
  ])("%s", (_case, key, calls) => {
    expect(press(key)).toEqual({ calls, prevented: true });
  });

  it.each<[string, Press]>([
    ["Control Z in a text box", { key: "z", ctrl: true, in: "<input>" }],
    ["Shift Control Z in a text area", { key: "z", ctrl: true, shift: true, in: "<textarea></textarea>" }],
    ["Control Z in an editable element", { key: "z", ctrl: true, in: '<div contenteditable="true"><span data-target>x</span></div>' }],
    ["Control Z in a number box", { key: "z", ctrl: true, in: '<input type="number">' }],
    ["Control A in a text box", { key: "a", ctrl: true, in: "<input>" }],
    ["Control A in a text area", { key: "a", ctrl: true, in: "<textarea></textarea>" }],
    ["Control A in an editable element", { key: "a", ctrl: true, in: '<div contenteditable="true"><span data-target>x</span></div>' }],
    ["Control C", { key: "c", ctrl: true }],
  ])("%s is left to the page", (_case, key) => {
    expect(press(key)).toEqual({ calls: [], prevented: false });
  });

  it("takes the run chord but does nothing while a run is starting or anything is busy", () => {
    expect(press({ key: "Enter", ctrl: true }, { runBlocked: true })).toEqual({ calls: [], prevented: true });
  });
});

describe("view keys", () => {
  it.each<[string, Press, ShortcutContext["mode"], string[]]>([
    ["1 shows the canvas", { key: "1" }, "easy", ["setView:canvas"]],
    ["5 shows the runs and refreshes them", { key: "5" }, "easy", ["setView:runs", "refreshRuns"]],
    ["2 shows the program in Pro", { key: "2" }, "pro", ["setView:program"]],
    ["3 shows the JSON in Pro", { key: "3" }, "pro", ["setView:json"]],
    ["4 shows Prepare in Pro", { key: "4" }, "pro", ["setView:prepare"]],
    ["2 does nothing in Easy", { key: "2" }, "easy", []],
    ["3 does nothing in Easy", { key: "3" }, "easy", []],
    ["4 does nothing in Easy", { key: "4" }, "easy", []],
    ["? toggles the help", { key: "?", shift: true }, "easy", ["toggleHelp"]],
    ["Escape closes help and palette", { key: "Escape" }, "easy", ["closeHelp", "closePalette"]],
    ["Escape closes them also from a text box", { key: "Escape", in: "<input>" }, "easy", ["closeHelp", "closePalette"]],
    ["a digit typed in a text box stays there", { key: "1", in: "<input>" }, "pro", []],
    ["? typed in a text area stays there", { key: "?", in: "<textarea></textarea>" }, "pro", []],
    ["a digit with a modifier still acts", { key: "1", meta: true }, "easy", ["setView:canvas"]],
    ["another key does nothing", { key: "6" }, "pro", []],
  ])("%s", (_case, key, mode, calls) => {
    expect(press(key, { mode }).calls).toEqual(calls);
  });

  it.each(["1", "5", "?", "Escape"])("%s does nothing while a modal dialog is open", (key) => {
    expect(press({ key }, { dialogOpen: true }).calls).toEqual([]);
  });

  it("command chords still work while a dialog is open", () => {
    expect(press({ key: "s", ctrl: true }, { dialogOpen: true }).calls).toEqual(["saveProject"]);
  });
});

describe("shortcutView", () => {
  it.each([
    ["1", "easy", "canvas"],
    ["2", "easy", null],
    ["2", "pro", "program"],
    ["5", "pro", "runs"],
    ["0", "pro", null],
    ["a", "pro", null],
  ] as const)("%s in %s", (key, mode, view) => expect(shortcutView(key, mode)).toBe(view));
});

describe("textEntryTarget", () => {
  it.each([
    ["<input>", true],
    ['<input type="text">', true],
    ['<input type="search">', true],
    ['<input type="number">', true],
    ['<input type="email">', true],
    ['<input type="url">', true],
    ['<input type="password">', true],
    ['<input type="tel">', true],
    ['<input type="bogus">', true],
    ['<input type="checkbox">', false],
    ['<input type="radio">', false],
    ['<input type="range">', false],
    ['<input type="color">', false],
    ['<input type="file">', false],
    ["<select></select>", false],
    ["<textarea></textarea>", true],
    ['<div contenteditable="true"></div>', true],
    ['<div contenteditable=""><b data-target>x</b></div>', true],
    ['<div contenteditable="false"></div>', false],
    ["<button>x</button>", false],
  ])("%s", (html, field) => expect(textEntryTarget(element(html))).toBe(field));
});

describe("editableShortcutTarget", () => {
  it.each([
    ["<input>", true],
    ['<input type="checkbox">', true],
    ["<textarea></textarea>", true],
    ["<select></select>", true],
    ['<div contenteditable="true"></div>', true],
    ['<div contenteditable=""><b data-target>x</b></div>', true],
    ['<div contenteditable="false"></div>', false],
    ["<button>x</button>", false],
    ["<div></div>", false],
  ])("%s", (html, editable) => expect(editableShortcutTarget(element(html))).toBe(editable));

  it("is false without an element", () => {
    expect(editableShortcutTarget(null)).toBe(false);
    expect(editableShortcutTarget(window)).toBe(false);
  });
});

describe("canvasDeletionAllowed", () => {
  it.each([
    [{ dialog: null, paletteOpen: false, helpOpen: false }, true],
    [{ dialog: "preset", paletteOpen: false, helpOpen: false }, false],
    [{ dialog: null, paletteOpen: true, helpOpen: false }, false],
    [{ dialog: null, paletteOpen: false, helpOpen: true }, false],
  ])("%o", (state, allowed) => expect(canvasDeletionAllowed(state)).toBe(allowed));
});

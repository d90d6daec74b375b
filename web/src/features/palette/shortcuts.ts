// The workspace's keyboard shortcuts, as pure functions over one key press. The workspace's
// single window key-down listener runs `handleCommandShortcut` first and, when it did not take
// the key, `handleViewShortcut`.

import { viewAvailableInMode, type OstrelMode, type OstrelView } from "../../model/modes";

export interface ShortcutActions {
  openPalette(): void;
  saveProject(): void;
  runGraph(): void;
  undo(): void;
  redo(): void;
  selectAll(): void;
  closePalette(): void;
  closeHelp(): void;
  toggleHelp(): void;
  setView(view: OstrelView): void;
  refreshRuns(): void;
}

/** What the shortcuts need to know of the workspace at the moment of the key press. */
export interface ShortcutContext {
  mode: OstrelMode;
  /** A modal dialog (save, open, preset, template, publish, import) is open. */
  dialogOpen: boolean;
  /** A run is being started or another backend operation holds the busy label. */
  runBlocked: boolean;
}

/** The part of a keyboard event the shortcuts read. */
export interface ShortcutKeyEvent {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  target: EventTarget | null;
  preventDefault(): void;
}

// Input types whose text the engine edits, and so undoes, itself (an unknown type reads as "text").
const TEXT_ENTRY_TYPES: ReadonlySet<string> = new Set(["text", "search", "number", "email", "url", "password", "tel"]);

/** A text box, text area or any element marked editable: one with an undo of its own. */
export function textEntryTarget(target: EventTarget | null): boolean {
  if (typeof Element === "undefined" || !(target instanceof Element)) return false;
  if (target instanceof HTMLInputElement) return TEXT_ENTRY_TYPES.has(target.type);
  if (target.tagName === "TEXTAREA") return true;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  // jsdom and some engines leave isContentEditable unset; the attribute decides there.
  const editable = target.closest("[contenteditable]");
  return editable !== null && editable.getAttribute("contenteditable") !== "false";
}

/** Any input, a select, or a text-entry element: plain keys there belong to it. */
export function editableShortcutTarget(target: EventTarget | null): boolean {
  if (typeof Element === "undefined" || !(target instanceof Element)) return false;
  return target.tagName === "INPUT" || target.tagName === "SELECT" || textEntryTarget(target);
}

/** Command or Control chords. Answers whether the key was taken (its default then suppressed). */
export function handleCommandShortcut(event: ShortcutKeyEvent, context: ShortcutContext, actions: ShortcutActions): boolean {
  if (!event.metaKey && !event.ctrlKey) return false;
  const key = event.key.toLowerCase();
  let run: (() => void) | null = null;
  if (key === "k") run = actions.openPalette;
  else if (key === "s") run = actions.saveProject;
  else if (key === "enter") run = context.runBlocked ? () => {} : actions.runGraph;
  // A checkbox, range or select has no undo of its own: the document's runs there.
  else if (key === "z" && !textEntryTarget(event.target)) run = event.shiftKey ? actions.redo : actions.undo;
  // Outside a text field the engine's own select-all would take the page's labels as text.
  else if (key === "a" && !textEntryTarget(event.target)) run = actions.selectAll;
  if (!run) return false;
  event.preventDefault();
  run();
  return true;
}

/** The view a digit key shows in this mode, if any. */
export function shortcutView(key: string, mode: OstrelMode): OstrelView | null {
  const view = ({ "1": "canvas", "2": "program", "3": "json", "4": "prepare", "5": "runs" } as const)[key];
  return view !== undefined && viewAvailableInMode(view, mode) ? view : null;
}

/** Plain keys, with or without a modifier; none while a modal dialog is open. */
export function handleViewShortcut(event: ShortcutKeyEvent, context: ShortcutContext, actions: ShortcutActions): boolean {
  if (context.dialogOpen) return false;
  if (event.key === "Escape") {
    actions.closeHelp();
    actions.closePalette();
    return true;
  }
  if (editableShortcutTarget(event.target)) return false;
  if (event.key === "?") {
    actions.toggleHelp();
    return true;
  }
  const view = shortcutView(event.key, context.mode);
  if (view === null) return false;
  actions.setView(view);
  if (view === "runs") actions.refreshRuns();
  return true;
}

/** Runs both stages for one key press. */
export function handleShortcut(event: ShortcutKeyEvent, context: ShortcutContext, actions: ShortcutActions): void {
  if (!handleCommandShortcut(event, context, actions)) handleViewShortcut(event, context, actions);
}

/**
 * Whether Backspace and Delete may act on canvas items now: never while a dialog, the palette or
 * the help overlay is open, whose own fields and buttons the keys belong to.
 */
export function canvasDeletionAllowed(state: { dialog: unknown; paletteOpen: boolean; helpOpen: boolean }): boolean {
  return state.dialog === null && !state.paletteOpen && !state.helpOpen;
}

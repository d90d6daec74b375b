import { useEffect } from "react";
import type { Host } from "../../host/bridge";
import { historyDirty } from "../../model/history";
import { canvasDeletionAllowed, handleShortcut, type ShortcutActions } from "../palette/shortcuts";
import type { Store } from "../../state/store";
import type { WorkspaceOperations } from "../../state/workspace";
import type { WorkspaceState } from "../../state/workspace-state";

/** The workspace's one key-down listener: every shortcut, read against the state of the moment. */
export function useWindowKeys(store: Store<WorkspaceState>, ops: WorkspaceOperations): void {
  useEffect(() => {
    const actions: ShortcutActions = {
      openPalette: () => ops.frame.openPalette("all"),
      saveProject: () => void ops.projects.saveWorkflow(),
      runGraph: () => void ops.runs.runGraph(),
      undo: ops.document.undo,
      redo: ops.document.redo,
      // On the canvas, every card the selection can hold at once: the nodes; elsewhere the text
      // (a log, a report) the caret was put in.
      selectAll: () => {
        const state = store.getState();
        if (state.view === "canvas" && canvasDeletionAllowed(state)) ops.selection.selectAllNodes();
        else selectTextAtCaret();
      },
      closePalette: ops.frame.closePalette,
      closeHelp: ops.frame.closeHelp,
      toggleHelp: ops.frame.toggleHelp,
      setView: ops.frame.setView,
      refreshRuns: () => void ops.runs.refreshRuns(),
    };
    const onKeyDown = (event: KeyboardEvent) => {
      const state = store.getState();
      // A dialog closes on Escape wherever the focus is; its own keys are otherwise its own.
      if (state.dialog !== null && event.key === "Escape") {
        ops.frame.closeDialog();
        return;
      }
      handleShortcut(event, { mode: state.mode, dialogOpen: state.dialog !== null, runBlocked: state.busy !== null || state.runStarting }, actions);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [store, ops]);
}

const selectable = (element: Element) => getComputedStyle(element).userSelect === "text";

/**
 * Selects the whole of the selectable text block (a log, a report, a message) that holds the
 * caret, the outermost of its selectable ancestors; nothing where the caret is in none, so that
 * the page's own labels are never taken as text.
 */
function selectTextAtCaret(): void {
  const selection = window.getSelection();
  const anchor = selection?.anchorNode ?? null;
  if (selection === null || anchor === null) return;
  let block: Element | null = null;
  for (let at = anchor instanceof Element ? anchor : anchor.parentElement; at !== null && at !== document.body; at = at.parentElement) {
    if (selectable(at)) block = at;
    else if (block !== null) break;
  }
  if (block === null) return;
  selection.selectAllChildren(block);
}

/**
 * Asks before the page is left while the document has unsaved changes, and answers the desktop
 * shell's own question before its window closes (the shell asks the page directly: a busy page
 * cannot answer its before-unload event in the moment the engine waits for it).
 */
export function useCloseGuard(store: Store<WorkspaceState>, ops: WorkspaceOperations, host: Host | null): void {
  useEffect(() => {
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      if (!historyDirty(store.getState().history)) return;
      event.preventDefault();
      // Older engines ask only when a return value is set.
      event.returnValue = "";
    };
    window.addEventListener("beforeunload", onBeforeUnload);
    return () => window.removeEventListener("beforeunload", onBeforeUnload);
  }, [store]);
  useEffect(() => host?.onCloseAsked(ops.document.answerClose), [host, ops]);
}

/**
 * Writes the recovery copy still due as soon as the page is hidden or left, and when the
 * workspace goes: the copy trails the document only while the page is in use.
 */
export function useRecoveryFlush(ops: WorkspaceOperations): void {
  useEffect(() => {
    const flush = () => ops.document.flushRecoveryCopy();
    const onVisibility = () => {
      if (document.visibilityState === "hidden") flush();
    };
    window.addEventListener("pagehide", flush);
    window.addEventListener("beforeunload", flush);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("pagehide", flush);
      window.removeEventListener("beforeunload", flush);
      document.removeEventListener("visibilitychange", onVisibility);
      flush();
    };
  }, [ops]);
}

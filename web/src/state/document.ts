// The document's life in the workspace: commits, undo and redo, whole-document replacement and
// saves, and the recovery copy kept in step with every change (the selection is selection.ts).

import type { CloseAnswer } from "../host/bridge";
import type { EditorSidecar, InputValues, OstrelDocument, WorkflowGraph } from "../model/documents";
import { createGraph, createSidecar } from "../model/graph";
import {
  commitHistory,
  historyDirty,
  jsonTextInSlices,
  markHistorySaved,
  redoHistory,
  replaceHistory,
  syncRecoveryCopy,
  undoHistory,
  undoReplacement,
  type DocumentHistory,
  type DocumentUpdate,
  type KeyValueStorage,
} from "../model/history";
import type { Reporting } from "./reporting";
import type { Store } from "./store";
import type { WorkspaceState } from "./workspace-state";

export interface DocumentOperations {
  commit(update: DocumentUpdate): void;
  setGraph(graph: WorkflowGraph): void;
  setInputs(inputs: InputValues): void;
  setSidecar(sidecar: EditorSidecar): void;
  undo(): void;
  redo(): void;
  /**
   * Puts another document in the editor's place, with its project path, as one undo step: an
   * undo brings back the document replaced, with its path and saved state. When that document
   * had unsaved changes a toast offers the undo.
   */
  replace(document: OstrelDocument, saved: boolean, projectPath?: string | null): void;
  /**
   * Called whenever another document takes the editor's place: a replacement, and an undo or
   * redo across one (the canvas run tracker starts over, the canvas takes the document's view).
   */
  onReplace(listener: () => void): () => void;
  /** Records that the given document (the one sent to the backend) was saved, at `projectPath` when given. */
  markSaved(document?: OstrelDocument, projectPath?: string): void;
  /**
   * Gives the field being typed in when a commit is made, or null (the window's text fields
   * tell, by their input events): the keys of one field in a row are one undo step.
   */
  setTypingSource(source: () => string | null): () => void;
  /** Writes a recovery copy that is still due at once (the page is being hidden or closed). */
  flushRecoveryCopy(): void;
  /** The shell's question before the window closes: whether closing loses anything, once the copy due is written. */
  answerClose(): CloseAnswer;
}

/**
 * The recovery copy is written at most this long after the first change it does not hold yet, so
 * that a commit (a drag's end, a keystroke) never waits for storage; a crash loses at most that
 * much. A page that is hidden or closed writes it at once (`flushRecoveryCopy`).
 */
export const RECOVERY_COPY_DELAY_MS = 1000;
/**
 * The delayed copy's text is made in slices of about this long, one a task, so that the frames
 * drawn meanwhile are not held; the copy is written whole once its text is made, and a crash
 * before that leaves the copy before it as it was.
 */
export const RECOVERY_SLICE_MS = 8;

export function newDocument(): OstrelDocument {
  return { graph: createGraph(), inputs: {}, sidecar: createSidecar() };
}

export function createDocumentOperations(
  store: Store<WorkspaceState>,
  storage: KeyValueStorage | null,
  report: Reporting,
  /** The workspace opened on the document of the recovery copy that storage holds. */
  openedFromCopy = false,
): DocumentOperations {
  const replaceListeners = new Set<() => void>();

  // A recovery copy that storage refuses is reported once, and again only after it worked again.
  let recoveryFailing = false;

  let copyDue: ReturnType<typeof setTimeout> | null = null;
  // The text of the copy due, made a slice a task; any write at once stops it.
  let copying: { history: DocumentHistory; slices: Generator<void, string | undefined>; next: ReturnType<typeof setTimeout> | null } | null = null;

  const reportKept = (kept: boolean) => {
    if (!kept && !recoveryFailing) {
      report.pushToast(
        "error",
        "Unsaved changes are not kept",
        "Browser storage refused the recovery copy, so this workflow will not survive a restart. Save it to keep it.",
      );
    }
    recoveryFailing = !kept;
  };

  const stopCopying = () => {
    if (copyDue !== null) clearTimeout(copyDue);
    copyDue = null;
    if (copying !== null && copying.next !== null) clearTimeout(copying.next);
    copying = null;
  };

  const writeRecoveryCopy = () => {
    if (copyDue === null && copying === null) return;
    stopCopying();
    reportKept(syncRecoveryCopy(storage, store.getState().history));
  };

  // Whether there is a copy at all changes through writeRecoveryCopy at once, which stops a text
  // under way: one that comes to its end was begun and finished while the document stayed dirty,
  // and is newer than the copy in storage even when edits followed (a write is then due again).
  const finishCopy = (job: NonNullable<typeof copying>, text: string | undefined) => {
    copying = null;
    const history = store.getState().history;
    reportKept(syncRecoveryCopy(storage, history, text));
    if (history.present !== job.history.present) keepRecoveryCopy();
  };

  const continueCopy = () => {
    const job = copying!;
    const deadline = performance.now() + RECOVERY_SLICE_MS;
    for (let first = true; ; first = false) {
      let step: IteratorResult<void, string | undefined>;
      try {
        step = job.slices.next();
      } catch {
        // A document without a text: the write at once meets the same fault and reports it.
        copying = null;
        reportKept(syncRecoveryCopy(storage, store.getState().history));
        return;
      }
      if (step.done) {
        // Storage takes a large text in a task of its own, after the slices that made it.
        const text = step.value;
        if (first) finishCopy(job, text);
        else job.next = setTimeout(() => finishCopy(job, text), 0);
        return;
      }
      if (performance.now() >= deadline) break;
    }
    job.next = setTimeout(continueCopy, 0);
  };

  const startCopy = () => {
    copyDue = null;
    const history = store.getState().history;
    if (!historyDirty(history)) {
      reportKept(syncRecoveryCopy(storage, history));
      return;
    }
    copying = { history, slices: jsonTextInSlices(history.present), next: null };
    continueCopy();
  };

  // Later changes join the write already due, which then copies the document as it is by then.
  const keepRecoveryCopy = () => {
    if (copyDue === null && copying === null) copyDue = setTimeout(startCopy, RECOVERY_COPY_DELAY_MS);
  };

  const apply = (next: DocumentHistory) => {
    const previous = store.getState().history;
    if (next === previous) return;
    const graphChanged = next.present.graph !== previous.present.graph;
    const inputsChanged = next.present.inputs !== previous.present.inputs;
    store.setState({
      history: next,
      ...(graphChanged ? { jsonText: null } : {}),
      ...(inputsChanged ? { inputsText: null } : {}),
    });
    keepRecoveryCopy();
    // Whether there is a copy at all follows at once (a save removes it, a first edit makes it):
    // only the updates of a copy that stays trail the document.
    if (historyDirty(next) !== historyDirty(previous)) writeRecoveryCopy();
    if (next.session !== previous.session) for (const listener of [...replaceListeners]) listener();
  };

  // Runs once for the history the workspace opened with, so an unsaved initial document is
  // copied at once and a clean one leaves no stale copy behind. A document read from the copy is
  // already in it: writing its megabyte back would only delay the first frame.
  if (!openedFromCopy) reportKept(syncRecoveryCopy(storage, store.getState().history));

  let typingSource = (): string | null => null;
  const commit = (update: DocumentUpdate) => apply(commitHistory(store.getState().history, update, typingSource()));

  return {
    commit,
    setGraph: (graph) => commit((present) => ({ ...present, graph })),
    setInputs: (inputs) => commit((present) => ({ ...present, inputs })),
    setSidecar: (sidecar) => commit((present) => ({ ...present, sidecar })),
    undo: () => apply(undoHistory(store.getState().history)),
    redo: () => apply(redoHistory(store.getState().history)),
    replace: (document, saved, projectPath = null) => {
      const previous = store.getState().history;
      const next = replaceHistory(previous, document, saved, projectPath);
      apply(next);
      if (!historyDirty(previous)) return;
      report.pushToast("info", "Workflow replaced", "The previous workflow had unsaved changes. Undo brings it back.", {
        label: "Undo",
        run: () => apply(undoReplacement(store.getState().history, next.session)),
      });
    },
    onReplace: (listener) => {
      replaceListeners.add(listener);
      return () => void replaceListeners.delete(listener);
    },
    markSaved: (document, projectPath) => apply(markHistorySaved(store.getState().history, document, projectPath)),
    setTypingSource: (source) => {
      typingSource = source;
      return () => {
        if (typingSource === source) typingSource = () => null;
      };
    },
    flushRecoveryCopy: writeRecoveryCopy,
    answerClose: () => {
      writeRecoveryCopy();
      if (!historyDirty(store.getState().history)) return "clean";
      return recoveryFailing ? "unsaved-not-kept" : "unsaved";
    },
  };
}

// Undo and redo over whole documents, the dirty flag against the last saved document, and the
// recovery copy of an unsaved document in browser storage.
//
// Documents are immutable: an edit builds a new document that shares every unchanged member with
// the old one, so a hundred steps of a large graph cost little more than one copy. Only the keys
// (compact JSON texts) of the present and the saved document are kept.

import { decodeOstrelDocument, type OstrelDocument } from "./documents";
import { parseJsonValue } from "./json";

export const HISTORY_LIMIT = 100;
export const RECOVERY_KEY = "vorn.graph-ostrel.recovery.v1";

export interface DocumentHistory {
  readonly past: readonly OstrelDocument[];
  readonly present: OstrelDocument;
  /** The present document's key, kept so that comparisons and the recovery copy need no new text. */
  readonly presentKey: string;
  readonly future: readonly OstrelDocument[];
  /** The key of the last saved document; empty when the present one was never saved. */
  readonly savedKey: string;
}

export type DocumentUpdate = OstrelDocument | ((present: OstrelDocument) => OstrelDocument);

/** Members in the order the document holds them: the same content in another order differs. */
export function documentKey(document: OstrelDocument): string {
  return JSON.stringify(document);
}

export function startHistory(document: OstrelDocument, saved: boolean): DocumentHistory {
  const key = documentKey(document);
  return { past: [], present: document, presentKey: key, future: [], savedKey: saved ? key : "" };
}

function capped(past: readonly OstrelDocument[], next: OstrelDocument): OstrelDocument[] {
  const list = past.length >= HISTORY_LIMIT ? past.slice(past.length - HISTORY_LIMIT + 1) : past.slice();
  list.push(next);
  return list;
}

function sameViewport(a: OstrelDocument, b: OstrelDocument): boolean {
  const x = a.sidecar.viewport;
  const y = b.sidecar.viewport;
  return x === y || (x.x === y.x && x.y === y.y && x.zoom === y.zoom);
}

/**
 * Records an edit. An edit that leaves the key as it was changes nothing. One that changes only
 * the canvas viewport (a pan or zoom) replaces the present document without an undo step, so
 * moving around the canvas never pushes real edits out of the limited history.
 */
export function commitHistory(history: DocumentHistory, update: DocumentUpdate): DocumentHistory {
  const next = typeof update === "function" ? update(history.present) : update;
  if (next === history.present) return history;
  const key = documentKey(next);
  if (key === history.presentKey) return history;
  if (!sameViewport(next, history.present)) {
    const withPresentViewport: OstrelDocument = {
      ...next,
      sidecar: { ...next.sidecar, viewport: history.present.sidecar.viewport },
    };
    if (documentKey(withPresentViewport) === history.presentKey) {
      return { ...history, present: next, presentKey: key };
    }
  }
  return { past: capped(history.past, history.present), present: next, presentKey: key, future: [], savedKey: history.savedKey };
}

export function replaceHistory(document: OstrelDocument, saved: boolean): DocumentHistory {
  return startHistory(document, saved);
}

/** Marks the given document (the one that was sent to be saved) or else the present one as saved. */
export function markHistorySaved(history: DocumentHistory, document?: OstrelDocument): DocumentHistory {
  const savedKey = document === undefined || document === history.present ? history.presentKey : documentKey(document);
  return savedKey === history.savedKey ? history : { ...history, savedKey };
}

export function undoHistory(history: DocumentHistory): DocumentHistory {
  if (history.past.length === 0) return history;
  const present = history.past[history.past.length - 1];
  return {
    past: history.past.slice(0, -1),
    present,
    presentKey: documentKey(present),
    future: [history.present, ...history.future],
    savedKey: history.savedKey,
  };
}

export function redoHistory(history: DocumentHistory): DocumentHistory {
  if (history.future.length === 0) return history;
  const present = history.future[0];
  return {
    past: capped(history.past, history.present),
    present,
    presentKey: documentKey(present),
    future: history.future.slice(1),
    savedKey: history.savedKey,
  };
}

export const canUndo = (history: DocumentHistory) => history.past.length > 0;
export const canRedo = (history: DocumentHistory) => history.future.length > 0;
export const historyDirty = (history: DocumentHistory) => history.presentKey !== history.savedKey;

/** The part of browser storage these modules use; any of its calls may throw. */
export type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** The document of the recovery copy; nothing when there is none or it does not decode. */
export function loadRecoveredDocument(storage: KeyValueStorage | null): OstrelDocument | undefined {
  try {
    const text = storage?.getItem(RECOVERY_KEY);
    if (text === null || text === undefined) return undefined;
    return decodeOstrelDocument(parseJsonValue(text, "recovery document"));
  } catch {
    return undefined;
  }
}

/**
 * Keeps the recovery copy in step with the history: the present document while it is dirty, no
 * copy while it is clean. Answers whether storage took it, so that a copy that cannot be kept
 * (storage full or unavailable) can be reported instead of silently lost.
 */
export function syncRecoveryCopy(storage: KeyValueStorage | null, history: DocumentHistory): boolean {
  const dirty = historyDirty(history);
  if (!storage) return !dirty;
  try {
    if (dirty) storage.setItem(RECOVERY_KEY, history.presentKey);
    else storage.removeItem(RECOVERY_KEY);
    return true;
  } catch {
    return false;
  }
}

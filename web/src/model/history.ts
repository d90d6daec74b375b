// Undo and redo over whole documents, the dirty flag against the last saved document, and the
// recovery copy of an unsaved document in browser storage.
//
// Documents are immutable: an edit builds a new document that shares every unchanged member with
// the old one, so a hundred steps of a large graph cost little more than one copy. Two documents
// are compared member by member, shared members at once, so that a commit costs in proportion to
// what it changed; the JSON text of a document is made only for its recovery copy.

import { decodeOstrelDocument, type OstrelDocument } from "./documents";
import { parseJsonValue, setMember } from "./json";

export const HISTORY_LIMIT = 100;
export const RECOVERY_KEY = "vorn.graph-ostrel.recovery.v1";

export interface DocumentHistory {
  readonly past: readonly OstrelDocument[];
  readonly present: OstrelDocument;
  readonly future: readonly OstrelDocument[];
  /** The last saved document; none when the present one was never saved. */
  readonly saved: OstrelDocument | null;
}

export type DocumentUpdate = OstrelDocument | ((present: OstrelDocument) => OstrelDocument);

/** Members in the order the document holds them: the same content in another order differs. */
export function documentKey(document: OstrelDocument): string {
  return JSON.stringify(document);
}

type JsonLike = Record<string, unknown>;

/**
 * Whether two values have the same JSON text (`documentKey`), without making it: members are
 * compared in order, members left out of the text (undefined) are skipped, and a member shared by
 * both is equal at once.
 */
export function sameJsonText(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i += 1) if (!sameJsonText(a[i] ?? null, b[i] ?? null)) return false;
    return true;
  }
  const left = a as JsonLike;
  const right = b as JsonLike;
  const leftKeys = Object.keys(left);
  const rightKeys = Object.keys(right);
  let i = 0;
  let j = 0;
  for (;;) {
    while (i < leftKeys.length && left[leftKeys[i]] === undefined) i += 1;
    while (j < rightKeys.length && right[rightKeys[j]] === undefined) j += 1;
    if (i === leftKeys.length || j === rightKeys.length) return i === leftKeys.length && j === rightKeys.length;
    if (leftKeys[i] !== rightKeys[j] || !sameJsonText(left[leftKeys[i]], right[rightKeys[j]])) return false;
    i += 1;
    j += 1;
  }
}

type Identified = { id?: unknown };

/**
 * \`next\` with each of its parts whose JSON text equals that of the same part of \`previous\`
 * replaced by \`previous\`'s own (list items matched by their string \`id\` where both have one,
 * else by position), so that a value read again from text shares what it left as it was, as an
 * edit does: the views of an unchanged part then have nothing to draw again.
 */
export function shareUnchanged<T>(previous: unknown, next: T): T {
  if (sameJsonText(previous, next)) return previous as T;
  if (typeof previous !== "object" || previous === null || typeof next !== "object" || next === null) return next;
  if (Array.isArray(next) !== Array.isArray(previous)) return next;
  if (Array.isArray(next)) {
    const before = previous as unknown[];
    const byId = new Map<string, unknown>();
    for (const item of before) {
      const id = (item as Identified | null)?.id;
      if (typeof id === "string") byId.set(id, item);
    }
    return next.map((item, i) => {
      const id = (item as Identified | null)?.id;
      return shareUnchanged(typeof id === "string" && byId.has(id) ? byId.get(id) : before[i], item);
    }) as T;
  }
  const before = previous as JsonLike;
  const shared: JsonLike = {};
  // A member named "__proto__" is data here: an assignment would set the prototype instead.
  for (const [key, value] of Object.entries(next)) setMember(shared, key, shareUnchanged(Object.hasOwn(before, key) ? before[key] : undefined, value));
  return shared as T;
}

export function startHistory(document: OstrelDocument, saved: boolean): DocumentHistory {
  return { past: [], present: document, future: [], saved: saved ? document : null };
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
  if (sameJsonText(next, history.present)) return history;
  if (!sameViewport(next, history.present)) {
    const withPresentViewport: OstrelDocument = {
      ...next,
      sidecar: { ...next.sidecar, viewport: history.present.sidecar.viewport },
    };
    if (sameJsonText(withPresentViewport, history.present)) return { ...history, present: next };
  }
  return { past: capped(history.past, history.present), present: next, future: [], saved: history.saved };
}

/** Marks the given document (the one that was sent to be saved) or else the present one as saved. */
export function markHistorySaved(history: DocumentHistory, document?: OstrelDocument): DocumentHistory {
  const saved = document ?? history.present;
  return history.saved !== null && sameJsonText(saved, history.saved) ? history : { ...history, saved };
}

export function undoHistory(history: DocumentHistory): DocumentHistory {
  if (history.past.length === 0) return history;
  const present = history.past[history.past.length - 1];
  return {
    past: history.past.slice(0, -1),
    present,
    future: [history.present, ...history.future],
    saved: history.saved,
  };
}

export function redoHistory(history: DocumentHistory): DocumentHistory {
  if (history.future.length === 0) return history;
  const present = history.future[0];
  return {
    past: capped(history.past, history.present),
    present,
    future: history.future.slice(1),
    saved: history.saved,
  };
}

export const canUndo = (history: DocumentHistory) => history.past.length > 0;
export const canRedo = (history: DocumentHistory) => history.future.length > 0;
// Asked on every change of the workspace, answered once for each history.
const dirtiness = new WeakMap<DocumentHistory, boolean>();

export function historyDirty(history: DocumentHistory): boolean {
  let dirty = dirtiness.get(history);
  if (dirty === undefined) {
    dirty = history.saved === null || !sameJsonText(history.present, history.saved);
    dirtiness.set(history, dirty);
  }
  return dirty;
}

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
    if (dirty) storage.setItem(RECOVERY_KEY, documentKey(history.present));
    else storage.removeItem(RECOVERY_KEY);
    return true;
  } catch {
    return false;
  }
}

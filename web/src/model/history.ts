// Undo and redo over whole documents, the dirty flag against the last saved document, and the
// recovery copy of an unsaved document in browser storage.
//
// A whole-document replacement (a new workflow, an opened project, an import, a template) is one
// step too: the history it gave way is kept under the new one, with its saved document and
// project path, so that an undo brings back the replaced work whole. Typing in one field is one
// step for all its keys: every key still commits, joining the step the field's first key opened.
//
// Documents are immutable: an edit builds a new document that shares every unchanged member with
// the old one, so a hundred steps of a large graph cost little more than one copy. Two documents
// are compared member by member, shared members at once, so that a commit costs in proportion to
// what it changed; the JSON text of a document is made only for its recovery copy.

import { replacedBetween } from "./changes";
import { decodeOstrelDocument, type OstrelDocument } from "./documents";
import { parseJsonValue, setMember } from "./json";

/** Steps that can be undone, counted across the replacements the history keeps. */
export const HISTORY_LIMIT = 100;
export const RECOVERY_KEY = "vorn.graph-ostrel.recovery.v1";
/** Where a recovery copy this version cannot read is kept, as it was. */
export const RECOVERY_BACKUP_KEY = `${RECOVERY_KEY}.backup`;

export interface DocumentHistory {
  readonly past: readonly OstrelDocument[];
  readonly present: OstrelDocument;
  readonly future: readonly OstrelDocument[];
  /** The last saved document; none when the present one was never saved. */
  readonly saved: OstrelDocument | null;
  /** The project the document was opened from or last saved to; none before its first save. */
  readonly projectPath: string | null;
  /**
   * Begun by the opening and by each replacement, kept by every step after it: an undo or redo
   * across a replacement gives the other side's, so a change of session is another document.
   */
  readonly session: symbol;
  /** The history a replacement gave way: one undo before the first of `past` brings it back. */
  readonly replaced: DocumentHistory | null;
  /** The history of an undone replacement: one redo after the last of `future` brings it back. */
  readonly replacement: DocumentHistory | null;
  /** The field being typed in, whose keys the present step holds; the next key joins it. */
  readonly typingIn: string | null;
}

export type DocumentUpdate = OstrelDocument | ((present: OstrelDocument) => OstrelDocument);

/** Members in the order the document holds them: the same content in another order differs. */
export function documentKey(document: OstrelDocument): string {
  return JSON.stringify(document);
}

type JsonLike = Record<string, unknown>;

/** Members of a list or record that are turned to text between two pauses of `jsonTextInSlices`. */
export const TEXT_SLICE = 1000;

const isPlainContainer = (value: object) => {
  if (Array.isArray(value)) return true;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
};

/**
 * JSON.stringify's text of `value`, made in slices: the generator pauses after every `slice`
 * members of a list or record larger than that (each member of it turned to text whole), so that
 * the text of a large document can be made over several tasks. The lists and records above those
 * are walked member by member, in JSON.stringify's order and with its omissions.
 */
export function* jsonTextInSlices(value: unknown, slice = TEXT_SLICE): Generator<void, string | undefined> {
  // Appended to, never joined: WebKit's join of a large text costs several times the appending.
  let text = "";
  const ancestors = new Set<object>();
  function* add(member: unknown): Generator<void, boolean> {
    if (typeof member !== "object" || member === null || !isPlainContainer(member)) {
      const own = JSON.stringify(member);
      if (own === undefined) return false;
      text += own;
      return true;
    }
    // JSON.stringify's own refusal of a cycle, rather than a walk without end.
    if (ancestors.has(member)) throw new TypeError("Converting circular structure to JSON");
    ancestors.add(member);
    if (Array.isArray(member)) {
      text += "[";
      if (member.length > slice) {
        for (let start = 0; start < member.length; start += slice) {
          const items = JSON.stringify(member.slice(start, start + slice));
          text += start === 0 ? items.slice(1, -1) : `,${items.slice(1, -1)}`;
          yield;
        }
      } else {
        for (let i = 0; i < member.length; i += 1) {
          if (i > 0) text += ",";
          if (!(yield* add(member[i]))) text += "null";
        }
      }
      text += "]";
    } else {
      const record = member as JsonLike;
      const keys = Object.keys(record);
      text += "{";
      let first = true;
      if (keys.length > slice) {
        for (let start = 0; start < keys.length; start += slice) {
          const members: string[] = [];
          for (const key of keys.slice(start, start + slice)) {
            const own = JSON.stringify(record[key]);
            if (own !== undefined) members.push(`${JSON.stringify(key)}:${own}`);
          }
          if (members.length > 0) {
            text += `${first ? "" : ","}${members.join(",")}`;
            first = false;
          }
          yield;
        }
      } else {
        for (const key of keys) {
          const before = text;
          text += `${first ? "" : ","}${JSON.stringify(key)}:`;
          if (yield* add(record[key])) first = false;
          else text = before;
        }
      }
      text += "}";
    }
    ancestors.delete(member);
    return true;
  }
  if (!(yield* add(value))) return undefined;
  // Read once, so that the engine makes the appended pieces one flat text here: WebKit does that
  // in a millisecond or two, where its storage, handed the pieces, takes tens.
  text.charCodeAt(text.length - 1);
  return text;
}

/** Runs `jsonTextInSlices` to its end at once. */
export function jsonTextAtOnce(slices: Generator<void, string | undefined>): string | undefined {
  for (;;) {
    const step = slices.next();
    if (step.done) return step.value;
  }
}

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
    const replaced = replacedBetween(a, b);
    if (replaced !== null) {
      for (const index of replaced) if (!sameJsonText(a[Number(index)] ?? null, b[Number(index)] ?? null)) return false;
      return true;
    }
    for (let i = 0; i < a.length; i += 1) if (!sameJsonText(a[i] ?? null, b[i] ?? null)) return false;
    return true;
  }
  const left = a as JsonLike;
  const right = b as JsonLike;
  // One copied from the other with a few members replaced: only those can differ.
  const replaced = replacedBetween(left, right);
  if (replaced !== null) {
    for (const key of replaced) if (!sameJsonText(left[key], right[key])) return false;
    return true;
  }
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

export function startHistory(document: OstrelDocument, saved: boolean, projectPath: string | null = null): DocumentHistory {
  return {
    past: [],
    present: document,
    future: [],
    saved: saved ? document : null,
    projectPath,
    session: Symbol("document session"),
    replaced: null,
    replacement: null,
    typingIn: null,
  };
}

function capped(past: readonly OstrelDocument[], next: OstrelDocument): OstrelDocument[] {
  const list = past.length >= HISTORY_LIMIT ? past.slice(past.length - HISTORY_LIMIT + 1) : past.slice();
  list.push(next);
  return list;
}

// Steps that can be undone: those of each history down the replacements, one for each replacement.
function undoableSteps(history: DocumentHistory): number {
  let steps = 0;
  for (let level: DocumentHistory | null = history; level !== null; level = level.replaced) {
    steps += level.past.length + (level.replaced === null ? 0 : 1);
  }
  return steps;
}

// The newest `room` steps: the oldest go first, those of the deepest replaced history before the
// steps made since.
function within(history: DocumentHistory, room: number): DocumentHistory {
  if (history.past.length >= room) return { ...history, past: history.past.slice(history.past.length - room), replaced: null };
  if (history.replaced === null) return history;
  return { ...history, replaced: within(history.replaced, room - history.past.length - 1) };
}

// `capped` holds a history alone to the limit; a history that keeps replaced ones counts them too.
const limited = (history: DocumentHistory): DocumentHistory =>
  history.replaced !== null && undoableSteps(history) > HISTORY_LIMIT ? within(history, HISTORY_LIMIT) : history;

/**
 * Ends the typing the present step holds. A step whose typing ended where it began (a word typed
 * and taken back) is no step: it goes, so that no undo is spent on it.
 */
function typingEnded(history: DocumentHistory): DocumentHistory {
  if (history.typingIn === null) return history;
  const before = history.past[history.past.length - 1];
  if (before !== undefined && sameJsonText(before, history.present)) return { ...history, past: history.past.slice(0, -1), typingIn: null };
  return { ...history, typingIn: null };
}

function sameViewport(a: OstrelDocument, b: OstrelDocument): boolean {
  const x = a.sidecar.viewport;
  const y = b.sidecar.viewport;
  return x === y || (x.x === y.x && x.y === y.y && x.zoom === y.zoom);
}

/**
 * Records an edit. An edit that leaves the key as it was changes nothing. One that changes only
 * the canvas viewport (a pan or zoom) replaces the present document without an undo step, so
 * moving around the canvas never pushes real edits out of the limited history. `typedIn` names
 * the field whose typing made the edit: the edits of one field in a row are one step, until
 * another edit, an undo, a save or a replacement ends it.
 */
export function commitHistory(history: DocumentHistory, update: DocumentUpdate, typedIn: string | null = null): DocumentHistory {
  const next = typeof update === "function" ? update(history.present) : update;
  if (sameJsonText(next, history.present)) return history;
  if (!sameViewport(next, history.present)) {
    const withPresentViewport: OstrelDocument = {
      ...next,
      sidecar: { ...next.sidecar, viewport: history.present.sidecar.viewport },
    };
    if (sameJsonText(withPresentViewport, history.present)) return { ...history, present: next };
  }
  if (typedIn !== null && typedIn === history.typingIn) return { ...history, present: next };
  const from = typingEnded(history);
  return limited({ ...from, past: capped(from.past, from.present), present: next, future: [], replacement: null, typingIn: typedIn });
}

/**
 * Starts over with `document` as one step: undoing it brings back `history` as it stands, its
 * saved document and project path with it (its redo steps go, as after any edit).
 */
export function replaceHistory(history: DocumentHistory, document: OstrelDocument, saved: boolean, projectPath: string | null = null): DocumentHistory {
  return limited({ ...startHistory(document, saved, projectPath), replaced: { ...typingEnded(history), future: [], replacement: null } });
}

// The histories along `link` with what a save put at `path` as the document saved there.
function savedAt(history: DocumentHistory | null, link: "replaced" | "replacement", path: string, saved: OstrelDocument): DocumentHistory | null {
  if (history === null) return null;
  return { ...history, saved: history.projectPath === path ? saved : history.saved, [link]: savedAt(history[link], link, path, saved) };
}

/**
 * Marks the given document (the one that was sent to be saved) or else the present one as saved,
 * under `projectPath` when one is given. The next key typed starts a step of its own. A replaced
 * or undone document of the same project is then no longer the one saved there.
 */
export function markHistorySaved(history: DocumentHistory, document?: OstrelDocument, projectPath?: string): DocumentHistory {
  const saved = document ?? history.present;
  const path = projectPath ?? history.projectPath;
  if (history.saved !== null && sameJsonText(saved, history.saved) && path === history.projectPath && history.typingIn === null) return history;
  const marked = { ...typingEnded(history), saved, projectPath: path };
  if (path === null) return marked;
  return { ...marked, replaced: savedAt(marked.replaced, "replaced", path, saved), replacement: savedAt(marked.replacement, "replacement", path, saved) };
}

// Every step of the history made undone, so that one redo after the replacement gives its first.
function rewound(history: DocumentHistory): DocumentHistory {
  if (history.past.length === 0) return history;
  return { ...history, past: [], present: history.past[0], future: [...history.past.slice(1), history.present, ...history.future] };
}

// Back across the replacement that began `history`: the replaced history, holding this one for redo.
const acrossReplacement = (history: DocumentHistory): DocumentHistory => ({
  ...history.replaced!,
  replacement: { ...rewound(history), replaced: null },
});

export function undoHistory(history: DocumentHistory): DocumentHistory {
  const from = typingEnded(history);
  if (from.past.length === 0) return from.replaced === null ? from : acrossReplacement(from);
  return {
    ...from,
    past: from.past.slice(0, -1),
    present: from.past[from.past.length - 1],
    future: [from.present, ...from.future],
  };
}

export function redoHistory(history: DocumentHistory): DocumentHistory {
  if (history.future.length === 0) {
    return history.replacement === null ? history : limited({ ...history.replacement, replaced: { ...history, replacement: null } });
  }
  return limited({
    ...history,
    past: capped(history.past, history.present),
    present: history.future[0],
    future: history.future.slice(1),
  });
}

/**
 * Undoes the replacement that began `session` as one step, whatever was done since in that
 * session (a redo brings it all back); nothing once the history is in another session.
 */
export function undoReplacement(history: DocumentHistory, session: symbol): DocumentHistory {
  if (history.session !== session || history.replaced === null) return history;
  return acrossReplacement(typingEnded(history));
}

export const canUndo = (history: DocumentHistory) => history.past.length > 0 || history.replaced !== null;
export const canRedo = (history: DocumentHistory) => history.future.length > 0 || history.replacement !== null;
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

/** What the last session left in browser storage. */
export type RecoveryCopy =
  | { readonly kind: "none" }
  | { readonly kind: "document"; readonly document: OstrelDocument }
  /** A copy this version cannot read (damaged, or holding what it refuses), kept aside unless storage refused that. */
  | { readonly kind: "unreadable"; readonly keptAside: boolean };

/**
 * The recovery copy the last session left. One that does not decode is moved under
 * RECOVERY_BACKUP_KEY at once, so that this session's own copy (or its removal) cannot destroy the
 * unsaved work it may hold; storage that cannot be read counts as holding none.
 */
export function loadRecoveryCopy(storage: KeyValueStorage | null): RecoveryCopy {
  let text: string | null | undefined;
  try {
    text = storage?.getItem(RECOVERY_KEY);
  } catch {
    return { kind: "none" };
  }
  if (text === null || text === undefined) return { kind: "none" };
  try {
    return { kind: "document", document: decodeOstrelDocument(parseJsonValue(text, "recovery document")) };
  } catch {
    // Taken out first: storage may have room for only one text of that size.
    try {
      storage!.removeItem(RECOVERY_KEY);
      storage!.setItem(RECOVERY_BACKUP_KEY, text);
      return { kind: "unreadable", keptAside: true };
    } catch {
      return { kind: "unreadable", keptAside: false };
    }
  }
}

/**
 * Keeps the recovery copy in step with the history: the present document while it is dirty, no
 * copy while it is clean. Answers whether storage took it, so that a copy that cannot be kept
 * (storage full or unavailable) can be reported instead of silently lost. A refused copy takes
 * the older one with it: the next start would otherwise open that older document as if it held
 * the latest changes. `text`, when given, is the text of a copy made earlier, in slices: that of
 * the present document or of one before it.
 */
export function syncRecoveryCopy(storage: KeyValueStorage | null, history: DocumentHistory, text?: string): boolean {
  const dirty = historyDirty(history);
  if (!storage) return !dirty;
  try {
    if (dirty) storage.setItem(RECOVERY_KEY, text ?? documentKey(history.present));
    else storage.removeItem(RECOVERY_KEY);
    return true;
  } catch {
    try {
      storage.removeItem(RECOVERY_KEY);
    } catch {
      // Storage that refuses this too is past helping.
    }
    return false;
  }
}

import { describe, expect, it } from "vitest";
import { createGraph, createSidecar } from "./graph";
import type { OstrelDocument } from "./documents";
import {
  HISTORY_LIMIT,
  RECOVERY_BACKUP_KEY,
  RECOVERY_KEY,
  canRedo,
  canUndo,
  commitHistory,
  historyDirty,
  jsonTextAtOnce,
  jsonTextInSlices,
  loadRecoveryCopy,
  markHistorySaved,
  redoHistory,
  replaceHistory,
  sameJsonText,
  shareUnchanged,
  startHistory,
  syncRecoveryCopy,
  undoHistory,
  undoReplacement,
  type DocumentHistory,
  type KeyValueStorage,
} from "./history";
import { memoryStorage } from "../testing/memory-storage";

function document(name = "Untitled workflow"): OstrelDocument {
  return { graph: { ...createGraph(), name }, inputs: {}, sidecar: createSidecar() };
}

const renamed = (name: string) => (present: OstrelDocument) => ({ ...present, graph: { ...present.graph, name } });
const panned = (x: number) => (present: OstrelDocument) => ({
  ...present,
  sidecar: { ...present.sidecar, viewport: { x, y: 0, zoom: 1 } },
});

describe("document history", () => {
  it("ignores a commit equal in JSON text to the present document", () => {
    const start = startHistory(document(), true);
    const same = commitHistory(start, (present) => ({ ...present, graph: { ...present.graph } }));
    expect(same).toBe(start);
    expect(canUndo(same)).toBe(false);
    expect(historyDirty(same)).toBe(false);
  });

  it("keeps the last 100 steps of 101 commits", () => {
    let history = startHistory(document("0"), true);
    for (let i = 1; i <= HISTORY_LIMIT + 1; i += 1) history = commitHistory(history, renamed(String(i)));
    let undos = 0;
    while (canUndo(history)) {
      history = undoHistory(history);
      undos += 1;
    }
    expect(undos).toBe(100);
    expect(history.present.graph.name).toBe("1");
  });

  it("tracks dirty against the saved document through undo and redo", () => {
    let history = commitHistory(startHistory(document("a"), true), renamed("b"));
    history = markHistorySaved(history);
    expect(historyDirty(history)).toBe(false);
    history = undoHistory(history);
    expect([history.present.graph.name, historyDirty(history), canRedo(history)]).toEqual(["a", true, true]);
    history = redoHistory(history);
    expect([history.present.graph.name, historyDirty(history)]).toEqual(["b", false]);
  });

  it("marks as saved the document that was sent, so a later edit stays dirty", () => {
    const sent = commitHistory(startHistory(document("a"), false), renamed("b"));
    const edited = commitHistory(sent, renamed("c"));
    const saved = markHistorySaved(edited, sent.present);
    expect(historyDirty(saved)).toBe(true);
    expect(historyDirty(undoHistory(saved))).toBe(false);
  });

  it("starts dirty when the initial document is unsaved", () => {
    expect(historyDirty(startHistory(document(), false))).toBe(true);
  });

  it("a new commit after undo empties the redo list", () => {
    const history = commitHistory(undoHistory(commitHistory(startHistory(document("a"), true), renamed("b"))), renamed("c"));
    expect(canRedo(history)).toBe(false);
    expect(undoHistory(history).present.graph.name).toBe("a");
  });

  it("replaces the present on a viewport-only commit without an undo step, keeping redo", () => {
    let history = commitHistory(startHistory(document("a"), true), renamed("b"));
    history = undoHistory(history);
    history = commitHistory(history, panned(40));
    expect(history.present.sidecar.viewport.x).toBe(40);
    expect([canUndo(history), canRedo(history), historyDirty(history)]).toEqual([false, true, true]);
    const full = Array.from({ length: HISTORY_LIMIT }, (_, i) => i).reduce(
      (h, i) => commitHistory(h, renamed(`n${i}`)),
      startHistory(document("a"), true),
    );
    const afterPans = [1, 2, 3].reduce((h, x) => commitHistory(h, panned(x)), full);
    expect(afterPans.past).toBe(full.past);
  });

  it("a commit that pans and edits together is one undo step", () => {
    const history = commitHistory(startHistory(document("a"), true), (present) => panned(10)(renamed("b")(present)));
    expect(canUndo(history)).toBe(true);
    expect(undoHistory(history).present.sidecar.viewport.x).toBe(0);
  });
});

describe("typing", () => {
  const typed = (history: DocumentHistory, field: string, ...names: string[]) => names.reduce((h, name) => commitHistory(h, renamed(name), field), history);
  const names = (history: DocumentHistory) => {
    const seen = [history.present.graph.name];
    for (let h = history; canUndo(h); ) seen.push((h = undoHistory(h)).present.graph.name);
    return seen;
  };

  it("keeps the keys of one field in a row as one step, each shown at once", () => {
    const history = typed(startHistory(document("a"), true), "f1", "ab", "abc", "abcd");
    expect([history.present.graph.name, history.past.length]).toEqual(["abcd", 1]);
    expect(names(history)).toEqual(["abcd", "a"]);
  });

  it.each<[string, (history: DocumentHistory) => DocumentHistory, string[]]>([
    ["another field", (h) => typed(h, "f2", "x"), ["x", "ab", "a"]],
    ["an edit from elsewhere", (h) => commitHistory(h, renamed("x")), ["x", "ab", "a"]],
    ["an undo", (h) => typed(undoHistory(h), "f1", "ax"), ["ax", "a"]],
    ["a save", (h) => typed(markHistorySaved(h), "f1", "abx"), ["abx", "ab", "a"]],
    ["the same field again after another edit", (h) => typed(commitHistory(h, renamed("x")), "f1", "xy"), ["xy", "x", "ab", "a"]],
  ])("ends its step at %s", (_case, then, expected) => {
    expect(names(then(typed(startHistory(document("a"), true), "f1", "ab")))).toEqual(expected);
  });

  it("a pan while typing leaves the step open", () => {
    const history = typed(commitHistory(typed(startHistory(document("a"), true), "f1", "ab"), panned(5)), "f1", "abc");
    expect(names(history)).toEqual(["abc", "a"]);
  });

  it("a field typed back to where it began leaves no step once it ends", () => {
    const start = commitHistory(startHistory(document("a"), true), renamed("b"));
    const erased = typed(start, "f1", "bc", "b");
    expect(names(undoHistory(erased))).toEqual(["a"]);
    expect(names(commitHistory(erased, renamed("x")))).toEqual(["x", "b", "a"]);
  });
});

describe("replacement", () => {
  it("is one undo step back to the replaced history, its saved document, path and steps with it; redo goes forward again", () => {
    let history = commitHistory(startHistory(document("mine"), true, "workflows/mine"), renamed("mine, edited"));
    history = replaceHistory(history, document("new"), true);
    expect([history.present.graph.name, history.projectPath, historyDirty(history), canUndo(history), canRedo(history)]).toEqual(["new", null, false, true, false]);
    const session = history.session;
    history = undoHistory(history);
    expect([history.present.graph.name, history.projectPath, historyDirty(history), canRedo(history)]).toEqual(["mine, edited", "workflows/mine", true, true]);
    expect(history.session).not.toBe(session);
    history = undoHistory(history);
    expect([history.present.graph.name, historyDirty(history), canUndo(history)]).toEqual(["mine", false, false]);
    history = redoHistory(redoHistory(history));
    expect([history.present.graph.name, history.projectPath, historyDirty(history), history.session, canRedo(history)]).toEqual(["new", null, false, session, false]);
  });

  it("a save over the replaced document's project leaves it unsaved when an undo brings it back, and so the other way", () => {
    let history = replaceHistory(startHistory(document("mine"), true, "workflows/mine"), document("new"), true);
    history = markHistorySaved(commitHistory(history, renamed("new, edited")), undefined, "workflows/mine");
    history = undoHistory(undoHistory(history));
    expect([history.present.graph.name, history.projectPath, historyDirty(history)]).toEqual(["mine", "workflows/mine", true]);
    history = redoHistory(redoHistory(markHistorySaved(history)));
    expect([history.present.graph.name, history.projectPath, historyDirty(history)]).toEqual(["new, edited", "workflows/mine", true]);
    // A save elsewhere leaves what the replaced document's project holds as it was.
    history = undoHistory(undoHistory(markHistorySaved(history, undefined, "workflows/other")));
    expect([history.present.graph.name, historyDirty(history)]).toEqual(["mine", false]);
  });

  it("takes the redo steps of the replaced history, and an edit after undoing it takes the replacement's", () => {
    const edited = commitHistory(startHistory(document("a"), true), renamed("b"));
    const replaced = replaceHistory(undoHistory(edited), document("new"), false);
    expect(canRedo(undoHistory(replaced))).toBe(true);
    expect(canRedo(redoHistory(undoHistory(replaced)))).toBe(false);
    expect(canRedo(commitHistory(undoHistory(replaced), renamed("c")))).toBe(false);
  });

  it("undone by its own session, after the edits made since, which a redo gives back", () => {
    const replaced = replaceHistory(startHistory(document("mine"), false), document("new"), true);
    const edited = commitHistory(commitHistory(replaced, renamed("new 2")), renamed("new 3"));
    const undone = undoReplacement(edited, replaced.session);
    expect([undone.present.graph.name, historyDirty(undone)]).toEqual(["mine", true]);
    expect([redoHistory(undone).present.graph.name, redoHistory(redoHistory(redoHistory(undone))).present.graph.name]).toEqual(["new", "new 3"]);
    // In another session by now: nothing.
    expect(undoReplacement(undone, replaced.session)).toBe(undone);
    expect(undoReplacement(replaceHistory(edited, document("newer"), true), replaced.session).present.graph.name).toBe("newer");
  });

  it("counts toward the limit with the steps it keeps, the oldest going first", () => {
    let history = startHistory(document("0"), true);
    for (let i = 1; i <= 60; i += 1) history = commitHistory(history, renamed(String(i)));
    history = replaceHistory(history, document("new"), true);
    for (let i = 1; i <= 60; i += 1) history = commitHistory(history, renamed(`new ${i}`));
    let undos = 0;
    while (canUndo(history)) {
      history = undoHistory(history);
      undos += 1;
    }
    expect([undos, history.present.graph.name]).toEqual([HISTORY_LIMIT, "21"]);
  });
});

describe("sameJsonText", () => {
  const shared = { x: 1, y: [2, { z: "3" }] };
  it.each([
    ["the same object", shared, shared],
    ["equal copies", { a: { ...shared }, b: [1, "x", null, true] }, { a: { x: 1, y: [2, { z: "3" }] }, b: [1, "x", null, true] }],
    ["a member left undefined", { a: 1, b: undefined }, { a: 1 }],
    ["undefined members on both sides in other places", { a: undefined, b: 1, c: undefined }, { b: 1, d: undefined }],
    ["undefined in a list, written as null", [undefined, 1], [null, 1]],
  ] as const)("equal: %s", (_case, a, b) => {
    expect(sameJsonText(a, b)).toBe(true);
    expect(JSON.stringify(a)).toBe(JSON.stringify(b));
  });
  it.each([
    ["members in another order", { a: 1, b: 2 }, { b: 2, a: 1 }],
    ["a member more", { a: 1 }, { a: 1, b: null }],
    ["a nested value", { a: { b: [1, 2] } }, { a: { b: [1, 3] } }],
    ["a list and an object", { a: [] }, { a: {} }],
    ["a number and its text", { a: 1 }, { a: "1" }],
    ["lists of other lengths", [1, 2], [1, 2, 3]],
  ] as const)("different: %s", (_case, a, b) => {
    expect(sameJsonText(a, b)).toBe(false);
    expect(JSON.stringify(a)).not.toBe(JSON.stringify(b));
  });
});

describe("jsonTextInSlices", () => {
  const proto = JSON.parse('{"__proto__":{"x":1},"b":2}') as unknown;
  const bare = Object.assign(Object.create(null) as object, { a: 1, b: [2] });
  const sparse = [1, , 3];
  const big = Array.from({ length: 7 }, (_, i) => ({ id: `n${i}`, value: i % 2 ? undefined : `"line ${i}"\n` }));
  const positions = Object.fromEntries(Array.from({ length: 7 }, (_, i) => [`n${i}`, i === 3 ? undefined : { x: i, y: -i }]));
  // Slices of 2: every list or record of more than two members is made a slice at a time.
  it.each([
    ["a document", document("A \"quoted\" name \u2028")],
    ["large lists and records, deep down", { graph: { nodes: big }, sidecar: { nodes: positions, viewport: { x: 0, y: 0 } } }],
    ["a large record's undefined first members", { a: undefined, b: undefined, c: () => 1, d: 4 }],
    ["undefined, functions and symbols in a small record", { a: undefined, b: () => 1, c: Symbol("s"), d: 1 }],
    ["undefined in lists, large and small", [[undefined, () => 1], [undefined, 1, Symbol("s"), 2]]],
    ["a member named __proto__", proto],
    ["a record without a prototype", bare],
    ["a list with a hole", sparse],
    ["numbers JSON writes otherwise", [NaN, -0, Infinity, 1e21, 0.1]],
    ["values with toJSON", { when: new Date(0), list: [new Date(1)] }],
    ["empty containers", { a: [], b: {}, c: [[]] }],
    ["a string", "text"],
    ["null", null],
    ["undefined", undefined],
  ] as const)("is JSON.stringify's text for %s", (_, value) => {
    const slices = jsonTextInSlices(value, 2);
    expect(jsonTextAtOnce(slices)).toBe(JSON.stringify(value));
  });

  it("pauses within a large list, and refuses a cycle as JSON.stringify does", () => {
    const slices = jsonTextInSlices({ nodes: big }, 2);
    let pauses = 0;
    while (!slices.next().done) pauses += 1;
    expect(pauses).toBe(4);
    const cycle: Record<string, unknown> = { a: 1 };
    cycle.self = { back: cycle };
    expect(() => jsonTextAtOnce(jsonTextInSlices(cycle))).toThrow(TypeError);
  });
});

describe("shareUnchanged", () => {
  const node = (id: string, value: string) => ({ id, kind: "text.value", arguments: { value } });
  const before = { name: "G", nodes: [node("a", "1"), node("b", "2"), node("c", "3")], outputs: { x: { $ref: "nodes.a.outputs.text" } } };
  // Each case: the value read again, and which of its parts must be the old objects.
  it.each([
    ["the same text", structuredClone(before), (v: typeof before) => [v === before]],
    ["a changed name", { ...structuredClone(before), name: "H" }, (v: typeof before) => [v !== before, v.nodes === before.nodes, v.outputs === before.outputs]],
    ["one node changed", { ...structuredClone(before), nodes: [node("a", "1"), node("b", "9"), node("c", "3")] }, (v: typeof before) => [v.nodes[0] === before.nodes[0], v.nodes[1] !== before.nodes[1], v.nodes[1].kind === "text.value", v.nodes[2] === before.nodes[2], v.outputs === before.outputs]],
    ["a node taken out and one put first", { ...structuredClone(before), nodes: [node("d", "4"), node("a", "1"), node("c", "3")] }, (v: typeof before) => [v.nodes[1] === before.nodes[0], v.nodes[2] === before.nodes[2]]],
    ["members in another order", { outputs: before.outputs, name: "G", nodes: before.nodes }, (v: typeof before) => [v !== before, Object.keys(v).join() === "outputs,name,nodes", v.nodes === before.nodes]],
  ] as const)("%s: the value read, sharing what it left as it was", (_case, next, shared) => {
    const value = shareUnchanged(before, next);
    expect(JSON.stringify(value)).toBe(JSON.stringify(next));
    expect(shared(value as typeof before)).not.toContain(false);
  });

  it("keeps a member named __proto__ as a member, changed or not", () => {
    // As a parsed text has it: an own member, not the prototype.
    const old = JSON.parse('{"arguments":{"__proto__":{"a":1},"b":2}}');
    const next = JSON.parse('{"arguments":{"__proto__":{"a":1},"b":3},"extra":{"__proto__":"x"}}');
    const value = shareUnchanged(old, next) as typeof next;
    expect(JSON.stringify(value)).toBe(JSON.stringify(next));
    expect(Object.getPrototypeOf(value.arguments)).toBe(Object.prototype);
    expect(Object.keys(value.arguments)).toEqual(["__proto__", "b"]);
    expect(Object.keys(value.extra)).toEqual(["__proto__"]);
  });
});

describe("recovery copy", () => {
  it("is written while dirty and removed when clean", () => {
    const storage = memoryStorage();
    const dirty = commitHistory(startHistory(document("a"), true), renamed("b"));
    expect(syncRecoveryCopy(storage, dirty)).toBe(true);
    expect(JSON.parse(storage.entries[RECOVERY_KEY]).graph.name).toBe("b");
    expect(syncRecoveryCopy(storage, markHistorySaved(dirty))).toBe(true);
    expect(storage.entries[RECOVERY_KEY]).toBeUndefined();
  });

  it("answers false when storage refuses a dirty copy", () => {
    const full: KeyValueStorage = {
      getItem: () => null,
      setItem: () => {
        throw new DOMException("quota", "QuotaExceededError");
      },
      removeItem: () => {},
    };
    const dirty = startHistory(document(), false);
    expect(syncRecoveryCopy(full, dirty)).toBe(false);
    expect(syncRecoveryCopy(null, dirty)).toBe(false);
    expect(syncRecoveryCopy(null, startHistory(document(), true))).toBe(true);
  });

  it("a refused copy takes the older one with it, so a restart opens no older version as the latest", () => {
    const storage = memoryStorage({ [RECOVERY_KEY]: JSON.stringify(document("older")) });
    const full: KeyValueStorage = {
      ...storage,
      setItem: () => {
        throw new DOMException("quota", "QuotaExceededError");
      },
    };
    expect(syncRecoveryCopy(full, startHistory(document("latest"), false))).toBe(false);
    expect(storage.entries).toEqual({});
  });

  const copy = JSON.stringify(document("Kept"));
  it.each([
    ["no copy", {}, { kind: "none" }, {}],
    ["a valid copy", { [RECOVERY_KEY]: copy }, { kind: "document" }, { [RECOVERY_KEY]: copy }],
    ["text that is not JSON", { [RECOVERY_KEY]: "{" }, { kind: "unreadable", keptAside: true }, { [RECOVERY_BACKUP_KEY]: "{" }],
    [
      "a graph of another kind",
      { [RECOVERY_KEY]: JSON.stringify({ ...document(), graph: { ...createGraph(), kind: "x" } }) },
      { kind: "unreadable", keptAside: true },
      { [RECOVERY_BACKUP_KEY]: JSON.stringify({ ...document(), graph: { ...createGraph(), kind: "x" } }) },
    ],
    // Every save and run of such a document would fail in the backend; the copy is kept as it was.
    ["a copy holding a lone surrogate", { [RECOVERY_KEY]: JSON.stringify(document("Kept\ud800")) }, { kind: "unreadable", keptAside: true }, { [RECOVERY_BACKUP_KEY]: JSON.stringify(document("Kept\ud800")) }],
    ["an unreadable copy over an older backup", { [RECOVERY_KEY]: "{", [RECOVERY_BACKUP_KEY]: "[" }, { kind: "unreadable", keptAside: true }, { [RECOVERY_BACKUP_KEY]: "{" }],
  ])("loads %s", (_case, entries, expected, left) => {
    const storage = memoryStorage({ ...entries });
    const loaded = loadRecoveryCopy(storage);
    expect(loaded).toMatchObject(expected);
    if (loaded.kind === "document") expect(loaded.document.graph.name).toBe("Kept");
    expect(storage.entries).toEqual(left);
  });

  it("reads unusable storage as no copy, and tells when an unreadable copy cannot be kept aside", () => {
    const broken: KeyValueStorage = {
      getItem: () => {
        throw new Error("SecurityError");
      },
      setItem: () => {},
      removeItem: () => {},
    };
    expect(loadRecoveryCopy(broken)).toEqual({ kind: "none" });
    expect(loadRecoveryCopy(null)).toEqual({ kind: "none" });
    const full: KeyValueStorage = {
      getItem: () => "{",
      setItem: () => {
        throw new DOMException("quota", "QuotaExceededError");
      },
      removeItem: () => {},
    };
    expect(loadRecoveryCopy(full)).toEqual({ kind: "unreadable", keptAside: false });
  });
});

import { afterEach, describe, expect, it, vi } from "vitest";
import type { EditorSidecar, WorkflowGraph, WorkflowNode } from "./documents";
import { createGraph, createSidecar } from "./graph";
import type { JsonValue } from "./json";
import {
  BACKUP_KEY,
  STORAGE_KEY,
  type PresetStorage,
  type SavedPreset,
  capturePreset,
  decodePreset,
  insertPreset,
  loadPresetLibrary,
  storePresetLibrary,
} from "./presets";

const node = (id: string, args: Record<string, JsonValue> = {}, extra: Partial<WorkflowNode> = {}): WorkflowNode => ({
  id,
  kind: "text.join",
  arguments: args,
  ...extra,
});
const ref = (text: string) => ({ $ref: text });
const graphOf = (nodes: WorkflowNode[]): WorkflowGraph => ({ ...createGraph(), nodes });
const sidecarOf = (positions: EditorSidecar["nodes"], extra: Partial<EditorSidecar> = {}): EditorSidecar => ({
  ...createSidecar(),
  nodes: positions,
  ...extra,
});

// a feeds b; c waits for a; d reads a graph input.
const graph = graphOf([
  node("a", { text: "hello" }),
  node("b", { joined: [ref("nodes.a.outputs.text"), "!"], labelled: { $ref: "nodes.a.outputs.text", label: "x" } }),
  node("c", {}, { depends_on: ["a"] }),
  node("d", { prompt: ref("inputs.prompt") }),
]);
const sidecar = sidecarOf({ a: { x: 100, y: 50, color: "red" }, b: { x: 520, y: 300 } });

class MemoryStorage implements PresetStorage {
  readonly items = new Map<string, string>();
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.items.set(key, value);
  }
}

afterEach(() => {
  vi.useRealTimers();
});

describe("capturePreset", () => {
  it("captures copies of the nodes in graph order with their positions", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-01-31T09:05:00Z"));
    const preset = capturePreset(graph, sidecar, ["c", "b", "a"], "  Greeting\n");
    expect(preset).toMatchObject({ contract_version: "vorn.run/graph-ostrel-preset.v1", title: "Greeting", created_at: "2026-01-31T09:05:00.000Z" });
    expect(preset.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(preset.nodes).toEqual(graph.nodes.slice(0, 3));
    expect(preset.nodes[1]!.arguments).not.toBe(graph.nodes[1]!.arguments);
    expect(preset.positions).toEqual({ a: { x: 100, y: 50, color: "red" }, b: { x: 520, y: 300 }, c: { x: 840, y: 0 } });
  });

  it.each<[string, Record<string, JsonValue>]>([
    ["a secret reference", { api_key: { $secret: "openai" } }],
    ["an empty text", { api_key: "" }],
    ["a credential name that is not a string", { password: 5 }],
    ["a name that only resembles one", { api_keys: "x", token: "y" }],
  ])("accepts %s", (_, args) => {
    expect(capturePreset(graphOf([node("n", args)]), sidecar, ["n"], "Safe").nodes[0]!.arguments).toEqual(args);
  });

  it.each<[string, string[], string]>([
    ["no ids", [], "Title"],
    ["an id that is not in the graph", ["a", "missing"], "Title"],
    ["a missing node before a blank title", ["missing"], " "],
  ])("refuses %s", (_, ids, title) => {
    expect(() => capturePreset(graph, sidecar, ids, title)).toThrow(new Error("Select one or more existing nodes."));
  });

  const credential = "Presets can store named secret references, not credential values.";
  const dependency = "Include every ordering dependency in the preset.";
  const connection = "Include all connected source nodes, or disconnect external inputs before saving.";
  it.each<[string, WorkflowNode[], string[], string]>([
    ["a blank title", graph.nodes, ["a"], "Give the saved preset a name."],
    ["an api_key holding a text", [node("n", { api_key: "sk-1" })], ["n"], credential],
    ["a nested access-token", [node("n", { options: { list: [{ "access-token": "t" }] } })], ["n"], credential],
    ...["accesstoken", "API_KEY", "Password", "secret-value", "refresh_token", "id-token"].map(
      (name): [string, WorkflowNode[], string[], string] => [`an argument named ${name}`, [node("n", { [name]: "v" })], ["n"], credential],
    ),
    ["an ordering dependency left out", graph.nodes, ["c"], dependency],
    ["a source node left out", graph.nodes, ["b"], connection],
    ["a graph input reference", graph.nodes, ["d"], connection],
    ["a credential before a dependency of the same node", [node("x"), node("n", { password: "p" }, { depends_on: ["x"] })], ["n"], credential],
    ["the first node's fault before the next node's", [node("x"), node("m", { in: ref("nodes.x.outputs.t") }), node("n", { password: "p" })], ["m", "n"], connection],
    ["more than 100 nodes", Array.from({ length: 101 }, (_, i) => node(`n${i}`)), Array.from({ length: 101 }, (_, i) => `n${i}`), "A preset must contain between one and 100 nodes."],
  ])("refuses %s", (_, nodes, ids, message) => {
    const title = message.startsWith("Give") ? " \t" : "Title";
    expect(() => capturePreset(graphOf(nodes), sidecar, ids, title)).toThrow(new Error(message));
  });
});

describe("insertPreset", () => {
  const preset = capturePreset(graph, sidecar, ["a", "b"], "Pair");

  it("gives the nodes fresh ids, rewrites their references and groups them", () => {
    const target = graphOf([node("a")]);
    const result = insertPreset(target, sidecarOf({ a: { x: 0, y: 0 } }, { groups: {} }), preset, { x: 120, y: 120 });
    expect(result.nodeIds).toEqual(["a-2", "b"]);
    expect(result.graph.nodes).toEqual([
      node("a"),
      node("a-2", { text: "hello" }),
      node("b", { joined: [ref("nodes.a-2.outputs.text"), "!"], labelled: { $ref: "nodes.a-2.outputs.text", label: "x" } }),
    ]);
    expect(result.graph.nodes[0]).toBe(target.nodes[0]);
    expect(result.sidecar.nodes).toEqual({ a: { x: 0, y: 0 }, "a-2": { x: 120, y: 120, color: "red" }, b: { x: 540, y: 370 } });
    expect(result.sidecar.groups).toEqual({
      group: { x: 92, y: 66, title: "Pair", width: 804, height: 510, node_ids: ["a-2", "b"] },
    });
  });

  it("maps ordering dependencies, keeps unmapped references and counts a missing position as (0, 0)", () => {
    const stored: SavedPreset = {
      ...preset,
      nodes: [node("x", { other: ref("nodes.y.outputs.t") }), node("y", { back: ref("nodes.zz.outputs.t") }, { depends_on: ["x"] })],
      positions: { y: { x: 300, y: 200 } },
    };
    const result = insertPreset(graphOf([node("y")]), sidecarOf({}, { groups: { group: { x: 0, y: 0, title: "", width: 1, height: 1, node_ids: [] } } }), stored, { x: 10, y: 20 });
    expect(result.graph.nodes.slice(1)).toEqual([
      node("x", { other: ref("nodes.y-2.outputs.t") }),
      node("y-2", { back: ref("nodes.zz.outputs.t") }, { depends_on: ["x"] }),
    ]);
    expect(result.sidecar.nodes).toEqual({ x: { x: 10, y: 20 }, "y-2": { x: 310, y: 220 } });
    expect(result.sidecar.groups!["group-2"]).toEqual({ x: -18, y: -34, title: "Pair", width: 684, height: 460, node_ids: ["x", "y-2"] });
  });

  it("adds no group for a single node", () => {
    const single = capturePreset(graph, sidecar, ["a"], "One");
    const result = insertPreset(graphOf([]), sidecarOf({}), single, { x: 5, y: 6 });
    expect(result.sidecar.groups).toEqual({});
    expect(result.sidecar.nodes).toEqual({ a: { x: 5, y: 6, color: "red" } });
  });
});

describe("decodePreset", () => {
  const stored = (): Record<string, JsonValue> => JSON.parse(JSON.stringify(capturePreset(graph, sidecar, ["a", "b"], "Pair")));

  it("decodes a stored preset, keeping only x and y of the positions", () => {
    const value = stored();
    const preset = decodePreset(value);
    expect(preset).toEqual({ ...value, positions: { a: { x: 100, y: 50 }, b: { x: 520, y: 300 } } });
  });

  const badNode = [{ kind: "text.join", arguments: {} }];
  it.each<[string, (value: Record<string, JsonValue>) => JsonValue, string]>([
    ["not an object", () => "preset", "Invalid saved preset: expected an object"],
    ["another contract, before any other fault", (v) => ({ ...v, contract_version: "vorn.run/graph-ostrel-preset.v2", nodes: 1 }), "Unsupported saved preset version."],
    ["a node without id", (v) => ({ ...v, nodes: badNode }), "Invalid saved preset graph.nodes[0].id: expected a string"],
    ["no nodes member", (v) => ({ ...v, nodes: null }), "Invalid saved preset graph.nodes: expected an array"],
    ["no nodes", (v) => ({ ...v, nodes: [] }), "A preset must contain between one and 100 nodes."],
    ["a credential", (v) => ({ ...v, nodes: [node("a", { password: "p" })] }), "Presets can store named secret references, not credential values."],
    ["no positions", (v) => ({ ...v, positions: [] }), "Invalid saved preset positions: expected an object"],
    ["a node without position", (v) => ({ ...v, positions: { b: { x: 0, y: 0 } } }), "Invalid saved preset position a: expected an object"],
    ["a position with a text x", (v) => ({ ...v, positions: { a: { x: "1", y: 0 }, b: { x: 0, y: 0 } } }), "Invalid saved preset position."],
    ["a position without y", (v) => ({ ...v, positions: { a: { x: 1 }, b: { x: 0, y: 0 } } }), "Invalid saved preset position."],
    ["no id", (v) => ({ ...v, id: null }), "Invalid saved preset id: expected a string"],
    ["a numeric title", (v) => ({ ...v, title: 5 }), "Invalid saved preset title: expected a string"],
    ["no date", ({ created_at: _, ...v }) => v, "Invalid saved preset date: expected a string"],
  ])("refuses %s", (_, change, message) => {
    expect(() => decodePreset(change(stored()))).toThrow(new Error(message));
  });
});

describe("the preset library", () => {
  // Stored positions keep x and y only, so these round-trip exactly.
  const preset = (title: string) => capturePreset(graph, sidecarOf({}), ["a"], title);
  const foreign = { contract_version: "vorn.run/graph-ostrel-preset.v2", nodes: [{ weird: 1.5e300 }], title: "Later" };
  const storageWith = (text: string) => {
    const storage = new MemoryStorage();
    storage.setItem(STORAGE_KEY, text);
    return storage;
  };

  it("loads nothing from empty or unavailable storage", () => {
    const failing: PresetStorage = {
      getItem: () => {
        throw new Error("SecurityError");
      },
      setItem: () => {},
    };
    for (const storage of [new MemoryStorage(), failing]) {
      expect(loadPresetLibrary(storage)).toEqual({ presets: [], skipped: [], unreadable: false });
    }
  });

  it("loads the first 100 of 101 stored presets", () => {
    const presets = Array.from({ length: 101 }, (_, i) => preset(`P${i}`));
    const library = loadPresetLibrary(storageWith(JSON.stringify(presets)));
    expect(library.presets.map((entry) => entry.title)).toEqual(presets.slice(0, 100).map((entry) => entry.title));
    expect(library.skipped).toEqual([]);
  });

  it("skips an element that does not decode and keeps the others", () => {
    const [first, second] = [preset("First"), preset("Second")];
    const library = loadPresetLibrary(storageWith(JSON.stringify([first, foreign, second, 7])));
    expect(library.presets.map((entry) => entry.title)).toEqual(["First", "Second"]);
    expect(library.skipped).toEqual([foreign, 7]);
    expect(library.unreadable).toBe(false);
  });

  it.each([["not JSON", "[{"], ["an object", "{}"], ["a non-finite number", "[1e999]"]])(
    "marks stored text that is %s unreadable",
    (_, text) => {
      expect(loadPresetLibrary(storageWith(text))).toEqual({ presets: [], skipped: [], unreadable: true });
    },
  );

  it("stores the presets, then the skipped elements as they were", () => {
    const storage = storageWith(JSON.stringify([foreign, preset("Old")]));
    const loaded = loadPresetLibrary(storage);
    const added = { ...loaded, presets: [...loaded.presets, preset("New")] };
    storePresetLibrary(storage, added);
    const text = storage.getItem(STORAGE_KEY)!;
    expect(text).toBe(JSON.stringify([...added.presets, foreign]));
    expect(loadPresetLibrary(storage)).toEqual(added);
    expect(storage.getItem(BACKUP_KEY)).toBeNull();
  });

  it("keeps unreadable stored text under the backup key before replacing it", () => {
    const storage = storageWith("[{ truncated");
    storePresetLibrary(storage, { presets: [preset("Fresh")], skipped: [] });
    expect(storage.getItem(BACKUP_KEY)).toBe("[{ truncated");
    expect(loadPresetLibrary(storage).presets.map((entry) => entry.title)).toEqual(["Fresh"]);
    storePresetLibrary(storage, { presets: [], skipped: [] });
    expect(storage.getItem(BACKUP_KEY)).toBe("[{ truncated");
    expect(storage.getItem(STORAGE_KEY)).toBe("[]");
  });

  it.each([
    ["more than 100 elements, skipped ones included", { presets: Array.from({ length: 100 }, () => preset("P")), skipped: [7] }, "You can save at most 100 presets."],
    ["a text over 2,000,000 characters", { presets: [preset("x".repeat(2_000_000))], skipped: [] }, "The saved preset library is full."],
  ])("refuses %s and writes nothing", (_, library, message) => {
    const storage = storageWith("[]");
    expect(() => storePresetLibrary(storage, library)).toThrow(new Error(message));
    expect(storage.getItem(STORAGE_KEY)).toBe("[]");
  });

  it("passes a failing storage on to the caller", () => {
    const full: PresetStorage = {
      getItem: () => null,
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
    };
    expect(() => storePresetLibrary(full, { presets: [preset("P")], skipped: [] })).toThrow("QuotaExceededError");
  });
});

import { describe, expect, it } from "vitest";
import type { CatalogEntry, CatalogField } from "./catalog";
import { type WorkflowGraph, type WorkflowNode, decodeWorkflowGraph } from "./documents";
import {
  addCatalogNode,
  argumentPathFromHandle,
  argumentPathHandle,
  catalogEntryFor,
  catalogKey,
  clone,
  collectExecutorReferences,
  commandPayload,
  compatibleTypes,
  createGraph,
  createSidecar,
  defaultFieldValue,
  editorGroupName,
  editorNoteNodeId,
  fieldTypeAtArgumentPath,
  graphInputName,
  graphInputNodeId,
  graphOutputName,
  isGraphReference,
  isSecretReference,
  referencesIn,
  referencesWithPaths,
  uniqueId,
  wouldCreateDependencyCycle,
} from "./graph";
import type { JsonValue } from "./json";
import { graphOf } from "../testing/graphs";

const entry = (kind: string, inputs: CatalogField[] = [], provider?: string): CatalogEntry => ({
  kind,
  title: kind,
  ...(provider ? { provider: { id: provider } } : {}),
  inputs,
  outputs: [{ name: "text", type: "string" }],
});

describe("creation", () => {
  it("creates documents that decode", () => {
    expect(decodeWorkflowGraph(createGraph())).toEqual(createGraph());
    expect(createGraph().name).toBe("Untitled workflow");
    expect(createSidecar().viewport).toEqual({ x: 0, y: 0, zoom: 1 });
  });

  it.each([
    ["Load Image", [], "load-image"],
    ["3D model", [], "d-model"],
    ["__", [], "node"],
    ["text", ["text", "text-2"], "text-3"],
    ["Ünïcode  Name--", [], "n-code-name"],
    ["value", ["value"], "value-2"],
  ])("uniqueId(%j) among %j is %j", (base, existing, expected) => {
    expect(uniqueId(base, existing)).toBe(expected);
  });

  it("clones deeply", () => {
    const source = { a: [{ b: 1 }] };
    const copy = clone(source);
    copy.a[0]!.b = 2;
    expect(source.a[0]!.b).toBe(1);
  });
});

describe("catalog", () => {
  const catalog = [entry("image.denoise", [], "vorn.comfy-bridge"), entry("image.denoise"), entry("text.value")];

  it("keys entries by provider and kind", () => {
    expect(catalogKey(catalog[0]!)).toBe("vorn.comfy-bridge:image.denoise");
    expect(catalogKey(catalog[1]!)).toBe("vorn.run:image.denoise");
  });

  it.each([
    ["no provider takes the first entry of the kind", undefined, 0],
    ["the built-in provider takes any provider", "vorn.run", 0],
    ["a named provider takes its own", "vorn.comfy-bridge", 0],
    ["an unknown provider finds nothing", "acme", -1],
  ])("%s", (_name, provider, expected) => {
    const node: WorkflowNode = { id: "d", kind: "image.denoise", arguments: {}, ...(provider ? { provider } : {}) };
    const found = catalogEntryFor(node, catalog);
    expect(found === undefined ? -1 : catalog.indexOf(found)).toBe(expected);
  });

  it("finds the built-in entry when another provider comes later", () => {
    const node: WorkflowNode = { id: "d", kind: "image.denoise", arguments: {}, provider: "vorn.run" };
    expect(catalogEntryFor(node, [catalog[1]!, catalog[0]!])).toBe(catalog[1]);
  });

  it.each<[string, CatalogField, unknown]>([
    ["a declared default, copied", { name: "a", type: "json", default: { x: [1] } }, { x: [1] }],
    [
      "a schema default of an object's properties",
      {
        name: "a",
        type: "json",
        value_schema: {
          type: "object",
          properties: { n: { type: "integer", minimum: 2 }, e: { type: "enum", values: ["p", "q"] }, l: { type: "array" }, s: { type: "string", default: "d" } },
        },
      },
      { n: 2, e: "p", l: [], s: "d" },
    ],
    ["a secret", { name: "a", type: "string", secret: true }, { $secret: "" }],
    ["required false without default", { name: "a", type: "string", required: false }, undefined],
    ["an integer with a minimum", { name: "a", type: "integer", minimum: 3 }, 3],
    ["a number", { name: "a", type: "number" }, 0],
    ["an enum", { name: "a", type: "enum", values: ["x", "y"] }, "x"],
    ["an enum without values", { name: "a", type: "enum" }, ""],
    ["a boolean", { name: "a", type: "boolean" }, false],
    ["json", { name: "a", type: "json" }, {}],
    ["an asset collection", { name: "a", type: "asset_collection" }, []],
    ["an asset", { name: "a", type: "asset" }, ""],
  ])("defaultFieldValue of %s", (_name, field, expected) => {
    expect(defaultFieldValue(field)).toEqual(expected);
  });

  it("does not share a default with the catalog", () => {
    const field: CatalogField = { name: "a", type: "json", default: { x: 1 } };
    (defaultFieldValue(field) as { x: number }).x = 2;
    expect(field.default).toEqual({ x: 1 });
  });

  const nested: CatalogField = {
    name: "options",
    type: "json",
    value_schema: {
      type: "object",
      properties: { images: { type: "array", items: { type: "string" } }, size: { type: "integer" } },
      additional_properties: { type: "number" },
    },
  };
  it.each<[string[], string | undefined]>([
    [[], "json"],
    [["images"], "json"],
    [["images", "0"], "string"],
    [["size"], "integer"],
    [["other"], "number"],
    [["size", "x"], undefined],
    [["images", "0", "x"], undefined],
  ])("fieldTypeAtArgumentPath %j is %s", (path, expected) => {
    expect(fieldTypeAtArgumentPath(nested, path)).toBe(expected);
  });

  it.each([
    ["integer", "number", true],
    ["number", "integer", false],
    ["asset_collection", "asset_array", true],
    ["asset", "asset_array", false],
    ["string", "string", true],
  ] as const)("compatibleTypes(%s, %s) is %s", (source, target, expected) => {
    expect(compatibleTypes(source, target)).toBe(expected);
  });
});

describe("addCatalogNode", () => {
  it("lays the first nodes out in rows of three and numbers repeated kinds", () => {
    let graph = createGraph();
    let sidecar = createSidecar();
    const ids: string[] = [];
    for (let i = 0; i < 4; i += 1) {
      const added = addCatalogNode(graph, sidecar, entry("text.value", [{ name: "value", type: "string" }]));
      ({ graph, sidecar } = added);
      ids.push(added.nodeId);
    }
    expect(ids).toEqual(["value", "value-2", "value-3", "value-4"]);
    expect(ids.map((id) => sidecar.nodes[id])).toEqual([
      { x: 80, y: 80 },
      { x: 500, y: 80 },
      { x: 920, y: 80 },
      { x: 80, y: 600 },
    ]);
    expect(graph.nodes[0]).toEqual({ id: "value", kind: "text.value", arguments: { value: "" } });
  });

  it("never caches a node with a secret and names only foreign providers", () => {
    const secret = addCatalogNode(createGraph(), createSidecar(), entry("api.call", [{ name: "token", type: "string", secret: true }, { name: "x", type: "string", required: false }]));
    expect(secret.graph.nodes[0]).toEqual({ id: "call", kind: "api.call", arguments: { token: { $secret: "" } }, execution: { cache: "never" } });
    const builtin = addCatalogNode(createGraph(), createSidecar(), entry("image.load", [], "vorn.run"));
    expect("provider" in builtin.graph.nodes[0]!).toBe(false);
    expect(builtin.nodeId).toBe("load");
    const foreign = addCatalogNode(createGraph(), createSidecar(), entry("image.denoise", [], "vorn.comfy-bridge"));
    expect(foreign.graph.nodes[0]!.provider).toBe("vorn.comfy-bridge");
  });

  it("leaves its arguments unchanged", () => {
    const graph = createGraph();
    const sidecar = createSidecar();
    addCatalogNode(graph, sidecar, entry("text.value"));
    expect(graph.nodes).toEqual([]);
    expect(sidecar.nodes).toEqual({});
  });
});

describe("references and handles", () => {
  it.each([
    [{ $ref: "inputs.a" }, true],
    [{ $ref: "inputs.a", note: 1 }, false],
    [{ $ref: 3 }, false],
    [["$ref"], false],
    [null, false],
  ])("isGraphReference(%j) is %s", (value, expected) => {
    expect(isGraphReference(value)).toBe(expected);
  });

  it("tells secret references", () => {
    expect(isSecretReference({ $secret: "token" })).toBe(true);
    expect(isSecretReference({ $secret: "token", x: 1 })).toBe(false);
  });

  it("finds references depth first with their paths, not searching inside a reference", () => {
    const value: JsonValue = {
      a: { $ref: "inputs.x" },
      b: [1, { $ref: "nodes.n.outputs.o" }, { $ref: "inputs.y", extra: { $ref: "inputs.z" } }],
    };
    expect(referencesIn(value)).toEqual(["inputs.x", "nodes.n.outputs.o", "inputs.z"]);
    expect(referencesWithPaths(value, "arg")).toEqual([
      { reference: "inputs.x", path: ["arg", "a"] },
      { reference: "nodes.n.outputs.o", path: ["arg", "b", "1"] },
      { reference: "inputs.z", path: ["arg", "b", "2", "extra"] },
    ]);
  });

  it("escapes and unescapes argument-path handles", () => {
    expect(argumentPathHandle(["a/b", "~x"])).toBe("argument:/a~1b/~0x");
    expect(argumentPathFromHandle("argument:/a~1b/~0x")).toEqual(["a/b", "~x"]);
    expect(argumentPathFromHandle("argument:/~01")).toEqual(["~1"]);
    expect(argumentPathFromHandle("argument:/")).toEqual([""]);
    expect(argumentPathFromHandle("argument:")).toBeUndefined();
    expect(argumentPathFromHandle("images")).toBeUndefined();
  });

  it("names canvas cards and reads the names back", () => {
    expect(graphInputNodeId("prompt")).toBe("graph-input:prompt");
    expect(graphInputName("graph-input:prompt")).toBe("prompt");
    expect(graphOutputName("graph-input:prompt")).toBeUndefined();
    expect(editorGroupName("editor-group:g 1")).toBe("g 1");
    expect(editorNoteNodeId("n")).toBe("editor-note:n");
  });
});

describe("wouldCreateDependencyCycle", () => {
  it("tests cycles through references and ordering dependencies", () => {
    const graph = graphOf([
      { id: "a", kind: "text.value", arguments: { value: "x" } },
      { id: "b", kind: "text.join", arguments: { parts: [{ $ref: "nodes.a.outputs.text" }, "y"] } },
      { id: "c", kind: "text.value", arguments: {}, depends_on: ["b"] },
    ]);
    expect(wouldCreateDependencyCycle(graph, "c", "a")).toBe(true);
    expect(wouldCreateDependencyCycle(graph, "a", "c")).toBe(false);
    expect(wouldCreateDependencyCycle(graph, "b", "b")).toBe(true);
    const ghost = graphOf([{ id: "x", kind: "k", arguments: { v: { deep: [{ $ref: "nodes.ghost.outputs.o" }] } } }]);
    expect(wouldCreateDependencyCycle(ghost, "x", "ghost")).toBe(true);
  });
});

describe("wouldCreateDependencyCycle against the reverse walk", () => {
  // The reverse walk from the target, as the rule states it, to compare the fast walk with.
  function reverseWalk(graph: WorkflowGraph, source: string, target: string): boolean {
    if (source === target) return true;
    const dependents = new Map<string, string[]>();
    for (const node of graph.nodes) {
      const ids = [...(node.depends_on ?? [])];
      for (const reference of referencesIn(node.arguments)) {
        const match = /^nodes\.([a-z][a-z0-9-]*)\.outputs\./.exec(reference);
        if (match) ids.push(match[1]!);
      }
      for (const id of ids) dependents.set(id, [...(dependents.get(id) ?? []), node.id]);
    }
    const seen = new Set([target]);
    const stack = [target];
    while (stack.length) {
      for (const next of dependents.get(stack.pop()!) ?? []) {
        if (next === source) return true;
        if (!seen.has(next)) stack.push(next), seen.add(next);
      }
    }
    return false;
  }

  it("agrees on every pair of seeded random graphs, repeated ids and missing nodes included", () => {
    let seed = 7;
    const random = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
    const answers = new Set<boolean>();
    for (let round = 0; round < 40; round += 1) {
      const ids = Array.from({ length: 9 }, (_, i) => `n${i}`).concat(["n3", "ghost-only"]);
      const nodes: WorkflowNode[] = ids.slice(0, 10).map((id): WorkflowNode => ({
        id,
        kind: "k",
        arguments: random(2) ? { a: { nested: [{ $ref: `nodes.${ids[random(11)]}.outputs.o` }] } } : ({} as Record<string, JsonValue>),
        ...(random(3) === 0 ? { depends_on: [ids[random(11)]!] } : {}),
      }));
      const graph = graphOf(nodes);
      for (const source of ids) {
        for (const target of ids) {
          const expected = reverseWalk(graph, source, target);
          answers.add(expected);
          expect(wouldCreateDependencyCycle(graph, source, target)).toBe(expected);
        }
      }
    }
    expect([...answers].sort()).toEqual([false, true]);
  });

  it("reads a node afresh when its members were replaced", () => {
    const graph = graphOf([
      { id: "a", kind: "k", arguments: {} },
      { id: "b", kind: "k", arguments: {} },
    ]);
    expect(wouldCreateDependencyCycle(graph, "a", "b")).toBe(false);
    graph.nodes[0]!.arguments = { x: { $ref: "nodes.b.outputs.o" } };
    expect(wouldCreateDependencyCycle(graph, "a", "b")).toBe(true);
  });
});

describe("command replies", () => {
  it("takes a document's payload", () => {
    expect(commandPayload({ result: { a: 1 } })).toEqual({ a: 1 });
    expect(commandPayload({ result: null })).toBeNull();
    expect(commandPayload({})).toBeNull();
  });

  it("collects executor references in discovery order, once each", () => {
    const listing: JsonValue = {
      executors: [
        { kind: "local", name: "local" },
        { kind: "ssh", name: "a", nested: { kind: "relay", name: "c" } },
        { kind: "relay", name: "b" },
        { kind: "ssh", name: "a" },
        { kind: "ssh", name: 3 },
      ],
    };
    expect(collectExecutorReferences(listing)).toEqual(["ssh:a", "relay:c", "relay:b"]);
  });
});

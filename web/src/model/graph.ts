// Pure operations that create graphs and nodes, read references and handles, and test for
// dependency cycles (the connect and disconnect edits are editing/connections.ts). Every function
// returns new documents and leaves its arguments untouched; a refused change throws one Error
// whose message the workspace shows.

import type { CatalogEntry, CatalogField, CatalogValueSchema } from "./catalog";
import type { EditorSidecar, GraphReference, WorkflowGraph, WorkflowNode } from "./documents";
import { type FieldType, type JsonObject, type JsonValue, setMember } from "./json";


export const EDITOR_COLUMN_SPACING = 420;
export const EDITOR_ROW_SPACING = 520;
export const ORDER_INPUT_HANDLE = "__order-in";
export const ORDER_OUTPUT_HANDLE = "__order-out";
export const GRAPH_INPUT_HANDLE = "__graph-input";
export const GRAPH_OUTPUT_HANDLE = "__graph-output";
export const ARGUMENT_PATH_HANDLE_PREFIX = "argument:";

export const BUILTIN_PROVIDER_ID = "vorn.run";

const NEW_NODE_ORIGIN = 80;
const NEW_NODE_COLUMNS = 3;

/** A point in canvas units, the coordinates the editor sidecar stores. */
export interface CanvasPosition {
  x: number;
  y: number;
}

/** One argument position: the argument's name, then object member names or array indices. */
export type ArgumentPath = string[];

export interface ReferenceLocation {
  reference: string;
  path: ArgumentPath;
}

// ---------------------------------------------------------------------------------------------
// Creation

export function createGraph(): WorkflowGraph {
  return {
    schema_version: 1,
    kind: "vorn.run/workflow-graph",
    name: "Untitled workflow",
    inputs: {},
    execution: { max_parallel_nodes: 1 },
    nodes: [],
    outputs: {},
    metadata: {},
  };
}

export function createSidecar(): EditorSidecar {
  return {
    schema_version: 1,
    kind: "vorn.run/workflow-editor",
    viewport: { x: 0, y: 0, zoom: 1 },
    nodes: {},
    inputs: {},
    outputs: {},
    groups: {},
    notes: {},
    selection_sets: {},
    promotions: {},
  };
}

export function clone<T>(value: T): T {
  return structuredClone(value);
}

export function uniqueId(base: string, existing: Iterable<string>): string {
  const taken = existing instanceof Set ? (existing as Set<string>) : new Set(existing);
  const stem =
    base
      .toLowerCase()
      .replace(/[^a-z0-9-]+/g, "-")
      .replace(/^[^a-z]+/, "")
      .replace(/-+$/, "") || "node";
  if (!taken.has(stem)) return stem;
  for (let suffix = 2; ; suffix += 1) {
    const candidate = `${stem}-${suffix}`;
    if (!taken.has(candidate)) return candidate;
  }
}

// ---------------------------------------------------------------------------------------------
// Catalog

export function providerId(entry: CatalogEntry): string {
  return entry.provider?.id ?? BUILTIN_PROVIDER_ID;
}

export function catalogKey(entry: CatalogEntry): string {
  return `${providerId(entry)}:${entry.kind}`;
}

export function catalogEntryFor(node: WorkflowNode, catalog: readonly CatalogEntry[]): CatalogEntry | undefined {
  const anyProvider = node.provider === undefined || node.provider === BUILTIN_PROVIDER_ID;
  return catalog.find((entry) => entry.kind === node.kind && (anyProvider || providerId(entry) === node.provider));
}

function numericDefault(minimum: number | undefined): number {
  return minimum ?? 0;
}

export function defaultSchemaValue(schema: CatalogValueSchema): JsonValue {
  if (schema.default !== undefined) return clone(schema.default);
  switch (schema.type) {
    case "object": {
      const value: JsonObject = {};
      for (const [name, property] of Object.entries(schema.properties ?? {})) {
        setMember(value, name, defaultSchemaValue(property));
      }
      return value;
    }
    case "integer":
    case "number":
      return numericDefault(schema.minimum);
    case "enum":
      return schema.values?.[0] ?? "";
    case "array":
      return [];
    case "json":
      return {};
    case "boolean":
      return false;
    case "string":
      return "";
  }
}

export function defaultFieldValue(field: CatalogField): JsonValue | undefined {
  if (field.default !== undefined) return clone(field.default);
  if (field.value_schema) return defaultSchemaValue(field.value_schema);
  if (field.secret) return { $secret: "" };
  if (field.required === false) return undefined;
  switch (field.type) {
    case "integer":
    case "number":
      return numericDefault(field.minimum);
    case "enum":
      return field.values?.[0] ?? "";
    case "boolean":
      return false;
    case "json":
      return {};
    case "asset_array":
    case "asset_collection":
      return [];
    default:
      return "";
  }
}

export function schemaFieldType(schema: CatalogValueSchema): FieldType {
  return schema.type === "object" || schema.type === "array" ? "json" : schema.type;
}

export function fieldTypeAtArgumentPath(field: CatalogField, nestedPath: readonly string[]): FieldType | undefined {
  if (nestedPath.length === 0) return field.type;
  let schema: CatalogValueSchema | undefined = field.value_schema;
  for (const segment of nestedPath) {
    if (!schema) return undefined;
    if (schema.type === "array") {
      schema = schema.items;
    } else if (schema.type === "object") {
      const properties = schema.properties;
      schema =
        properties && Object.prototype.hasOwnProperty.call(properties, segment)
          ? properties[segment]
          : schema.additional_properties;
    } else {
      return undefined;
    }
  }
  return schema ? schemaFieldType(schema) : undefined;
}

export function compatibleTypes(source: FieldType, target: FieldType): boolean {
  if (source === target) return true;
  if (source === "integer" && target === "number") return true;
  const collections: FieldType[] = ["asset_array", "asset_collection"];
  return collections.includes(source) && collections.includes(target);
}

export function addCatalogNode(
  graph: WorkflowGraph,
  sidecar: EditorSidecar,
  entry: CatalogEntry,
): { graph: WorkflowGraph; sidecar: EditorSidecar; nodeId: string } {
  const kindParts = entry.kind.split(".");
  const nodeId = uniqueId(kindParts[kindParts.length - 1] ?? entry.kind, graph.nodes.map((node) => node.id));
  const provider = providerId(entry);
  const argumentValues: Record<string, JsonValue> = {};
  for (const field of entry.inputs) {
    const value = defaultFieldValue(field);
    if (value !== undefined) setMember(argumentValues, field.name, value);
  }
  const node: WorkflowNode = {
    id: nodeId,
    kind: entry.kind,
    ...(provider === BUILTIN_PROVIDER_ID ? {} : { provider }),
    arguments: argumentValues,
    // A secret must never be served from a cache of an earlier run.
    ...(entry.inputs.some((field) => field.secret) ? { execution: { cache: "never" as const } } : {}),
  };

  const index = graph.nodes.length;
  const position = {
    x: NEW_NODE_ORIGIN + (index % NEW_NODE_COLUMNS) * EDITOR_COLUMN_SPACING,
    y: NEW_NODE_ORIGIN + Math.floor(index / NEW_NODE_COLUMNS) * EDITOR_ROW_SPACING,
  };
  return {
    graph: { ...graph, nodes: [...graph.nodes, node] },
    sidecar: { ...sidecar, nodes: { ...sidecar.nodes, [nodeId]: position } },
    nodeId,
  };
}

// ---------------------------------------------------------------------------------------------
// References, paths and handles

function hasOwn(object: object, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(object, key);
}

function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function isGraphReference(value: unknown): value is GraphReference {
  if (!isObject(value) || typeof value.$ref !== "string") return false;
  // Counting members without Object.keys: this runs for every object of every argument on
  // each cycle check.
  let members = 0;
  for (const key in value) {
    if (hasOwn(value, key) && ++members > 1) return false;
  }
  return members === 1 && hasOwn(value, "$ref");
}

export function isSecretReference(value: unknown): value is { $secret: JsonValue } {
  if (!isObject(value)) return false;
  const keys = Object.keys(value);
  return keys.length === 1 && keys[0] === "$secret";
}

export function graphInputReference(name: string): GraphReference {
  return { $ref: `inputs.${name}` };
}

export function nodeOutputReference(nodeId: string, output: string): GraphReference {
  return { $ref: `nodes.${nodeId}.outputs.${output}` };
}

export function referencesWithPaths(value: JsonValue | undefined, start: string | ArgumentPath = []): ReferenceLocation[] {
  const found: ReferenceLocation[] = [];
  const walk = (current: JsonValue | undefined, path: ArgumentPath) => {
    if (isGraphReference(current)) {
      found.push({ reference: current.$ref, path });
    } else if (Array.isArray(current)) {
      current.forEach((item, index) => walk(item, [...path, String(index)]));
    } else if (isObject(current)) {
      for (const key of Object.keys(current)) walk(current[key], [...path, key]);
    }
  };
  walk(value, typeof start === "string" ? [start] : [...start]);
  return found;
}

function collectReferences(value: JsonValue | undefined, found: string[]): void {
  if (Array.isArray(value)) {
    for (const item of value) collectReferences(item, found);
  } else if (isObject(value)) {
    if (isGraphReference(value)) {
      found.push(value.$ref);
      return;
    }
    for (const key of Object.keys(value)) collectReferences(value[key], found);
  }
}

export function referencesIn(value: JsonValue | undefined): string[] {
  const found: string[] = [];
  collectReferences(value, found);
  return found;
}

export function argumentPathHandle(path: readonly string[]): string {
  return (
    ARGUMENT_PATH_HANDLE_PREFIX + path.map((segment) => "/" + segment.replace(/~/g, "~0").replace(/\//g, "~1")).join("")
  );
}

export function argumentPathFromHandle(handle: string): ArgumentPath | undefined {
  if (!handle.startsWith(ARGUMENT_PATH_HANDLE_PREFIX)) return undefined;
  const pointer = handle.slice(ARGUMENT_PATH_HANDLE_PREFIX.length);
  if (!pointer.startsWith("/")) return undefined;
  return pointer
    .slice(1)
    .split("/")
    .map((segment) => segment.replace(/~1/g, "/").replace(/~0/g, "~"));
}

// ---------------------------------------------------------------------------------------------
// Canvas ids

const GRAPH_INPUT_PREFIX = "graph-input:";
const GRAPH_OUTPUT_PREFIX = "graph-output:";
const EDITOR_GROUP_PREFIX = "editor-group:";
const EDITOR_NOTE_PREFIX = "editor-note:";

const afterPrefix = (prefix: string) => (id: string) => (id.startsWith(prefix) ? id.slice(prefix.length) : undefined);

export const graphInputNodeId = (name: string) => GRAPH_INPUT_PREFIX + name;
export const graphOutputNodeId = (name: string) => GRAPH_OUTPUT_PREFIX + name;
export const editorGroupNodeId = (name: string) => EDITOR_GROUP_PREFIX + name;
export const editorNoteNodeId = (name: string) => EDITOR_NOTE_PREFIX + name;
export const graphInputName = afterPrefix(GRAPH_INPUT_PREFIX);
export const graphOutputName = afterPrefix(GRAPH_OUTPUT_PREFIX);
export const editorGroupName = afterPrefix(EDITOR_GROUP_PREFIX);
export const editorNoteName = afterPrefix(EDITOR_NOTE_PREFIX);

// ---------------------------------------------------------------------------------------------
// Dependencies

export const NODE_REFERENCE = /^nodes\.([a-z][a-z0-9-]*)\.outputs\./;

interface CachedDependencies {
  arguments: WorkflowNode["arguments"];
  dependsOn: WorkflowNode["depends_on"];
  ids: string[];
}

// Documents are never changed in place, so a node object's dependencies stay what they were
// when first computed; successive checks while connecting edge by edge reuse them. The members
// are compared too, so a node whose `arguments` or `depends_on` was swapped is read afresh.
const dependencyCache = new WeakMap<WorkflowNode, CachedDependencies>();

/** The ids a node waits for: its ordering dependencies and the nodes its arguments refer to. */
export function nodeDependencies(node: WorkflowNode): readonly string[] {
  const cached = dependencyCache.get(node);
  if (cached && cached.arguments === node.arguments && cached.dependsOn === node.depends_on) return cached.ids;
  const ids = [...(node.depends_on ?? [])];
  for (const reference of referencesIn(node.arguments)) {
    const match = NODE_REFERENCE.exec(reference);
    if (match) ids.push(match[1]!);
  }
  dependencyCache.set(node, { arguments: node.arguments, dependsOn: node.depends_on, ids });
  return ids;
}

/** True when the source already depends, directly or through other nodes, on the target. */
export function wouldCreateDependencyCycle(graph: WorkflowGraph, sourceNodeId: string, targetNodeId: string): boolean {
  if (sourceNodeId === targetNodeId) return true;
  // Walking forward from the source reaches the target exactly when walking the reverse relation
  // from the target reaches the source, but it only computes the dependencies of the nodes the
  // source depends on, which keeps edge-by-edge connection of large graphs cheap.
  // Ids are unique in a valid graph; a repeated id (a broken document) counts every node of it.
  const nodesById = new Map<string, WorkflowNode>();
  const repeated = new Map<string, WorkflowNode[]>();
  for (const node of graph.nodes) {
    const first = nodesById.get(node.id);
    if (first === undefined) nodesById.set(node.id, node);
    else repeated.set(node.id, [...(repeated.get(node.id) ?? [first]), node]);
  }
  const seen = new Set<string>([sourceNodeId]);
  const stack = [sourceNodeId];
  const visit = (node: WorkflowNode): boolean => {
    for (const dependency of nodeDependencies(node)) {
      if (dependency === targetNodeId) return true;
      if (!seen.has(dependency)) {
        seen.add(dependency);
        stack.push(dependency);
      }
    }
    return false;
  };
  while (stack.length > 0) {
    const id = stack.pop()!;
    const many = repeated.size > 0 ? repeated.get(id) : undefined;
    if (many) {
      if (many.some(visit)) return true;
    } else {
      const node = nodesById.get(id);
      if (node && visit(node)) return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Command replies

export function commandPayload(document: { result?: JsonValue | null }): JsonValue {
  return document.result ?? null;
}

export function collectExecutorReferences(value: JsonValue | undefined): string[] {
  const found = new Set<string>();
  const walk = (current: JsonValue | undefined) => {
    if (Array.isArray(current)) {
      current.forEach(walk);
    } else if (isObject(current)) {
      const { kind, name } = current;
      if ((kind === "ssh" || kind === "relay") && typeof name === "string") found.add(`${kind}:${name}`);
      for (const key of Object.keys(current)) walk(current[key]);
    }
  };
  walk(value);
  return [...found];
}

// What the node inspector offers for one argument: where its value comes from, the references it
// may take, whether it can become a value node, and what each source change writes.

import type { CatalogEntry, CatalogField } from "../../model/catalog";
import type { WorkflowGraph, WorkflowNode } from "../../model/documents";
import { VALUE_NODE_KINDS } from "../../model/editing/promotion";
import {
  catalogEntryFor,
  compatibleTypes,
  defaultFieldValue,
  isGraphReference,
  isSecretReference,
  nodeDependencies,
  referencesIn,
} from "../../model/graph";
import type { FieldType, JsonValue } from "../../model/json";

export type ArgumentSource = "reference" | "secret" | "constant";

export function argumentSource(field: Pick<CatalogField, "secret">, value: JsonValue | undefined): ArgumentSource {
  if (isGraphReference(value)) return "reference";
  if (isSecretReference(value) || field.secret === true) return "secret";
  return "constant";
}

export interface ReferenceOption {
  value: string;
  label: string;
}

/** A possible source of a reference before it is matched against a field type. */
export interface ReferenceSource extends ReferenceOption {
  type: FieldType;
}

/** A catalog lookup of each kind and provider once, for the many nodes that share them. */
function entryLookup(catalog: readonly CatalogEntry[]): (node: WorkflowNode) => CatalogEntry | undefined {
  const found = new Map<string, CatalogEntry | undefined>();
  return (node) => {
    const key = node.provider === undefined ? node.kind : `${node.kind}\u0000${node.provider}`;
    if (!found.has(key)) found.set(key, catalogEntryFor(node, catalog));
    return found.get(key);
  };
}

/**
 * What the reference sources of every node of a graph come from: the inputs, every node's catalog
 * outputs with the node that owns each, and who depends on whom. It depends on nothing a value's
 * edit changes, so one index serves every graph of the same reference shape.
 */
interface ReferenceIndex {
  graph: WorkflowGraph;
  catalog: readonly CatalogEntry[];
  sources: readonly ReferenceSource[];
  /** The owner of each source, by position; null for an input. */
  owners: readonly (string | null)[];
  dependents: ReadonlyMap<string, readonly string[]>;
  /** The sources compatible with a field type, as options with their owners, made when first asked. */
  byType: Map<FieldType, { options: ReferenceOption[]; owners: (string | null)[] }>;
  /** The options of the node last asked for, kept while it is asked for again. */
  last?: { nodeId: string; optionsFor(type: FieldType): ReferenceOption[] };
}

// The index of the graph last asked for: a click on a card asks again for the same graph, and a
// key typed into a value gives a graph of the same shape.
let lastIndex: ReferenceIndex | undefined;

function referenceIndex(graph: WorkflowGraph, catalog: readonly CatalogEntry[]): ReferenceIndex {
  const last = lastIndex;
  if (last && last.catalog === catalog && sameReferenceShape(last.graph, graph)) {
    last.graph = graph;
    return last;
  }
  const sources: ReferenceSource[] = [];
  const owners: (string | null)[] = [];
  for (const [name, definition] of Object.entries(graph.inputs)) {
    sources.push({ value: `inputs.${name}`, label: `Input / ${name}`, type: definition.type });
    owners.push(null);
  }
  const entryOf = entryLookup(catalog);
  for (const node of graph.nodes) {
    for (const output of entryOf(node)?.outputs ?? []) {
      sources.push({ value: `nodes.${node.id}.outputs.${output.name}`, label: `${node.id} / ${output.name}`, type: output.type });
      owners.push(node.id);
    }
  }
  lastIndex = { graph, catalog, sources, owners, dependents: dependentsByNode(graph), byType: new Map() };
  return lastIndex;
}

/** The nodes that depend directly on each node, by its id. */
function dependentsByNode(graph: WorkflowGraph): Map<string, string[]> {
  const dependents = new Map<string, string[]>();
  for (const node of graph.nodes) {
    for (const dependency of nodeDependencies(node)) {
      const list = dependents.get(dependency);
      if (list) list.push(node.id);
      else dependents.set(dependency, [node.id]);
    }
  }
  return dependents;
}

function reachedFrom(dependents: ReadonlyMap<string, readonly string[]>, nodeId: string): Set<string> {
  const reached = new Set<string>([nodeId]);
  const stack = [nodeId];
  while (stack.length > 0) {
    for (const dependent of dependents.get(stack.pop()!) ?? []) {
      if (!reached.has(dependent)) {
        reached.add(dependent);
        stack.push(dependent);
      }
    }
  }
  return reached;
}

/**
 * The node itself and every node that already depends on it, directly or through others: a
 * reference from the node to any of them would close a cycle (the rule connections follow).
 */
export const dependentsOf = (graph: WorkflowGraph, nodeId: string): Set<string> => reachedFrom(dependentsByNode(graph), nodeId);

/** Whether a source of this owner may be offered to a node: an input always, a node's output unless the node is excluded. */
const offered = (owner: string | null | undefined, excluded: ReadonlySet<string>) => owner == null || !excluded.has(owner);

/**
 * Everything an argument of the node could refer to, of any type: the graph inputs in key order,
 * then the catalog outputs of every other node in graph order, leaving out the nodes a reference
 * would turn into a cycle.
 */
export function referenceSources(graph: WorkflowGraph, catalog: readonly CatalogEntry[], nodeId: string): ReferenceSource[] {
  const { sources, owners, dependents } = referenceIndex(graph, catalog);
  const excluded = reachedFrom(dependents, nodeId);
  return sources.filter((_, i) => offered(owners[i], excluded));
}

const sameIds = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id, i) => id === b[i]);

/**
 * Whether `referenceSources` gives the same for both graphs whatever the node: the same inputs, and
 * nodes of the same ids, kinds, providers and dependencies in the same order (an edit of a value
 * changes none of them).
 */
export function sameReferenceShape(a: WorkflowGraph, b: WorkflowGraph): boolean {
  if (a === b) return true;
  if (a.inputs !== b.inputs || a.nodes.length !== b.nodes.length) return false;
  return a.nodes.every((node, i) => {
    const other = b.nodes[i]!;
    return (
      node === other ||
      (node.id === other.id && node.kind === other.kind && node.provider === other.provider && sameIds(nodeDependencies(node), nodeDependencies(other)))
    );
  });
}

export function referenceOptionsFor(sources: readonly ReferenceSource[], fieldType: FieldType): ReferenceOption[] {
  return sources.filter((source) => compatibleTypes(source.type, fieldType)).map(({ value, label }) => ({ value, label }));
}

/**
 * `referenceOptionsFor(referenceSources(graph, catalog, nodeId), type)` for any type, from the
 * graph's index: the same function while the graph keeps its shape and the node stays the one asked.
 */
export function nodeReferenceOptions(graph: WorkflowGraph, catalog: readonly CatalogEntry[], nodeId: string): (type: FieldType) => ReferenceOption[] {
  const index = referenceIndex(graph, catalog);
  if (index.last?.nodeId === nodeId) return index.last.optionsFor;
  const excluded = reachedFrom(index.dependents, nodeId);
  const byType = new Map<FieldType, ReferenceOption[]>();
  const optionsFor = (type: FieldType) => {
    let options = byType.get(type);
    if (!options) {
      const compatible = compatibleWith(index, type);
      options = compatible.options.filter((_, i) => offered(compatible.owners[i], excluded));
      byType.set(type, options);
    }
    return options;
  };
  index.last = { nodeId, optionsFor };
  return optionsFor;
}

function compatibleWith(index: ReferenceIndex, type: FieldType) {
  let compatible = index.byType.get(type);
  if (!compatible) {
    const options: ReferenceOption[] = [];
    const owners: (string | null)[] = [];
    index.sources.forEach(({ value, label, type: sourceType }, i) => {
      if (!compatibleTypes(sourceType, type)) return;
      options.push({ value, label });
      owners.push(index.owners[i] ?? null);
    });
    index.byType.set(type, (compatible = { options, owners }));
  }
  return compatible;
}

const ASSET_TYPES: ReadonlySet<FieldType> = new Set(["asset", "asset_directory", "asset_array", "asset_collection"]);

/** Whether the argument may be turned into a separate value node that other nodes can share. */
export function canPromote(entry: CatalogEntry, field: CatalogField, value: JsonValue | undefined): boolean {
  return (
    entry.presentation?.style !== "material" &&
    field.secret !== true &&
    value !== undefined &&
    !isGraphReference(value) &&
    !isSecretReference(value) &&
    !ASSET_TYPES.has(field.type)
  );
}

/** What "Constant value" (and disconnecting) writes: the field's default as if it were not secret. */
export function constantValueFor(field: CatalogField): JsonValue {
  return defaultFieldValue({ ...field, secret: false }) ?? "";
}

/**
 * What "Reference" writes: the first compatible option, or nothing at all when there is none; an
 * empty reference would leave a graph the runtime refuses.
 */
export function referenceValueFor(options: readonly ReferenceOption[]): JsonValue | undefined {
  return options.length > 0 ? { $ref: options[0]!.value } : undefined;
}

export function secretName(value: JsonValue | undefined): string {
  return isSecretReference(value) && typeof value.$secret === "string" ? value.$secret : "";
}

export const secretValue = (name: string): JsonValue => ({ $secret: name });

/** The entries of a reference select: the options, with a current reference kept visible. */
export function referenceSelectEntries(options: readonly ReferenceOption[], current: string): ReferenceOption[] {
  if (options.length === 0) return [];
  if (options.some((option) => option.value === current)) return [...options];
  return [{ value: current, label: current }, ...options];
}

/** The choices of a choice value node: the distinct texts of its `options` argument, in order. */
export function choiceValueOptions(node: WorkflowNode): string[] {
  const options = node.arguments.options;
  if (!Array.isArray(options)) return [];
  return [...new Set(options.filter((option): option is string => typeof option === "string"))];
}

export const isValueNodeKind = (kind: string) => Object.prototype.hasOwnProperty.call(VALUE_NODE_KINDS, kind);

/** The other nodes with an argument that uses the value node's output anywhere inside it. */
export function valueNodeConsumers(graph: WorkflowGraph, valueNodeId: string): string[] {
  return [...(consumersIndex(graph).get(valueNodeId) ?? [])];
}

// Each arguments object's node-output references, as every id `id` for which a reference starts
// with `nodes.<id>.outputs.`; kept by the object, which an edit of another node leaves as it was.
const outputOwnersByArguments = new WeakMap<WorkflowNode["arguments"], readonly string[]>();

function outputOwnersIn(node: WorkflowNode): readonly string[] {
  let owners = outputOwnersByArguments.get(node.arguments);
  if (!owners) {
    const found = new Set<string>();
    for (const reference of referencesIn(node.arguments)) {
      if (!reference.startsWith("nodes.")) continue;
      for (let at = reference.indexOf(".outputs.", 6); at >= 0; at = reference.indexOf(".outputs.", at + 1)) found.add(reference.slice(6, at));
    }
    owners = [...found];
    outputOwnersByArguments.set(node.arguments, owners);
  }
  return owners;
}

// The consumers of every node of the graph last asked for, by node id in graph order; kept while
// the nodes keep their ids and references (a key typed into a value changes neither).
let lastConsumers: { graph: WorkflowGraph; consumers: ReadonlyMap<string, readonly string[]> } | undefined;

function consumersIndex(graph: WorkflowGraph): ReadonlyMap<string, readonly string[]> {
  const last = lastConsumers;
  const same =
    last !== undefined &&
    (last.graph === graph ||
      (last.graph.nodes.length === graph.nodes.length &&
        graph.nodes.every((node, i) => {
          const other = last.graph.nodes[i]!;
          return node === other || (node.id === other.id && sameIds(outputOwnersIn(node), outputOwnersIn(other)));
        })));
  if (same) {
    last.graph = graph;
    return last.consumers;
  }
  const consumers = new Map<string, string[]>();
  for (const node of graph.nodes) {
    for (const owner of outputOwnersIn(node)) {
      if (owner === node.id) continue;
      const list = consumers.get(owner);
      if (list) list.push(node.id);
      else consumers.set(owner, [node.id]);
    }
  }
  lastConsumers = { graph, consumers };
  return consumers;
}

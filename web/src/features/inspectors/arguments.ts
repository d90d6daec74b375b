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

/**
 * The node itself and every node that already depends on it, directly or through others: a
 * reference from the node to any of them would close a cycle (the rule connections follow).
 */
export function dependentsOf(graph: WorkflowGraph, nodeId: string): Set<string> {
  const dependents = new Map<string, string[]>();
  for (const node of graph.nodes) {
    for (const dependency of nodeDependencies(node)) {
      const list = dependents.get(dependency);
      if (list) list.push(node.id);
      else dependents.set(dependency, [node.id]);
    }
  }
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
 * Everything an argument of the node could refer to, of any type: the graph inputs in key order,
 * then the catalog outputs of every other node in graph order, leaving out the nodes a reference
 * would turn into a cycle.
 */
export function referenceSources(graph: WorkflowGraph, catalog: readonly CatalogEntry[], nodeId: string): ReferenceSource[] {
  const sources: ReferenceSource[] = Object.entries(graph.inputs).map(([name, definition]) => ({
    value: `inputs.${name}`,
    label: `Input / ${name}`,
    type: definition.type,
  }));
  const excluded = dependentsOf(graph, nodeId);
  for (const node of graph.nodes) {
    if (excluded.has(node.id)) continue;
    for (const output of catalogEntryFor(node, catalog)?.outputs ?? []) {
      sources.push({ value: `nodes.${node.id}.outputs.${output.name}`, label: `${node.id} / ${output.name}`, type: output.type });
    }
  }
  return sources;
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
  const prefix = `nodes.${valueNodeId}.outputs.`;
  return graph.nodes
    .filter((node) => node.id !== valueNodeId && referencesIn(node.arguments).some((reference) => reference.startsWith(prefix)))
    .map((node) => node.id);
}

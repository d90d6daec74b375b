// What the inspectors other than the node's show and accept: input types and value fields, the
// sources a graph output can take, frame sizes, the parallel-nodes setting and the graph's summary
// and outline. The edits themselves live in model/editing.

import type { CatalogEntry, CatalogField } from "../../model/catalog";
import type { GraphInputDefinition, InputValues, WorkflowGraph } from "../../model/documents";
import { countLabel } from "../../model/connection-count";
import { catalogEntryFor, isGraphReference } from "../../model/graph";
import type { FieldType, JsonValue } from "../../model/json";
import type { ReferenceOption } from "./arguments";
import { typedNumber } from "./editors";

// ---------------------------------------------------------------------------------------------
// Graph inputs

export const INPUT_TYPES: readonly FieldType[] = ["string", "integer", "number", "boolean", "enum", "asset", "asset_directory"];

/** The offered types, with a declared type the list lacks kept first until another is chosen. */
export function inputTypeChoices(current: FieldType): FieldType[] {
  return INPUT_TYPES.includes(current) ? [...INPUT_TYPES] : [current, ...INPUT_TYPES];
}

/** The field an input's value is edited as; a text input without `multiline` gets a text area. */
export function inputValueField(name: string, definition: GraphInputDefinition): CatalogField {
  return { ...definition, name, multiline: definition.multiline ?? definition.type === "string" };
}

export function shownInputValue(inputs: InputValues, name: string, definition: GraphInputDefinition): JsonValue | undefined {
  return Object.prototype.hasOwnProperty.call(inputs, name) ? inputs[name] : definition.default;
}

// ---------------------------------------------------------------------------------------------
// Graph outputs

/** Every output of every node's catalog entry, nodes in graph order, of any type. */
export function outputSourceOptions(graph: WorkflowGraph, catalog: readonly CatalogEntry[]): ReferenceOption[] {
  return graph.nodes.flatMap((node) =>
    (catalogEntryFor(node, catalog)?.outputs ?? []).map((output) => ({
      value: `nodes.${node.id}.outputs.${output.name}`,
      label: `${node.id} / ${output.name}`,
    })),
  );
}

// ---------------------------------------------------------------------------------------------
// Groups and notes

export const FRAME_MINIMUM = { width: 120, height: 80 } as const;

/** A typed width or height, as typed; a box left empty keeps the size it had. */
export const frameSize = (text: string): number | undefined => typedNumber(text, "number");

// ---------------------------------------------------------------------------------------------
// The graph

export const PARALLEL_RANGE = { minimum: 1, maximum: 64 } as const;

export const shownParallelNodes = (graph: WorkflowGraph) => graph.execution?.max_parallel_nodes ?? 1;

/** The typed number of parallel nodes; an empty box gives none, which leaves the runtime's default. */
export const parallelNodes = (text: string): number | undefined => typedNumber(text, "integer");

export interface GraphSummary {
  nodes: string;
  connections: string;
  inputs: string;
  outputs: string;
}

/** Connections are the arguments whose whole value refers to a node output. */
export function graphSummary(graph: Pick<WorkflowGraph, "nodes" | "inputs" | "outputs">): GraphSummary {
  let connections = 0;
  for (const node of graph.nodes) {
    for (const value of Object.values(node.arguments)) if (isGraphReference(value) && value.$ref.startsWith("nodes.")) connections += 1;
  }
  return {
    nodes: countLabel(graph.nodes.length, "node"),
    connections: countLabel(connections, "connection"),
    inputs: `${Object.keys(graph.inputs).length} inputs`,
    outputs: `${Object.keys(graph.outputs).length} outputs`,
  };
}

export interface OutlineRow {
  id: string;
  position: string;
  title: string;
}

export function graphOutline(nodes: WorkflowGraph["nodes"], catalog: readonly CatalogEntry[]): OutlineRow[] {
  // Each kind looked up once: a long graph holds a few kinds many times.
  const titles = new Map<string, string>();
  const titleOf = (node: WorkflowGraph["nodes"][number]) => {
    const key = node.provider === undefined ? node.kind : `${node.kind}\u0000${node.provider}`;
    let title = titles.get(key);
    if (title === undefined) titles.set(key, (title = catalogEntryFor(node, catalog)?.title ?? node.kind));
    return title;
  };
  return nodes.map((node, index) => ({ id: node.id, position: String(index + 1).padStart(2, "0"), title: titleOf(node) }));
}

/** The rows of a long list that are drawn: those in view and some beyond, from `first` up to `last` (not included). */
export interface DrawnRows {
  first: number;
  last: number;
}

/** Rows drawn beyond each edge of the view, so that a scroll or a key moving the focus finds them there. */
export const ROWS_AROUND_VIEW = 100;
/** Rows drawn before the list's place and row height are known (and where they never are). */
export const ROWS_FIRST_DRAWN = 200;

/**
 * The rows of a list of `count` rows `pitch` apart (a row and the gap after it) to draw for a view
 * from `viewStart` to `viewEnd` (from the list's top). The range moves by whole blocks of rows, so
 * that a scroll renders the list again only now and then.
 */
export function drawnRows(count: number, pitch: number, viewStart: number, viewEnd: number): DrawnRows {
  if (!(pitch > 0)) return { first: 0, last: Math.min(count, ROWS_FIRST_DRAWN) };
  const block = ROWS_AROUND_VIEW / 2;
  const first = Math.floor(Math.max(0, viewStart / pitch - ROWS_AROUND_VIEW) / block) * block;
  const last = Math.ceil(Math.max(0, viewEnd / pitch + ROWS_AROUND_VIEW) / block) * block;
  return { first: Math.min(first, count), last: Math.min(Math.max(last, first), count) };
}

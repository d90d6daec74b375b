// The edits of the inspectors other than the node's: graph inputs and outputs, groups and notes,
// and the graph itself, each giving a new graph, new input values or a new sidecar.

import type { CatalogEntry, CatalogField } from "../../model/catalog";
import type {
  EditorGroupState,
  EditorNoteState,
  EditorSidecar,
  GraphInputDefinition,
  InputValues,
  WorkflowGraph,
} from "../../model/documents";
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

export function withInputDefinition(graph: WorkflowGraph, name: string, changes: Partial<GraphInputDefinition>): WorkflowGraph {
  const definition = graph.inputs[name];
  if (!definition) return graph;
  return { ...graph, inputs: { ...graph.inputs, [name]: { ...definition, ...changes } } };
}

/** The field an input's value is edited as; a text input without `multiline` gets a text area. */
export function inputValueField(name: string, definition: GraphInputDefinition): CatalogField {
  return { ...definition, name, multiline: definition.multiline ?? definition.type === "string" };
}

export function shownInputValue(inputs: InputValues, name: string, definition: GraphInputDefinition): JsonValue | undefined {
  return Object.prototype.hasOwnProperty.call(inputs, name) ? inputs[name] : definition.default;
}

export function withInputValue(inputs: InputValues, name: string, value: JsonValue | undefined): InputValues {
  const { [name]: _previous, ...others } = inputs;
  return value === undefined ? others : { ...inputs, [name]: value };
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

export function withOutputSource(graph: WorkflowGraph, name: string, reference: string): WorkflowGraph {
  if (!graph.outputs[name]) return graph;
  return { ...graph, outputs: { ...graph.outputs, [name]: { $ref: reference } } };
}

export function withoutOutput(graph: WorkflowGraph, name: string): WorkflowGraph {
  const { [name]: _removed, ...outputs } = graph.outputs;
  return { ...graph, outputs };
}

// ---------------------------------------------------------------------------------------------
// Groups and notes

export const GROUP_COLOR = "#5F8F7B";
export const NOTE_COLOR = "#D4A54E";
export const FRAME_MINIMUM = { width: 120, height: 80 } as const;

export function withGroup(sidecar: EditorSidecar, name: string, changes: Partial<EditorGroupState>): EditorSidecar {
  const group = sidecar.groups?.[name];
  if (!group) return sidecar;
  return { ...sidecar, groups: { ...sidecar.groups, [name]: { ...group, ...changes } } };
}

export function withNote(sidecar: EditorSidecar, name: string, changes: Partial<EditorNoteState>): EditorSidecar {
  const note = sidecar.notes?.[name];
  if (!note) return sidecar;
  return { ...sidecar, notes: { ...sidecar.notes, [name]: { ...note, ...changes } } };
}

/** A typed width or height, as typed; a box left empty keeps the size it had. */
export const frameSize = (text: string): number | undefined => typedNumber(text, "number");

export function withoutSelectionSet(sidecar: EditorSidecar, name: string): EditorSidecar {
  if (!sidecar.selection_sets) return sidecar;
  const { [name]: _removed, ...sets } = sidecar.selection_sets;
  return { ...sidecar, selection_sets: sets };
}

// ---------------------------------------------------------------------------------------------
// The graph

export const PARALLEL_RANGE = { minimum: 1, maximum: 64 } as const;

export const shownParallelNodes = (graph: WorkflowGraph) => graph.execution?.max_parallel_nodes ?? 1;

/** The typed number of parallel nodes; an empty box leaves the runtime's default. */
export function withParallelNodes(graph: WorkflowGraph, text: string): WorkflowGraph {
  const count = typedNumber(text, "integer");
  const { max_parallel_nodes: _previous, ...others } = graph.execution ?? {};
  if (count === undefined) return graph.execution === undefined ? graph : { ...graph, execution: others };
  return { ...graph, execution: { ...graph.execution, max_parallel_nodes: count } };
}

export interface GraphSummary {
  nodes: string;
  connections: string;
  inputs: string;
  outputs: string;
}

/** Connections are the arguments whose whole value refers to a node output. */
export function graphSummary(graph: WorkflowGraph): GraphSummary {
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

export function graphOutline(graph: WorkflowGraph, catalog: readonly CatalogEntry[]): OutlineRow[] {
  return graph.nodes.map((node, index) => ({
    id: node.id,
    position: String(index + 1).padStart(2, "0"),
    title: catalogEntryFor(node, catalog)?.title ?? node.kind,
  }));
}

// Which connections the canvas accepts while one is drawn, and which graph connection each
// accepted one is (the workspace's connect command makes it).

import type { CatalogEntry } from "../../model/catalog";
import type { WorkflowGraph } from "../../model/documents";
import {
  GRAPH_INPUT_HANDLE,
  GRAPH_OUTPUT_HANDLE,
  ORDER_INPUT_HANDLE,
  ORDER_OUTPUT_HANDLE,
  argumentPathFromHandle,
  compatibleTypes,
  fieldTypeAtArgumentPath,
  graphInputName,
  graphOutputName,
  wouldCreateDependencyCycle,
} from "../../model/graph";
import type { GraphConnection } from "../../model/editing/connections";
import type { FieldType } from "../../model/json";

/** A connection as the widget reports it: a card and a handle at each end. */
export interface ConnectionEnds {
  source: string | null;
  sourceHandle?: string | null;
  target: string | null;
  targetHandle?: string | null;
}

export type EntryOf = (nodeId: string) => CatalogEntry | undefined;

type Kind = "output" | "order" | "input" | "node";

interface Classified {
  kind: Kind;
  source: string;
  sourceHandle: string;
  target: string;
  targetHandle: string;
}

function classify(connection: ConnectionEnds): Classified | undefined {
  const { source, sourceHandle, target, targetHandle } = connection;
  if (!source || !sourceHandle || !target || !targetHandle) return undefined;
  const ends = { source, sourceHandle, target, targetHandle };
  if (graphOutputName(target) !== undefined) return { kind: "output", ...ends };
  if (sourceHandle === ORDER_OUTPUT_HANDLE || targetHandle === ORDER_INPUT_HANDLE) return { kind: "order", ...ends };
  if (graphInputName(source) !== undefined) return { kind: "input", ...ends };
  return { kind: "node", ...ends };
}

const isGraphNode = (graph: WorkflowGraph, id: string) => graph.nodes.some((node) => node.id === id);

/** Whether the target's entry has an input at the handle's path whose type takes `type`. */
function targetAccepts(type: FieldType, target: string, targetHandle: string, entryOf: EntryOf): boolean {
  const [argument, ...nested] = argumentPathFromHandle(targetHandle) ?? [targetHandle];
  const field = entryOf(target)?.inputs.find((input) => input.name === argument);
  if (!field) return false;
  const accepted = fieldTypeAtArgumentPath(field, nested);
  return accepted !== undefined && compatibleTypes(type, accepted);
}

const outputTypeOf = (entryOf: EntryOf, node: string, output: string) => entryOf(node)?.outputs.find((field) => field.name === output)?.type;

export function connectionAllowed(graph: WorkflowGraph, entryOf: EntryOf, connection: ConnectionEnds): boolean {
  const ends = classify(connection);
  if (!ends) return false;
  const { source, sourceHandle, target, targetHandle } = ends;
  switch (ends.kind) {
    case "output":
      return targetHandle === GRAPH_OUTPUT_HANDLE && isGraphNode(graph, source) && outputTypeOf(entryOf, source, sourceHandle) !== undefined;
    case "order":
      return (
        sourceHandle === ORDER_OUTPUT_HANDLE &&
        targetHandle === ORDER_INPUT_HANDLE &&
        isGraphNode(graph, source) &&
        isGraphNode(graph, target) &&
        !wouldCreateDependencyCycle(graph, source, target)
      );
    case "input": {
      if (sourceHandle !== GRAPH_INPUT_HANDLE) return false;
      const name = graphInputName(source)!;
      const definition = Object.prototype.hasOwnProperty.call(graph.inputs, name) ? graph.inputs[name] : undefined;
      return definition !== undefined && targetAccepts(definition.type, target, targetHandle, entryOf);
    }
    case "node": {
      if (source === target || wouldCreateDependencyCycle(graph, source, target)) return false;
      const type = outputTypeOf(entryOf, source, sourceHandle);
      return type !== undefined && targetAccepts(type, target, targetHandle, entryOf);
    }
  }
}

/** The graph connection the widget's connection makes, or none when the canvas does not accept it. */
export function connectionFor(graph: WorkflowGraph, entryOf: EntryOf, connection: ConnectionEnds): GraphConnection | undefined {
  if (!connectionAllowed(graph, entryOf, connection)) return undefined;
  const { kind, source, sourceHandle, target, targetHandle } = classify(connection)!;
  switch (kind) {
    case "output":
      return { kind, outputName: graphOutputName(target)!, sourceNodeId: source, sourceOutput: sourceHandle };
    case "input":
      return { kind, inputName: graphInputName(source)!, targetNodeId: target, targetHandle };
    case "order":
      return { kind, sourceNodeId: source, targetNodeId: target };
    case "node":
      return { kind, sourceNodeId: source, sourceOutput: sourceHandle, targetNodeId: target, targetHandle };
  }
}

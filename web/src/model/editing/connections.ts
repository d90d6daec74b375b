// The connect and disconnect edits of a graph: a reference put at an argument position (a whole
// argument or one inside its value), an ordering dependency, a graph output pointed at a node
// output, and their removal. Each returns a new graph and leaves its argument untouched; a refused
// connection throws one EditRefusal whose message the workspace shows.

import type { WorkflowGraph, WorkflowNode } from "../documents";
import { EditRefusal } from "../errors";
import {
  argumentPathFromHandle,
  graphInputReference,
  nodeOutputReference,
  wouldCreateDependencyCycle,
  type ArgumentPath,
} from "../graph";
import { isPlainRecord, setMember, type JsonValue } from "../json";
import { withArgument, withNode } from "./nodes";
import { hasMember } from "./records";

/** Puts `replacement` at `path` inside `value`, copying every container on the way. */
export function setValueAtPath(value: JsonValue, path: readonly string[], replacement: JsonValue): JsonValue {
  if (path.length === 0) return replacement;
  const [segment, ...rest] = path as [string, ...string[]];
  if (Array.isArray(value)) {
    const index = /^\d+$/.test(segment) ? Number(segment) : Number.NaN;
    if (!Number.isInteger(index) || index >= value.length) {
      throw new EditRefusal(`Invalid array argument path: ${path.join("/")}`);
    }
    const copy = [...value];
    copy[index] = setValueAtPath(value[index]!, rest, replacement);
    return copy;
  }
  if (isPlainRecord(value) && hasMember(value, segment)) {
    const copy = { ...value };
    setMember(copy, segment, setValueAtPath(value[segment]!, rest, replacement));
    return copy;
  }
  throw new EditRefusal(`Unknown argument path: ${path.join("/")}`);
}

function handlePath(handle: string): ArgumentPath {
  return argumentPathFromHandle(handle) ?? [handle];
}

const nodeOf = (graph: WorkflowGraph, id: string) => graph.nodes.find((node) => node.id === id);

function connectValue(graph: WorkflowGraph, targetId: string, targetHandle: string, value: JsonValue): WorkflowGraph {
  const target = nodeOf(graph, targetId);
  if (!target) throw new EditRefusal(`Unknown target node: ${targetId}`);
  const [argument, ...nested] = handlePath(targetHandle) as [string, ...string[]];
  if (nested.length === 0) return withNode(graph, withArgument(target, argument, value));
  if (!hasMember(target.arguments, argument)) throw new EditRefusal(`Unknown target argument: ${argument}`);
  return withNode(graph, withArgument(target, argument, setValueAtPath(target.arguments[argument]!, nested, value)));
}

export function connectNodeOutput(
  graph: WorkflowGraph,
  sourceNodeId: string,
  sourceOutput: string,
  targetNodeId: string,
  targetHandle: string,
): WorkflowGraph {
  return connectValue(graph, targetNodeId, targetHandle, nodeOutputReference(sourceNodeId, sourceOutput));
}

export function connectGraphInput(
  graph: WorkflowGraph,
  inputName: string,
  targetNodeId: string,
  targetHandle: string,
): WorkflowGraph {
  if (!hasMember(graph.inputs, inputName)) throw new EditRefusal(`Unknown graph input: ${inputName}`);
  return connectValue(graph, targetNodeId, targetHandle, graphInputReference(inputName));
}

export function connectOrderingDependency(graph: WorkflowGraph, sourceNodeId: string, targetNodeId: string): WorkflowGraph {
  if (wouldCreateDependencyCycle(graph, sourceNodeId, targetNodeId)) {
    throw new EditRefusal("That ordering edge would create a cycle.");
  }
  const target = nodeOf(graph, targetNodeId);
  if (!target) throw new EditRefusal(`Unknown target node: ${targetNodeId}`);
  const dependsOn = target.depends_on ?? [];
  if (dependsOn.includes(sourceNodeId)) return graph;
  return withNode(graph, { ...target, depends_on: [...dependsOn, sourceNodeId] });
}

export function connectGraphOutput(
  graph: WorkflowGraph,
  outputName: string,
  sourceNodeId: string,
  sourceOutput: string,
): WorkflowGraph {
  if (!hasMember(graph.outputs, outputName)) throw new EditRefusal(`Unknown graph output: ${outputName}`);
  const outputs = { ...graph.outputs };
  setMember(outputs, outputName, nodeOutputReference(sourceNodeId, sourceOutput));
  return { ...graph, outputs };
}

export function disconnectNodeInput(graph: WorkflowGraph, targetNodeId: string, targetHandle: string): WorkflowGraph {
  const target = nodeOf(graph, targetNodeId);
  if (!target) return graph;
  const [argument, ...nested] = handlePath(targetHandle) as [string, ...string[]];
  if (!hasMember(target.arguments, argument)) return graph;
  const value = nested.length === 0 ? undefined : setValueAtPath(target.arguments[argument]!, nested, null);
  return withNode(graph, withArgument(target, argument, value));
}

export function disconnectOrderingDependency(graph: WorkflowGraph, sourceNodeId: string, targetNodeId: string): WorkflowGraph {
  const target = nodeOf(graph, targetNodeId);
  if (!target) return graph;
  const remaining = (target.depends_on ?? []).filter((id) => id !== sourceNodeId);
  const next: WorkflowNode = { ...target, depends_on: remaining };
  if (remaining.length === 0) delete next.depends_on;
  return withNode(graph, next);
}

/** One connection the canvas makes, by the kind of its ends. */
export type GraphConnection =
  | { kind: "node"; sourceNodeId: string; sourceOutput: string; targetNodeId: string; targetHandle: string }
  | { kind: "input"; inputName: string; targetNodeId: string; targetHandle: string }
  | { kind: "order"; sourceNodeId: string; targetNodeId: string }
  | { kind: "output"; outputName: string; sourceNodeId: string; sourceOutput: string };

/** The graph with the connection made by its one operation, which may refuse it. */
export function withConnection(graph: WorkflowGraph, connection: GraphConnection): WorkflowGraph {
  switch (connection.kind) {
    case "node":
      return connectNodeOutput(graph, connection.sourceNodeId, connection.sourceOutput, connection.targetNodeId, connection.targetHandle);
    case "input":
      return connectGraphInput(graph, connection.inputName, connection.targetNodeId, connection.targetHandle);
    case "order":
      return connectOrderingDependency(graph, connection.sourceNodeId, connection.targetNodeId);
    case "output":
      return connectGraphOutput(graph, connection.outputName, connection.sourceNodeId, connection.sourceOutput);
  }
}

/** An edge the canvas removes: a data edge by its target position, an ordering edge by its ends. */
export type EdgeDisconnection =
  | { kind: "data"; targetNodeId: string; targetHandle: string }
  | { kind: "order"; sourceNodeId: string; targetNodeId: string };

/** Whether `connection` ends where `edge` ends: the same argument position, or the same node's ordering input. */
function endsWhere(edge: EdgeDisconnection, connection: GraphConnection): boolean {
  if (edge.kind === "order") return connection.kind === "order" && connection.targetNodeId === edge.targetNodeId;
  return (connection.kind === "node" || connection.kind === "input") && connection.targetNodeId === edge.targetNodeId && connection.targetHandle === edge.targetHandle;
}

/**
 * The edge's input end moved: the edge removed and `connection` made (which may refuse). Moved
 * back where it ends, the connection is made in place, so the argument keeps its place.
 */
export function reconnectEdge(graph: WorkflowGraph, edge: EdgeDisconnection, connection: GraphConnection): WorkflowGraph {
  return withConnection(endsWhere(edge, connection) ? graph : disconnectEdges(graph, [edge]), connection);
}

/** What removing an edge takes: a data or ordering connection, or the graph output an output edge feeds. */
export type EdgeRemoval = EdgeDisconnection | { kind: "output"; outputName: string };

export function disconnectEdges(graph: WorkflowGraph, edges: readonly EdgeDisconnection[]): WorkflowGraph {
  let next = graph;
  for (const edge of edges) {
    next =
      edge.kind === "data"
        ? disconnectNodeInput(next, edge.targetNodeId, edge.targetHandle)
        : disconnectOrderingDependency(next, edge.sourceNodeId, edge.targetNodeId);
  }
  return next;
}

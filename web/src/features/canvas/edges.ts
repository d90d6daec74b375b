// The edges the canvas draws, derived from the graph and the cards: one per reference to a graph
// input or a node output that both ends can show, one per ordering dependency, one per graph
// output. Edges are never stored.

import { MarkerType, type Edge } from "@xyflow/react";
import type { CatalogEntry } from "../../model/catalog";
import { portTypeKey, type PortTypeKey } from "../../model/display";
import type { WorkflowGraph, WorkflowNode } from "../../model/documents";
import {
  GRAPH_INPUT_HANDLE,
  GRAPH_OUTPUT_HANDLE,
  ORDER_INPUT_HANDLE,
  ORDER_OUTPUT_HANDLE,
  argumentPathHandle,
  graphInputNodeId,
  graphOutputNodeId,
  referencesWithPaths,
  type ReferenceLocation,
} from "../../model/graph";
import { sameList } from "./card-nodes";

export type GraphEdgeData = {
  kind: "data" | "order" | "output";
  sourceNodeId: string;
  targetNodeId?: string;
  /** The target handle of a data edge: the argument, or the handle of a nested position. */
  targetInput?: string;
};

export type CanvasEdge = Edge<GraphEdgeData>;

export interface EdgeSources {
  graph: WorkflowGraph;
  /** The catalog entry of each workflow card, by node id. */
  entries: ReadonlyMap<string, CatalogEntry | undefined>;
  selectedNodeIds: readonly string[];
  selectedInputName: string | null;
  /** Edges the user clicked, kept by the canvas. */
  selectedEdgeIds: ReadonlySet<string>;
}

const INPUT_REFERENCE = /^inputs\.([a-z][a-z0-9-]*)$/;
const OUTPUT_REFERENCE = /^nodes\.([a-z][a-z0-9-]*)\.outputs\.([a-zA-Z0-9_-]+)$/;

// The stroke colours of cards.css, for the arrow heads (which cannot take a class's colour).
const EDGE_BASE = "#46525f";
const ACCENT = "#b9f279";
const PORT_COLOURS: Record<PortTypeKey, string> = {
  asset: "#55e0a8",
  text: "#58c4e5",
  number: "#e5b054",
  bool: "#ef7fb4",
  data: EDGE_BASE,
};
const ORDER_COLOUR = "#e5b054";
const OUTPUT_COLOUR = "#c3a15d";

/** `a` mixed `share` into `b`, as the stylesheet's color-mix does. */
export function mixColours(a: string, b: string, share: number): string {
  const channel = (hex: string, i: number) => Number.parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16);
  const mixed = [0, 1, 2].map((i) => Math.round(channel(a, i) * share + channel(b, i) * (1 - share)));
  return "#" + mixed.map((value) => value.toString(16).padStart(2, "0")).join("");
}

const dataColour = (key: PortTypeKey) => (key === "data" ? EDGE_BASE : mixColours(PORT_COLOURS[key], EDGE_BASE, 0.58));

const marker = (color: string, size: number) => ({ type: MarkerType.ArrowClosed, color, width: size, height: size });

/** An edge carrying a value of type `key` into a target's argument position; `active` when an end is selected. */
function dataEdge(id: string, source: string, sourceHandle: string, target: string, targetHandle: string, key: PortTypeKey, active: boolean): CanvasEdge {
  return {
    id,
    source,
    sourceHandle,
    target,
    targetHandle,
    className: active ? `edge-t-${key} edge-active` : `edge-t-${key}`,
    animated: active,
    markerEnd: marker(active ? ACCENT : dataColour(key), 14),
    data: { kind: "data", sourceNodeId: source, targetNodeId: target, targetInput: targetHandle },
  };
}

const referenceCache = new WeakMap<WorkflowNode["arguments"], ReferenceLocation[][]>();

// A node's references only change with its arguments object.
function argumentReferences(node: WorkflowNode): ReferenceLocation[][] {
  let found = referenceCache.get(node.arguments);
  if (!found) {
    found = Object.keys(node.arguments).map((name) => referencesWithPaths(node.arguments[name], name));
    referenceCache.set(node.arguments, found);
  }
  return found;
}

const targetHandleOf = (path: readonly string[]) => (path.length === 1 ? path[0]! : argumentPathHandle(path));

function sameEdge(a: CanvasEdge, b: CanvasEdge): boolean {
  return (
    a.source === b.source &&
    a.target === b.target &&
    a.sourceHandle === b.sourceHandle &&
    a.targetHandle === b.targetHandle &&
    a.className === b.className &&
    a.animated === b.animated &&
    a.selected === b.selected &&
    a.type === b.type &&
    (a.markerEnd as { color?: string } | undefined)?.color === (b.markerEnd as { color?: string } | undefined)?.color
  );
}

/** What a node's own edges depend on besides the node itself. */
interface EdgeContext {
  entries: EdgeSources["entries"];
  inputs: WorkflowGraph["inputs"];
  nodeIds: readonly string[];
  selectedNodeIds: readonly string[];
  selectedInputName: string | null;
  selectedEdgeIds: ReadonlySet<string>;
}

/**
 * Each node's edges as last derived, by node id, kept while the node and its context stay the
 * same: an edit of one node's arguments then derives that node's edges alone, not those of the
 * whole graph, and a node derived again finds its last edges there to keep those still equal.
 */
export interface EdgeCache {
  context?: EdgeContext;
  byTarget: Map<string, { node: WorkflowNode; context: EdgeContext; edges: CanvasEdge[] }>;
}

export const createEdgeCache = (): EdgeCache => ({ byTarget: new Map() });

const NO_EDGES: ReadonlyMap<string, CanvasEdge> = new Map();

// The graph's node ids change far less often than edges are derived.
const idSets = new WeakMap<readonly string[], ReadonlySet<string>>();
function idSetOf(ids: readonly string[]): ReadonlySet<string> {
  let set = idSets.get(ids);
  if (!set) idSets.set(ids, (set = new Set(ids)));
  return set;
}

function contextOf(sources: EdgeSources, last: EdgeContext | undefined): EdgeContext {
  const { graph, entries, selectedNodeIds, selectedInputName, selectedEdgeIds } = sources;
  const nodeIds = last && last.nodeIds.length === graph.nodes.length && graph.nodes.every((node, i) => node.id === last.nodeIds[i]) ? last.nodeIds : graph.nodes.map((node) => node.id);
  const same =
    last &&
    last.entries === entries &&
    last.inputs === graph.inputs &&
    last.nodeIds === nodeIds &&
    last.selectedInputName === selectedInputName &&
    last.selectedEdgeIds === selectedEdgeIds &&
    sameList(last.selectedNodeIds, selectedNodeIds);
  return same ? last : { entries, inputs: graph.inputs, nodeIds, selectedNodeIds, selectedInputName, selectedEdgeIds };
}

/**
 * Every edge in document order: per node its data edges (argument by argument) and ordering
 * edges, then the output edges. An edge equal to one of `previous` is that object; with a
 * `cache`, a node that did not change keeps its edges without deriving them again.
 */
export function deriveEdges(sources: EdgeSources, previous: ReadonlyMap<string, CanvasEdge> = NO_EDGES, cache: EdgeCache = createEdgeCache()): CanvasEdge[] {
  const { graph, entries, selectedEdgeIds, selectedInputName } = sources;
  const lastNodeIds = cache.context?.nodeIds;
  const context = (cache.context = contextOf(sources, cache.context));
  const selectedNodes = new Set(sources.selectedNodeIds);
  const nodeIds = idSetOf(context.nodeIds);
  const edges: CanvasEdge[] = [];
  // Every edge's id holds its target's, so that the same edge can come twice only from one node
  // (two references to the same place in one argument) or from the graph's outputs.
  let seen = new Set<string>();
  // Where `push` puts an edge: the current node's own list, then (for the output edges) the result.
  let into: CanvasEdge[] = [];
  // The current node's edges of its last derivation.
  let before: readonly CanvasEdge[] = [];

  const push = (edge: CanvasEdge) => {
    if (seen.has(edge.id)) return;
    seen.add(edge.id);
    const selected = selectedEdgeIds.has(edge.id);
    const active = edge.className!.includes("edge-active");
    const drawn: CanvasEdge =
      selected && !active
        ? {
            ...edge,
            selected: true,
            className: `${edge.className} edge-active`,
            animated: edge.data!.kind === "data",
            markerEnd: marker(ACCENT, (edge.markerEnd as { width: number }).width),
          }
        : { ...edge, selected };
    const old = previous.get(drawn.id) ?? before.find((each) => each.id === drawn.id);
    into.push(old && sameEdge(old, drawn) ? old : drawn);
  };

  const outputType = (nodeId: string, output: string) =>
    nodeIds.has(nodeId) ? entries.get(nodeId)?.outputs.find((field) => field.name === output)?.type : undefined;

  for (const target of graph.nodes) {
    const kept = cache.byTarget.get(target.id);
    if (kept && kept.node === target && kept.context === context) {
      for (const edge of kept.edges) edges.push(edge);
      continue;
    }
    into = [];
    seen = new Set();
    before = kept?.edges ?? [];
    const targetEntry = entries.get(target.id);
    if (targetEntry) {
      for (const references of argumentReferences(target)) {
        for (const { reference, path } of references) {
          const handle = targetHandleOf(path);
          const input = INPUT_REFERENCE.exec(reference);
          if (input) {
            const name = input[1]!;
            const definition = Object.prototype.hasOwnProperty.call(graph.inputs, name) ? graph.inputs[name] : undefined;
            if (!definition) continue;
            const key = portTypeKey(definition.type);
            const active = selectedInputName === name || selectedNodes.has(target.id);
            push(dataEdge(`input:${name}:${target.id}:${handle}`, graphInputNodeId(name), GRAPH_INPUT_HANDLE, target.id, handle, key, active));
            continue;
          }
          const output = OUTPUT_REFERENCE.exec(reference);
          if (!output) continue;
          const [, sourceId, outputName] = output as unknown as [string, string, string];
          const type = outputType(sourceId, outputName);
          if (type === undefined) continue;
          const key = portTypeKey(type);
          const active = selectedNodes.has(sourceId) || selectedNodes.has(target.id);
          push(dataEdge(`${sourceId}:${outputName}:${target.id}:${handle}`, sourceId, outputName, target.id, handle, key, active));
        }
      }
    }
    for (const dependency of target.depends_on ?? []) {
      if (!nodeIds.has(dependency)) continue;
      push({
        id: `order:${dependency}:${target.id}`,
        source: dependency,
        sourceHandle: ORDER_OUTPUT_HANDLE,
        target: target.id,
        targetHandle: ORDER_INPUT_HANDLE,
        type: "smoothstep",
        className: "ordering-edge",
        markerEnd: marker(ORDER_COLOUR, 13),
        data: { kind: "order", sourceNodeId: dependency, targetNodeId: target.id },
      });
    }
    cache.byTarget.set(target.id, { node: target, context, edges: into });
    for (const edge of into) edges.push(edge);
  }
  // Nodes taken out of the graph take their edges out of the cache.
  if (context.nodeIds !== lastNodeIds) {
    for (const id of cache.byTarget.keys()) if (!nodeIds.has(id)) cache.byTarget.delete(id);
  }

  into = edges;
  seen = new Set();
  before = [];
  for (const [name, reference] of Object.entries(graph.outputs)) {
    const output = OUTPUT_REFERENCE.exec(reference.$ref);
    if (!output) continue;
    const [, sourceId, outputName] = output as unknown as [string, string, string];
    if (outputType(sourceId, outputName) === undefined) continue;
    push({
      id: `output:${name}`,
      source: sourceId,
      sourceHandle: outputName,
      target: graphOutputNodeId(name),
      targetHandle: GRAPH_OUTPUT_HANDLE,
      className: "graph-output-edge",
      markerEnd: marker(OUTPUT_COLOUR, 14),
      data: { kind: "output", sourceNodeId: sourceId },
    });
  }
  return edges;
}

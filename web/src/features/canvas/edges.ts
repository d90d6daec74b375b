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
import { replacedBetween } from "../../model/changes";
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

const DATA_COLOURS = Object.fromEntries(
  (Object.keys(PORT_COLOURS) as PortTypeKey[]).map((key) => [key, key === "data" ? EDGE_BASE : mixColours(PORT_COLOURS[key], EDGE_BASE, 0.58)]),
) as Record<PortTypeKey, string>;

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
    markerEnd: marker(active ? ACCENT : DATA_COLOURS[key], 14),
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

/** What a node's own edges depend on besides the node itself and the selection. */
interface EdgeContext {
  entries: EdgeSources["entries"];
  inputs: WorkflowGraph["inputs"];
  nodeIds: readonly string[];
}

/** The selection the cache's edges were derived with. */
interface EdgeSelection {
  nodeIds: readonly string[];
  inputName: string | null;
  edgeIds: ReadonlySet<string>;
}

/**
 * Each node's edges as last derived, by node id, kept while the node and its context stay the
 * same: an edit of one node's arguments then derives that node's edges alone, not those of the
 * whole graph, and a node derived again finds its last edges there to keep those still equal.
 * Every node's edges are those of the selection last derived with; a change of selection derives
 * again the nodes whose edges it reaches.
 */
export interface EdgeCache {
  context?: EdgeContext;
  selection?: EdgeSelection;
  byTarget: Map<string, { node: WorkflowNode; context: EdgeContext; edges: CanvasEdge[] }>;
  /** The last nodes' edges in their order, node `i`'s from `starts[i]` to `starts[i + 1]`. */
  last?: { nodes: readonly WorkflowNode[]; edges: CanvasEdge[]; starts: Int32Array };
  /** The nodes with an edge from each card, made when a change of selection asks. */
  consumers?: Map<string, Set<string>> | null;
}

export const createEdgeCache = (): EdgeCache => ({ byTarget: new Map() });

const NO_EDGES: ReadonlyMap<string, CanvasEdge> = new Map();
const NO_IDS: ReadonlySet<string> = new Set();

// The graph's node ids change far less often than edges are derived.
const idSets = new WeakMap<readonly string[], ReadonlySet<string>>();
function idSetOf(ids: readonly string[]): ReadonlySet<string> {
  let set = idSets.get(ids);
  if (!set) idSets.set(ids, (set = new Set(ids)));
  return set;
}
const indexes = new WeakMap<readonly string[], ReadonlyMap<string, number>>();
function indexesOf(ids: readonly string[]): ReadonlyMap<string, number> {
  let map = indexes.get(ids);
  if (!map) indexes.set(ids, (map = new Map(ids.map((id, i) => [id, i]))));
  return map;
}

/** Whether `nodes` have the ids `ids` of `before` (as many, in order), looking only at those replaced when that is known. */
function sameIds(ids: readonly string[], before: readonly WorkflowNode[] | undefined, nodes: readonly WorkflowNode[]): boolean {
  if (ids.length !== nodes.length) return false;
  const replaced = before && before.length === nodes.length ? replacedBetween(before, nodes) : null;
  if (replaced) {
    for (const key of replaced) if (nodes[Number(key)]?.id !== ids[Number(key)]) return false;
    return true;
  }
  for (let i = 0; i < nodes.length; i += 1) if (nodes[i]!.id !== ids[i]) return false;
  return true;
}

function contextOf(sources: EdgeSources, cache: EdgeCache): EdgeContext {
  const { graph, entries } = sources;
  const last = cache.context;
  const nodeIds = last && sameIds(last.nodeIds, cache.last?.nodes, graph.nodes) ? last.nodeIds : graph.nodes.map((node) => node.id);
  const same = last && last.entries === entries && last.inputs === graph.inputs && last.nodeIds === nodeIds;
  return same ? last : { entries, inputs: graph.inputs, nodeIds };
}

/** The ids in one of the collections and not in the other. */
function differing(a: Iterable<string>, b: Iterable<string>): string[] {
  const [inA, inB] = [new Set(a), new Set(b)];
  return [...[...inA].filter((id) => !inB.has(id)), ...[...inB].filter((id) => !inA.has(id))];
}

/** The nodes whose edges a change of selection from the cache's reaches: each edge is its target's. */
function touchedBySelection(cache: EdgeCache, sources: EdgeSources): ReadonlySet<string> {
  const was = cache.selection;
  if (!was) return NO_IDS;
  const sameNodes = sameList(was.nodeIds, sources.selectedNodeIds);
  if (sameNodes && was.inputName === sources.selectedInputName && was.edgeIds === sources.selectedEdgeIds) return NO_IDS;
  if (!cache.consumers) {
    cache.consumers = new Map();
    for (const [target, { edges }] of cache.byTarget) for (const edge of edges) addConsumer(cache.consumers, edge.source, target);
  }
  const consumers = cache.consumers;
  const touched = new Set<string>();
  const fromCard = (id: string) => {
    for (const target of consumers.get(id) ?? []) touched.add(target);
  };
  if (!sameNodes) {
    for (const id of differing(was.nodeIds, sources.selectedNodeIds)) {
      touched.add(id);
      fromCard(id);
    }
  }
  if (was.inputName !== sources.selectedInputName) {
    for (const name of [was.inputName, sources.selectedInputName]) if (name !== null) fromCard(graphInputNodeId(name));
  }
  if (was.edgeIds !== sources.selectedEdgeIds) {
    const clicked = new Set(differing(was.edgeIds, sources.selectedEdgeIds));
    if (clicked.size > 0) {
      for (const edge of cache.last?.edges ?? []) if (clicked.has(edge.id) && edge.data?.targetNodeId) touched.add(edge.data.targetNodeId);
    }
  }
  return touched;
}

function addConsumer(consumers: Map<string, Set<string>>, source: string, target: string) {
  const targets = consumers.get(source);
  if (targets) targets.add(target);
  else consumers.set(source, new Set([target]));
}

/** `edges` in place of `before` as the target's in the index of consumers. */
function replaceConsumers(consumers: Map<string, Set<string>>, target: string, before: readonly CanvasEdge[], edges: readonly CanvasEdge[]) {
  for (const edge of before) consumers.get(edge.source)?.delete(target);
  for (const edge of edges) addConsumer(consumers, edge.source, target);
}

/**
 * The indexes of the nodes to derive again after the cache's last derivation (with the same
 * context): those the commits since noted they replaced, and those the selection's change
 * reaches; null when only a look at every node tells.
 */
function changedTargets(cache: EdgeCache, context: EdgeContext, nodes: readonly WorkflowNode[], touched: ReadonlySet<string>): number[] | null {
  const last = cache.last;
  if (!last || last.nodes.length !== nodes.length) return null;
  // Two nodes of one id: a node by id (its edges, the selection) is not one index.
  const at = indexesOf(context.nodeIds);
  if (at.size !== nodes.length) return null;
  const changed = new Set<number>();
  if (last.nodes !== nodes) {
    const replaced = replacedBetween(last.nodes, nodes);
    if (!replaced) return null;
    for (const key of replaced) changed.add(Number(key));
  }
  for (const id of touched) {
    const index = at.get(id);
    if (index !== undefined) changed.add(index);
  }
  return [...changed].sort((a, b) => a - b);
}

/**
 * Every edge in document order: per node its data edges (argument by argument) and ordering
 * edges, then the output edges. An edge equal to one of `previous` is that object; with a
 * `cache`, a node that did not change keeps its edges without deriving them again.
 */
export function deriveEdges(sources: EdgeSources, previous: ReadonlyMap<string, CanvasEdge> = NO_EDGES, cache: EdgeCache = createEdgeCache()): CanvasEdge[] {
  const { graph, entries, selectedEdgeIds, selectedInputName } = sources;
  const lastContext = cache.context;
  const context = (cache.context = contextOf(sources, cache));
  // In a new context every node is derived again, whatever the selection reaches.
  const touched = context === lastContext ? touchedBySelection(cache, sources) : NO_IDS;
  cache.selection = { nodeIds: sources.selectedNodeIds, inputName: selectedInputName, edgeIds: selectedEdgeIds };
  const selectedNodes = new Set(sources.selectedNodeIds);
  const nodeIds = idSetOf(context.nodeIds);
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
    // Every edge pushed is made for the push: it takes its flag itself rather than in a copy.
    let drawn = edge;
    if (selected && !active) {
      drawn = {
        ...edge,
        selected: true,
        className: `${edge.className} edge-active`,
        animated: edge.data!.kind === "data",
        markerEnd: marker(ACCENT, (edge.markerEnd as { width: number }).width),
      };
    } else edge.selected = selected;
    const old = previous.get(drawn.id) ?? before.find((each) => each.id === drawn.id);
    into.push(old && sameEdge(old, drawn) ? old : drawn);
  };

  const outputType = (nodeId: string, output: string) =>
    nodeIds.has(nodeId) ? entries.get(nodeId)?.outputs.find((field) => field.name === output)?.type : undefined;

  /** The target's edges, derived again from its last ones. */
  const targetEdges = (target: WorkflowNode): CanvasEdge[] => {
    into = [];
    seen = new Set();
    before = cache.byTarget.get(target.id)?.edges ?? [];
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
    return into;
  };

  const nodes = graph.nodes;
  const last = cache.last;
  const changed = context === lastContext ? changedTargets(cache, context, nodes, touched) : null;
  let nodeEdges: CanvasEdge[];
  let starts: Int32Array;
  if (last && changed) {
    // Only the nodes that changed: their edges put in place of their last ones.
    ({ edges: nodeEdges, starts } = last);
    const consumers = cache.consumers;
    const parts: CanvasEdge[][] = [];
    // The nodes whose count of edges changed, and by how much.
    const resized: [number, number][] = [];
    let from = 0;
    for (const index of changed) {
      const start = last.starts[index]!;
      const end = last.starts[index + 1]!;
      const target = nodes[index]!;
      const was = last.edges.slice(start, end);
      const made = targetEdges(target);
      if (consumers) replaceConsumers(consumers, target.id, was, made);
      if (sameList(was, made)) continue;
      if (made.length !== end - start) resized.push([index, made.length - (end - start)]);
      parts.push(last.edges.slice(from, start), made);
      from = end;
    }
    if (parts.length > 0) {
      parts.push(last.edges.slice(from));
      nodeEdges = ([] as CanvasEdge[]).concat(...parts);
      if (resized.length > 0) {
        starts = new Int32Array(nodes.length + 1);
        let shift = 0;
        let next = 0;
        for (let i = 0; i <= nodes.length; i += 1) {
          starts[i] = last.starts[i]! + shift;
          if (next < resized.length && resized[next]![0] === i) shift += resized[next++]![1];
        }
      }
    }
  } else {
    nodeEdges = [];
    starts = new Int32Array(nodes.length + 1);
    nodes.forEach((target, i) => {
      const kept = cache.byTarget.get(target.id);
      const edges = kept && kept.node === target && kept.context === context && !touched.has(target.id) ? kept.edges : targetEdges(target);
      for (const edge of edges) nodeEdges.push(edge);
      starts[i + 1] = nodeEdges.length;
    });
    // Nodes taken out of the graph take their edges out of the cache.
    if (context.nodeIds !== lastContext?.nodeIds) {
      for (const id of cache.byTarget.keys()) if (!nodeIds.has(id)) cache.byTarget.delete(id);
    }
    cache.consumers = null;
  }
  cache.last = { nodes, edges: nodeEdges, starts };

  const edges = nodeEdges.slice();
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

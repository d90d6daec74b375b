// Renames and deletions of nodes, with everything that refers to a node: references in
// arguments and outputs, ordering edges, positions, promotions, groups and saved selections.
// Every function is pure and throws one EditRefusal whose message the workspace shows.

import { noteReplacedMembers } from "../changes";
import type { EditorSidecar, GraphReference, OstrelDocument, WorkflowGraph, WorkflowNode } from "../documents";
import { EditRefusal } from "../errors";
import { isGraphReference, referencesIn } from "../graph";
import { isPlainRecord, type JsonValue } from "../json";
import {
  filterRecord,
  hasMember,
  mapNodes,
  mapRecord,
  movedMember,
  renamedInPlace,
  replaceAll,
  withChanges,
  withMember,
  withoutMember,
} from "./records";

/** Node ids, input names and output names that users type. */
export const USER_ID_PATTERN = /^[a-z][a-z0-9-]{0,63}$/;

/**
 * Replaces the graph references inside a value by what `rewrite` gives for their text (undefined
 * keeps a reference), copying only the containers on the way to a replaced one.
 */
export function mapReferences(value: JsonValue, rewrite: (reference: string) => JsonValue | undefined): JsonValue {
  if (Array.isArray(value)) {
    let copy: JsonValue[] | undefined;
    value.forEach((item, index) => {
      const next = mapReferences(item, rewrite);
      if (next !== item) (copy ??= [...value])[index] = next;
    });
    return copy ?? value;
  }
  if (!isPlainRecord(value)) return value;
  if (isGraphReference(value)) {
    const replacement = rewrite(value.$ref);
    return replacement === undefined ? value : replacement;
  }
  return mapRecord(value, (member) => mapReferences(member, rewrite));
}

// Arguments are a record of values, never a reference themselves, even with an argument "$ref".
export function mapArgumentReferences(
  node: WorkflowNode,
  rewrite: (reference: string) => JsonValue | undefined,
): WorkflowNode {
  const argumentValues = mapRecord(node.arguments, (value) => mapReferences(value, rewrite));
  return argumentValues === node.arguments ? node : { ...node, arguments: argumentValues };
}

export function refersTo(node: WorkflowNode, reference: string): boolean {
  return Object.values(node.arguments).some((value) => referencesIn(value).includes(reference));
}

export function renameNode(
  graph: WorkflowGraph,
  sidecar: EditorSidecar,
  oldId: string,
  desiredId: string,
): { graph: WorkflowGraph; sidecar: EditorSidecar } {
  if (!USER_ID_PATTERN.test(desiredId)) throw new EditRefusal("Use a lowercase ID with letters, numbers, and hyphens.");
  if (desiredId !== oldId && graph.nodes.some((node) => node.id === desiredId)) {
    throw new EditRefusal("That node ID is already in use.");
  }
  if (!graph.nodes.some((node) => node.id === oldId)) throw new EditRefusal(`Unknown node: ${oldId}`);
  for (const [name, output] of Object.entries(graph.outputs)) {
    if (!isGraphReference(output)) throw new EditRefusal(`Invalid graph output reference: ${name}`);
  }

  const from = `nodes.${oldId}.`;
  const to = `nodes.${desiredId}.`;
  const renamed = (text: string): string | undefined => {
    const at = from === to ? -1 : text.indexOf(from);
    return at < 0 ? undefined : text.slice(0, at) + to + text.slice(at + from.length);
  };
  const rewrite = (text: string): GraphReference | undefined => {
    const next = renamed(text);
    return next === undefined ? undefined : { $ref: next };
  };
  const nodes = mapNodes(graph, (node) => {
    let next = mapArgumentReferences(node, rewrite);
    const dependsOn = next.depends_on && replaceAll(next.depends_on, oldId, desiredId);
    if (node.id === oldId || dependsOn) {
      next = {
        ...next,
        ...(node.id === oldId ? { id: desiredId } : {}),
        ...(dependsOn ? { depends_on: dependsOn } : {}),
      };
    }
    return next;
  }).nodes;
  const outputs = mapRecord(graph.outputs, (output) => rewrite(output.$ref) ?? output);

  const renameIds = <T extends { node_ids: string[] }>(state: T): T => {
    const nodeIds = replaceAll(state.node_ids, oldId, desiredId);
    return nodeIds ? { ...state, node_ids: nodeIds } : state;
  };
  const promotions = sidecar.promotions && renamedInPlace(sidecar.promotions, oldId, desiredId);
  return {
    graph: withChanges(graph, { nodes, outputs }),
    sidecar: withChanges(sidecar, {
      nodes: hasMember(sidecar.nodes, oldId) ? movedMember(sidecar.nodes, oldId, desiredId) : sidecar.nodes,
      promotions: mapRecord(promotions, (promotion) =>
        promotion.consumer_id === oldId ? { ...promotion, consumer_id: desiredId } : promotion,
      ),
      groups: mapRecord(sidecar.groups, renameIds),
      selection_sets: mapRecord(sidecar.selection_sets, renameIds),
    }),
  };
}

/** The node `nodeId` is gone from a node that stays: its ordering edge and its references. */
function detachedNode(node: WorkflowNode, nodeId: string, prefix: string): WorkflowNode {
  let next = node;
  if (node.depends_on) {
    const dependsOn = node.depends_on.filter((id) => id !== nodeId);
    if (dependsOn.length === 0) {
      const { depends_on: _, ...rest } = node;
      next = rest;
    } else if (dependsOn.length !== node.depends_on.length) {
      next = { ...node, depends_on: dependsOn };
    }
  }
  const severed = (text: string) => (text.startsWith(prefix) ? null : undefined);
  let argumentValues = filterRecord(
    next.arguments,
    (value) => !(isGraphReference(value) && value.$ref.startsWith(prefix)),
  );
  argumentValues = mapRecord(argumentValues, (value) => mapReferences(value, severed));
  return argumentValues === next.arguments ? next : { ...next, arguments: argumentValues };
}

export function deleteNode(
  graph: WorkflowGraph,
  sidecar: EditorSidecar,
  nodeId: string,
): { graph: WorkflowGraph; sidecar: EditorSidecar } {
  const prefix = `nodes.${nodeId}.`;
  const nodes: WorkflowNode[] = [];
  let nodesChanged = false;
  for (const node of graph.nodes) {
    if (node.id === nodeId) {
      nodesChanged = true;
      continue;
    }
    const next = detachedNode(node, nodeId, prefix);
    nodesChanged ||= next !== node;
    nodes.push(next);
  }
  const withoutId = <T extends { node_ids: string[] }>(state: T): T =>
    state.node_ids.includes(nodeId) ? { ...state, node_ids: state.node_ids.filter((id) => id !== nodeId) } : state;
  return {
    graph: withChanges(graph, {
      nodes: nodesChanged ? nodes : graph.nodes,
      outputs: filterRecord(graph.outputs, (output) => !output.$ref.startsWith(prefix)),
    }),
    sidecar: withChanges(sidecar, {
      nodes: withoutMember(sidecar.nodes, nodeId),
      promotions: filterRecord(
        sidecar.promotions,
        (promotion, key) => key !== nodeId && promotion.consumer_id !== nodeId,
      ),
      groups: mapRecord(sidecar.groups, withoutId),
      selection_sets: filterRecord(mapRecord(sidecar.selection_sets, withoutId), (set) => set.node_ids.length > 0),
    }),
  };
}

/**
 * The one rule of every argument edit, the cards' and the inspector's: a value replaces the
 * argument where it stands (a new one comes last), none removes it.
 */
export function withArgument(node: WorkflowNode, name: string, value: JsonValue | undefined): WorkflowNode {
  const argumentValues = value === undefined ? withoutMember(node.arguments, name) : withMember(node.arguments, name, value);
  return argumentValues === node.arguments ? node : { ...node, arguments: argumentValues };
}

/** The graph with one node's argument edited by `withArgument`; the same graph without that node. */
export function withNodeArgument(graph: WorkflowGraph, nodeId: string, name: string, value: JsonValue | undefined): WorkflowGraph {
  const node = graph.nodes.find((candidate) => candidate.id === nodeId);
  return node ? withNode(graph, withArgument(node, name, value)) : graph;
}

/** The graph with `node` in place of the node of the same id. */
export function withNode(graph: WorkflowGraph, node: WorkflowNode): WorkflowGraph {
  let nodes: WorkflowNode[] | undefined;
  const replaced: string[] = [];
  graph.nodes.forEach((existing, index) => {
    if (existing.id !== node.id || existing === node) return;
    (nodes ??= graph.nodes.slice())[index] = node;
    replaced.push(String(index));
  });
  if (!nodes) return graph;
  // A key typed into a field replaces one node: the history compares that node alone.
  noteReplacedMembers(nodes, graph.nodes, replaced);
  return { ...graph, nodes };
}

/** The document without the named nodes, one `deleteNode` after the other. */
export function removeNodesFrom(document: OstrelDocument, ids: readonly string[]): OstrelDocument {
  let { graph, sidecar } = document;
  for (const id of ids) ({ graph, sidecar } = deleteNode(graph, sidecar, id));
  return withChanges(document, { graph, sidecar });
}

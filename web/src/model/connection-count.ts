// The connection count the canvas's context line and the diagnostics drawer show.

import { replacedBetween } from "./changes";
import type { WorkflowGraph, WorkflowNode } from "./documents";
import type { JsonValue } from "./json";

function isNodeReference(value: JsonValue): boolean {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const reference = Object.prototype.hasOwnProperty.call(value, "$ref") ? value.$ref : undefined;
  return typeof reference === "string" && reference.startsWith("nodes.");
}

function nodeConnections(node: WorkflowNode): number {
  let count = node.depends_on?.length ?? 0;
  for (const value of Object.values(node.arguments)) if (isNodeReference(value)) count += 1;
  return count;
}

// The canvas's context line and the diagnostics drawer count the same graph; a commit changes a
// few nodes of the last one counted, and only those are counted again.
const counted = new WeakMap<WorkflowGraph, number>();
let last: { nodes: readonly WorkflowNode[]; counts: Int32Array; total: number } | null = null;

function nodesConnections(nodes: readonly WorkflowNode[]): number {
  if (last && last.nodes === nodes) return last.total;
  // A commit that noted the nodes it replaced: those alone are counted again.
  const replaced = last && last.nodes.length === nodes.length ? replacedBetween(last.nodes, nodes) : null;
  if (last && replaced) {
    const counts = last.counts.slice();
    let total = last.total;
    for (const key of replaced) {
      const i = Number(key);
      const count = nodeConnections(nodes[i]!);
      total += count - counts[i]!;
      counts[i] = count;
    }
    last = { nodes, counts, total };
    return total;
  }
  let total = 0;
  const counts = new Int32Array(nodes.length);
  const aligned = last !== null && last.nodes.length === nodes.length;
  for (let i = 0; i < nodes.length; i += 1) {
    const node = nodes[i]!;
    counts[i] = aligned && last!.nodes[i] === node ? last!.counts[i]! : nodeConnections(node);
    total += counts[i]!;
  }
  last = { nodes, counts, total };
  return total;
}

/**
 * Graph outputs, plus every argument that is itself a reference to a node output, plus every
 * ordering dependency. References nested deeper in an argument and references to graph inputs
 * are not counted.
 */
export function connectionCount(graph: WorkflowGraph): number {
  let count = counted.get(graph);
  if (count === undefined) {
    count = Object.keys(graph.outputs).length + nodesConnections(graph.nodes);
    counted.set(graph, count);
  }
  return count;
}

/** "1 node", "3 nodes": singular for exactly one. */
export function countLabel(count: number, singular: string, plural = `${singular}s`): string {
  return `${count} ${count === 1 ? singular : plural}`;
}

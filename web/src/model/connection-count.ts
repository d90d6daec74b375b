// The connection count the canvas's context line and the diagnostics drawer show.

import type { WorkflowGraph } from "./documents";
import type { JsonValue } from "./json";

function isNodeReference(value: JsonValue): boolean {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const reference = Object.prototype.hasOwnProperty.call(value, "$ref") ? value.$ref : undefined;
  return typeof reference === "string" && reference.startsWith("nodes.");
}

/**
 * Graph outputs, plus every argument that is itself a reference to a node output, plus every
 * ordering dependency. References nested deeper in an argument and references to graph inputs
 * are not counted.
 */
export function connectionCount(graph: WorkflowGraph): number {
  let count = Object.keys(graph.outputs).length;
  for (const node of graph.nodes) {
    for (const value of Object.values(node.arguments)) if (isNodeReference(value)) count += 1;
    count += node.depends_on?.length ?? 0;
  }
  return count;
}

/** "1 node", "3 nodes": singular for exactly one. */
export function countLabel(count: number, singular: string, plural = `${singular}s`): string {
  return `${count} ${count === 1 ? singular : plural}`;
}

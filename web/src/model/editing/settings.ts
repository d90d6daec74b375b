// The graph's own settings: its name and how many of its nodes the runtime runs at once.

import type { WorkflowGraph } from "../documents";
import { withChanges } from "./records";

export function withGraphName(graph: WorkflowGraph, name: string): WorkflowGraph {
  return withChanges(graph, { name });
}

/** The graph running at most `count` nodes at once; none leaves the runtime's default. */
export function withParallelNodes(graph: WorkflowGraph, count: number | undefined): WorkflowGraph {
  const { max_parallel_nodes: _previous, ...others } = graph.execution ?? {};
  if (count === undefined) return graph.execution === undefined ? graph : { ...graph, execution: others };
  return { ...graph, execution: { ...graph.execution, max_parallel_nodes: count } };
}

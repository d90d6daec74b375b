// UI benchmark workloads, bundled by run.mjs and timed inside Chromium.
import { decodeWorkflowGraph } from "../../web/src/model/documents";
import { createGraph, wouldCreateDependencyCycle } from "../../web/src/model/graph";
import { connectNodeOutput } from "../../web/src/model/editing/connections";
import { decodeCatalogCommand } from "../../web/src/backend/replies";
import type { WorkflowGraph } from "../../web/src/model/documents";
import { catalogReply, graphReply } from "./replies.workloads";
export * from "./editing.workloads";

export * from "./canonical.workloads";
export { workspaceWorkloads } from "./workspace.workloads";
export { runsWorkloads } from "./runs.workloads";
export { catalogReply, graphReply } from "./replies.workloads";

export function decodeGraph(reply: unknown): number {
  return decodeWorkflowGraph(reply, "IPC ostrel_load_project.graph").nodes.length;
}

export function decodeCatalog(reply: unknown): number {
  return decodeCatalogCommand(reply, "IPC ostrel_catalog").result?.nodes.length ?? 0;
}

export function unconnectedGraph(nodeCount: number): WorkflowGraph {
  const graph = createGraph();
  for (let i = 0; i < nodeCount; i += 1) graph.nodes.push({ id: `n${i}`, kind: "text.value", arguments: {} });
  return graph;
}

// Connects a chain of `edgeCount` edges one at a time, each after the canvas's cycle check, in
// either order: from the near end every check walks back through the whole chain built so far.
export function connectChain(graph: WorkflowGraph, edgeCount: number, fromNearEnd: boolean): number {
  let current = graph;
  let refused = 0;
  for (let step = 1; step <= edgeCount; step += 1) {
    const i = fromNearEnd ? step : edgeCount + 1 - step;
    const source = `n${i - 1}`;
    const target = `n${i}`;
    if (wouldCreateDependencyCycle(current, source, target)) refused += 1;
    else current = connectNodeOutput(current, source, "text", target, "value");
  }
  // The closing edge must be refused: the chain now leads from n0 to the end.
  if (refused !== 0 || !wouldCreateDependencyCycle(current, `n${edgeCount}`, "n0")) return -1;
  return current.nodes.length;
}

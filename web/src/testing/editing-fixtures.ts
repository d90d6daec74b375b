// Frozen nodes, graphs and sidecars for the editing tests: an operation that changed its
// arguments in place would throw.

import type { EditorSidecar, WorkflowGraph, WorkflowNode } from "../model/documents";
import type { JsonValue } from "../model/json";
import { frozen, graphOf as buildGraph, node as buildNode, sidecarOf as buildSidecar } from "./graphs";

export { field, frozen, ref } from "./graphs";

export const node = (id: string, args: Record<string, JsonValue> = {}, extra: Partial<WorkflowNode> = {}) =>
  buildNode(id, "image.generate", args, extra);

export const graphOf = (nodes: WorkflowNode[], extra: Partial<WorkflowGraph> = {}) => frozen(buildGraph(nodes, extra));

export const sidecarOf = (positions: EditorSidecar["nodes"], extra: Partial<EditorSidecar> = {}) => frozen(buildSidecar(positions, extra));

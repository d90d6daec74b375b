// Builders of catalog fields, nodes, graphs and sidecars shared by the tests.

import type { CatalogField } from "../model/catalog";
import type { EditorSidecar, WorkflowGraph, WorkflowNode } from "../model/documents";
import { createGraph, createSidecar } from "../model/graph";

export const field = (name: string, type: CatalogField["type"], extra: Partial<CatalogField> = {}): CatalogField => ({ name, type, ...extra });

export const node = (id: string, kind: string, args: WorkflowNode["arguments"] = {}, extra: Partial<WorkflowNode> = {}): WorkflowNode => ({
  id,
  kind,
  arguments: args,
  ...extra,
});

export const ref = (text: string) => ({ $ref: text });

export function graphOf(nodes: WorkflowNode[], changes: Partial<WorkflowGraph> = {}): WorkflowGraph {
  return { ...createGraph(), nodes, ...changes };
}

export function sidecarOf(positions: EditorSidecar["nodes"], changes: Partial<EditorSidecar> = {}): EditorSidecar {
  return { ...createSidecar(), nodes: positions, ...changes };
}

/** The value frozen all the way down: an operation that changed its argument in place would throw. */
export function frozen<T>(value: T): T {
  if (typeof value === "object" && value !== null) {
    for (const member of Object.values(value)) frozen(member);
    Object.freeze(value);
  }
  return value;
}

// A small catalog and graph shared by the inspectors' tests.

import type { CatalogEntry, CatalogField } from "../model/catalog";
import type { WorkflowGraph, WorkflowNode } from "../model/documents";
import { createGraph } from "../model/graph";

export const field = (name: string, type: CatalogField["type"], extra: Partial<CatalogField> = {}): CatalogField => ({ name, type, ...extra });

export const catalog: CatalogEntry[] = [
  {
    kind: "text.value",
    title: "Text",
    category: "text",
    inputs: [field("value", "string", { required: true, multiline: true })],
    outputs: [field("text", "string")],
  },
  { kind: "integer.value", title: "Integer", category: "values", inputs: [field("value", "integer")], outputs: [field("value", "integer")] },
  {
    kind: "image.resize",
    title: "Resize image",
    description: "Scales an image.",
    category: "image",
    inputs: [
      field("image", "asset", { required: true }),
      field("width", "number"),
      field("prompt_text", "string", { default: "" }),
      field("api_key", "string", { secret: true }),
    ],
    outputs: [field("image", "asset"), field("width", "number")],
  },
  {
    kind: "image.generate",
    title: "Generate image",
    category: "image",
    presentation: { style: "material", primary_argument: "prompt" },
    inputs: [field("prompt", "string", { required: true }), field("seed", "integer")],
    outputs: [field("image", "asset")],
  },
];

export const node = (id: string, kind: string, args: WorkflowNode["arguments"] = {}, extra: Partial<WorkflowNode> = {}): WorkflowNode => ({
  id,
  kind,
  arguments: args,
  ...extra,
});

export function graphOf(nodes: WorkflowNode[], changes: Partial<WorkflowGraph> = {}): WorkflowGraph {
  return { ...createGraph(), nodes, ...changes };
}

export const entry = (kind: string) => catalog.find((candidate) => candidate.kind === kind)!;

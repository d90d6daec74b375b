// A small catalog and graph shared by the inspectors' tests.

import type { CatalogEntry } from "../model/catalog";
import { field } from "./graphs";

export { field, graphOf, node } from "./graphs";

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

export const entry = (kind: string) => catalog.find((candidate) => candidate.kind === kind)!;

// A small catalog and graph builders shared by the canvas tests.

import type { CatalogEntry } from "../model/catalog";
import type { CardSources } from "../features/canvas/card-nodes";
import { field } from "./graphs";

export { field, graphOf, node } from "./graphs";

export const CATALOG: CatalogEntry[] = [
  { kind: "text.value", title: "Text", category: "text", inputs: [field("value", "string", { required: true })], outputs: [field("text", "string")] },
  { kind: "integer.value", title: "Integer", category: "values", inputs: [field("value", "integer", { default: 0 })], outputs: [field("value", "integer")] },
  { kind: "number.value", title: "Number", category: "values", inputs: [field("value", "number", { default: 0 })], outputs: [field("value", "number")] },
  {
    kind: "image.generate",
    title: "Generate image",
    category: "image",
    inputs: [
      field("prompt", "string", { required: true }),
      field("steps", "integer", { default: 20 }),
      field("scale", "number", { optional: true }),
      field("count", "integer", { required: true }),
      field("style", "string", { default: "plain" }),
    ],
    outputs: [field("image", "asset")],
    requirements: { network_access: true },
  },
  {
    kind: "image.portrait",
    title: "Portrait",
    category: "image",
    inputs: [field("prompt", "string", { required: true }), field("model", "string", { optional: true })],
    outputs: [field("image", "asset")],
  },
  {
    kind: "text.summarize",
    title: "Summarize",
    category: "text",
    inputs: [field("text", "string", { required: true }), field("model", "enum", { optional: true, values: ["x"] })],
    outputs: [field("summary", "string")],
  },
  {
    kind: "collage",
    title: "Collage",
    category: "image",
    inputs: [
      field("images", "asset_array", { required: true }),
      field("frames", "json", { optional: true, value_schema: { type: "array", items: { type: "string" } } }),
      field("options", "json", {
        default: {},
        value_schema: { type: "object", properties: { a: { type: "string" }, b: { type: "number" } }, additional_properties: { type: "string" } },
      }),
      field("strict", "json", { optional: true, value_schema: { type: "object", properties: { a: { type: "string" } } } }),
    ],
    outputs: [field("images", "asset_collection"), field("caption", "string")],
  },
];

export const entry = (kind: string) => CATALOG.find((candidate) => candidate.kind === kind)!;

/** The card sources beside the document: no models, no canvas run, every disclosure closed. */
export const NOTHING_ALONGSIDE: Pick<CardSources, "models" | "execution" | "previews" | "pins" | "openEdits"> = {
  models: { installed: [], canInstall: false, canRace: false },
  execution: new Map(),
  previews: new Map(),
  pins: new Map(),
  openEdits: new Set(),
};

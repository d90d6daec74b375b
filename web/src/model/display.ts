// Display rules: the short texts and keys the cards, inspector, library, App view and frame show
// for names, field types, catalog categories, references and values.

import type { CatalogEntry, CatalogField } from "./catalog";
import type { WorkflowNode } from "./documents";
import { isGraphReference, isSecretReference } from "./graph";
import type { FieldType, JsonValue } from "./json";
import type { OstrelMode } from "./modes";

const hasOwn = (object: object, key: string) => Object.prototype.hasOwnProperty.call(object, key);

// ---------------------------------------------------------------------------------------------
// Names and types

const ACRONYMS: ReadonlySet<string> = new Set(["id", "url", "uri", "cfg", "fps", "vae", "llm", "gpu", "cpu", "api", "ssh"]);

function capitalised(word: string): string {
  const first = String.fromCodePoint(word.codePointAt(0)!);
  return first.toUpperCase() + word.slice(first.length);
}

/** max_tokens reads "Max tokens", vae_model_id "VAE model ID", imageUrl "Image URL". */
export function friendlyLabel(name: string): string {
  const words = name
    .replace(/([\p{Ll}\p{Nd}])(\p{Lu})/gu, "$1 $2")
    .split(/[_\-\s]+/)
    .filter((word) => word !== "");
  if (words.length === 0) return name;
  return words
    .map((word, index) => {
      const lower = word.toLowerCase();
      if (ACRONYMS.has(lower)) return lower.toUpperCase();
      return index === 0 ? capitalised(lower) : lower;
    })
    .join(" ");
}

const FRIENDLY_TYPES: ReadonlyMap<string, string> = new Map([
  ["string", "text"],
  ["integer", "whole number"],
  ["number", "number"],
  ["boolean", "on or off"],
  ["enum", "choice"],
  ["json", "structured data"],
  ["asset", "media file"],
  ["asset_directory", "media folder"],
  ["asset_array", "media list"],
  ["asset_collection", "media collection"],
]);

export function friendlyType(type: string): string {
  return FRIENDLY_TYPES.get(type) ?? type;
}

export type CategoryKey = "values" | "text" | "image" | "video" | "audio" | "model" | "dataset" | "other";

const CATEGORY_TITLES: ReadonlyMap<CategoryKey, string> = new Map<CategoryKey, string>([
  ["values", "Values"],
  ["text", "Text"],
  ["image", "Image"],
  ["video", "Video"],
  ["audio", "Audio"],
  ["model", "Models"],
  ["dataset", "Datasets"],
  ["other", "Other"],
]);

/** The key also names the colour variable `--cat-<key>`. */
export function categoryKey(category: string | undefined): CategoryKey {
  return category !== undefined && CATEGORY_TITLES.has(category as CategoryKey) ? (category as CategoryKey) : "other";
}

/** Takes a key or a catalog's own category text. */
export function categoryTitle(category: string | undefined): string {
  return CATEGORY_TITLES.get(categoryKey(category))!;
}

export type PortTypeKey = "asset" | "text" | "number" | "bool" | "data";

/** The key also names the colour variable `--port-<key>`. */
export function portTypeKey(type: FieldType): PortTypeKey {
  switch (type) {
    case "asset":
    case "asset_directory":
    case "asset_array":
    case "asset_collection":
      return "asset";
    case "string":
    case "enum":
      return "text";
    case "integer":
    case "number":
      return "number";
    case "boolean":
      return "bool";
    case "json":
      return "data";
  }
}

// ---------------------------------------------------------------------------------------------
// Fields

type EssentialField = Pick<CatalogField, "required" | "optional" | "default" | "secret">;

export function isEssentialField(field: EssentialField): boolean {
  if (field.required === true) return true;
  if (field.required === false || field.optional === true) return false;
  return field.default === undefined && field.secret !== true;
}

/** Pro shows every field up front; Easy tucks the non-essential ones away. */
export function splitFieldsForMode<T extends EssentialField>(fields: readonly T[], mode: OstrelMode): { primary: T[]; advanced: T[] } {
  if (mode === "pro") return { primary: [...fields], advanced: [] };
  const primary: T[] = [];
  const advanced: T[] = [];
  for (const field of fields) (isEssentialField(field) ? primary : advanced).push(field);
  return { primary, advanced };
}

export function isSliderField(field: Pick<CatalogField, "type" | "minimum" | "maximum">): boolean {
  return (
    (field.type === "integer" || field.type === "number") &&
    field.minimum !== undefined &&
    field.maximum !== undefined &&
    field.maximum > field.minimum
  );
}

export function isLongTextField(field: Pick<CatalogField, "type" | "name" | "multiline">): boolean {
  return field.type === "string" && (field.multiline === true || field.name === "prompt" || field.name.endsWith("_prompt"));
}

// ---------------------------------------------------------------------------------------------
// References and values

const NODE_OUTPUT = /^nodes\.([^.]+)\.outputs\.(.+)$/s;
const GRAPH_INPUT = /^inputs\.(.+)$/s;

export function describeReference(reference: string): string {
  const output = NODE_OUTPUT.exec(reference);
  if (output) return `${output[1]} · ${output[2]}`;
  const input = GRAPH_INPUT.exec(reference);
  if (input) return `input · ${input[1]}`;
  return reference;
}

const NO_VALUE = "—";
const DEFAULT_SUMMARY_LIMIT = 26;

// Counted in characters, not UTF-16 units, so an emoji is never cut in half.
function truncated(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const characters = Array.from(text);
  if (characters.length <= limit) return text;
  return characters.slice(0, Math.max(0, limit - 1)).join("") + "…";
}

export function summarizeValue(value: JsonValue | undefined, limit = DEFAULT_SUMMARY_LIMIT): string {
  if (value === undefined) return NO_VALUE;
  if (isGraphReference(value)) return `→ ${describeReference(value.$ref)}`;
  if (isSecretReference(value)) {
    const name = textValue(value.$secret);
    return `secret · ${name === "" ? "unset" : name}`;
  }
  if (value === null) return "null";
  if (typeof value === "boolean") return value ? "on" : "off";
  if (typeof value === "number") return String(value);
  if (typeof value === "string") {
    const text = value.replace(/\s+/g, " ").trim();
    return text === "" ? NO_VALUE : truncated(text, limit);
  }
  if (Array.isArray(value)) return value.length === 1 ? "1 item" : `${value.length} items`;
  return "{…}";
}

export function textValue(value: unknown, fallback = ""): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return fallback;
}

export interface ArgumentSummary {
  name: string;
  label: string;
  text: string;
  kind: "constant" | "reference" | "secret";
}

/** The few constant arguments a node card shows under its title, essential fields first. */
export function argumentSummaries(node: WorkflowNode, entry: CatalogEntry | undefined, maximum = 3): ArgumentSummary[] {
  if (!entry) return [];
  const fields = [...entry.inputs.filter(isEssentialField), ...entry.inputs.filter((field) => !isEssentialField(field))];
  const summaries: ArgumentSummary[] = [];
  for (const field of fields) {
    if (summaries.length >= maximum) break;
    if (!hasOwn(node.arguments, field.name)) continue;
    const value = node.arguments[field.name]!;
    const secret = isSecretReference(value);
    // References and structured values are shown by edges and editors, not as a summary line.
    if (typeof value === "object" && value !== null && !secret) continue;
    summaries.push({
      name: field.name,
      label: friendlyLabel(field.name),
      text: summarizeValue(value),
      kind: secret ? "secret" : "constant",
    });
  }
  return summaries;
}

// The App view's rules: the form a graph's inputs make, the results its outputs give, and the
// sweeps of one input over several values that run side by side.

import type { EditorAppConfig, EditorAppField, EditorSidecar, GraphInputDefinition, InputValues, WorkflowGraph } from "./documents";
import { friendlyLabel } from "./display";
import { setMember, type JsonValue } from "./json";
import type { NodeRunPreview, NodeRunPreviewItem } from "./runs/node-preview";

const DEFAULT_APP_TITLE = "Your app";
const UNTITLED_GRAPH = "Untitled workflow";

export const MIN_VARIATIONS = 2;
export const MAX_VARIATIONS = 24;
export const DEFAULT_VARIATION_COUNT = 6;
/** A model race compares at most this many models. */
export const MAX_RACE_MODELS = 6;

const hasOwn = (object: object, key: string) => Object.prototype.hasOwnProperty.call(object, key);

export function appTitle(graph: WorkflowGraph, sidecar: EditorSidecar): string {
  const title = sidecar.app?.title?.trim() ?? "";
  if (title !== "") return title;
  if (graph.name !== "" && graph.name !== UNTITLED_GRAPH) return graph.name;
  return DEFAULT_APP_TITLE;
}

export function appTagline(sidecar: EditorSidecar): string {
  return sidecar.app?.tagline?.trim() ?? "";
}

export interface AppField {
  name: string;
  definition: GraphInputDefinition;
  label: string;
  locked: boolean;
}

const fieldSetting = (sidecar: EditorSidecar, name: string): EditorAppField | undefined => {
  const fields = sidecar.app?.fields;
  return fields && hasOwn(fields, name) ? fields[name] : undefined;
};

/** The form: visible inputs, ordered by their explicit order where set, else by graph position. */
export function appFields(graph: WorkflowGraph, sidecar: EditorSidecar): AppField[] {
  const shown = Object.keys(graph.inputs)
    .map((name, position) => ({ name, position, setting: fieldSetting(sidecar, name) }))
    .filter((field) => field.setting?.hidden !== true);
  // A field without an order ranks by its position, so explicit orders interleave with the rest;
  // the sort is stable, so ties keep graph order.
  const rank = (field: (typeof shown)[number]) => field.setting?.order ?? field.position;
  shown.sort((a, b) => rank(a) - rank(b));
  return shown.map(({ name, setting }) => {
    const label = setting?.label?.trim() ?? "";
    return { name, definition: graph.inputs[name]!, label: label !== "" ? label : friendlyLabel(name), locked: setting?.locked === true };
  });
}

/** The sidecar with the input's field setting merged with `changes`. */
export function withAppFieldSetting(sidecar: EditorSidecar, name: string, changes: EditorAppField): EditorSidecar {
  const app: EditorAppConfig = sidecar.app ?? {};
  const fields = { ...(app.fields ?? {}) };
  setMember(fields, name, { ...fieldSetting(sidecar, name), ...changes });
  return { ...sidecar, app: { ...app, fields } };
}

/** The sidecar with the app's title or tagline set as typed. */
export function withAppText(sidecar: EditorSidecar, member: "title" | "tagline", text: string): EditorSidecar {
  return { ...sidecar, app: { ...(sidecar.app ?? {}), [member]: text } };
}

/**
 * Moves a form field one place earlier (-1) or later (+1), writing every form field's new index
 * as its order. Null when the field is not in the form or would leave it.
 */
export function moveAppField(graph: WorkflowGraph, sidecar: EditorSidecar, name: string, direction: -1 | 1): EditorSidecar | null {
  const order = appFields(graph, sidecar).map((field) => field.name);
  const from = order.indexOf(name);
  const to = from + direction;
  if (from < 0 || to < 0 || to >= order.length) return null;
  order.splice(from, 1);
  order.splice(to, 0, name);
  return order.reduce((next, field, index) => withAppFieldSetting(next, field, { order: index }), sidecar);
}

export interface ResolvedOutput {
  name: string;
  nodeId: string;
  outputName: string;
}

export interface OutputResult extends ResolvedOutput {
  item?: NodeRunPreviewItem;
}

const NODE_OUTPUT = /^nodes\.([a-z][a-z0-9-]*)\.outputs\.(.+)$/;

export function resolveOutputs(graph: WorkflowGraph): ResolvedOutput[] {
  const resolved: ResolvedOutput[] = [];
  for (const [name, reference] of Object.entries(graph.outputs)) {
    const match = NODE_OUTPUT.exec(reference.$ref);
    if (match) resolved.push({ name, nodeId: match[1]!, outputName: match[2]! });
  }
  return resolved;
}

/** Each resolved output with what the run's previews hold for it (none without previews). */
export function outputResults(graph: WorkflowGraph, previews: ReadonlyMap<string, NodeRunPreview> | null): OutputResult[] {
  return resolveOutputs(graph).map((output) => {
    const preview = previews?.get(output.nodeId);
    const item = preview?.items.find((entry) => entry.outputName === output.outputName) ?? preview?.items[0];
    return item ? { ...output, item } : { ...output };
  });
}

export type VariationKind = "seed" | "number" | "choice";

export interface VariationCandidate {
  name: string;
  label: string;
  kind: VariationKind;
}

export interface Variation {
  label: string;
  value: JsonValue;
}

const SEED_NAME = /(^|[_-])seed($|[_-])/i;

function candidateKind(name: string, definition: GraphInputDefinition): VariationKind | undefined {
  if (definition.type === "integer" && SEED_NAME.test(name)) return "seed";
  if (definition.type === "enum" && (definition.values?.length ?? 0) > 1) return "choice";
  if (definition.type === "integer" || definition.type === "number") return "number";
  return undefined;
}

export function variationCandidates(graph: WorkflowGraph): VariationCandidate[] {
  const candidates: VariationCandidate[] = [];
  for (const [name, definition] of Object.entries(graph.inputs)) {
    const kind = candidateKind(name, definition);
    if (kind) candidates.push({ name, label: friendlyLabel(name), kind });
  }
  return candidates;
}

export function defaultVariationField(graph: WorkflowGraph): VariationCandidate | undefined {
  const candidates = variationCandidates(graph);
  return candidates.find((candidate) => candidate.kind === "seed") ?? candidates[0];
}

/** The count a typed entry stands for: 2 to 24, an empty, zero or unreadable entry giving 2. */
export function variationCount(count: number): number {
  if (!Number.isFinite(count)) return count > 0 ? MAX_VARIATIONS : MIN_VARIATIONS;
  return Math.min(MAX_VARIATIONS, Math.max(MIN_VARIATIONS, Math.floor(count)));
}

export type RandomSource = () => number;

/** Distinct seeds, first drawn first; fewer only when the source keeps repeating itself. */
export function seedSweep(count: number, random: RandomSource = Math.random): number[] {
  const seeds = new Set<number>();
  for (let draws = 0; seeds.size < count && draws < 20 * count; draws += 1) seeds.add(Math.floor(random() * 1_000_000_000));
  return [...seeds];
}

export function variationValues(
  graph: WorkflowGraph,
  baseInputs: InputValues,
  candidate: VariationCandidate,
  count: number,
  random: RandomSource = Math.random,
): Variation[] {
  const n = variationCount(count);
  const definition = hasOwn(graph.inputs, candidate.name) ? graph.inputs[candidate.name] : undefined;
  if (!definition) return [];
  if (candidate.kind === "choice") return (definition.values ?? []).slice(0, n).map((value) => ({ label: value, value }));
  if (candidate.kind === "seed") return seedSweep(n, random).map((seed) => ({ label: `seed ${seed}`, value: seed }));
  const min = definition.minimum ?? 0;
  const base = hasOwn(baseInputs, candidate.name) ? baseInputs[candidate.name] : undefined;
  const max = definition.maximum ?? (typeof base === "number" ? base * 2 : min + n);
  const integer = definition.type === "integer";
  return Array.from({ length: n }, (_, index) => {
    const raw = min + ((max - min) * index) / (n - 1);
    const value = integer ? Math.round(raw) : Math.round(raw * 100) / 100;
    return { label: String(value), value };
  });
}

/** One input set per variation: the base inputs with the swept input set to its value. */
export function buildVariationInputs(baseInputs: InputValues, inputName: string, variations: readonly Variation[]): InputValues[] {
  return variations.map((variation) => {
    const inputs: InputValues = { ...baseInputs };
    setMember(inputs, inputName, variation.value);
    return inputs;
  });
}

export interface RunRequest {
  graph: WorkflowGraph;
  inputs: InputValues;
  executor: string;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

// A value the request's JSON cannot carry as it is: JSON would write a non-finite number as null
// and drop an undefined member, so the run would start with other values than the ones shown.
function unsendable(value: unknown, path: string): string | null {
  if (typeof value === "number") return Number.isFinite(value) ? null : `${path} is not a finite number`;
  if (value === undefined || typeof value === "function" || typeof value === "bigint" || typeof value === "symbol") return `${path} has no JSON value`;
  if (Array.isArray(value)) {
    for (const [index, item] of value.entries()) {
      const problem = unsendable(item, `${path}[${index}]`);
      if (problem) return problem;
    }
  } else if (isObject(value)) {
    for (const [key, item] of Object.entries(value)) {
      const problem = unsendable(item, `${path}.${key}`);
      if (problem) return problem;
    }
  }
  return null;
}

/**
 * Why the backend would refuse one of these run requests, checked before any of them starts so
 * that a sweep starts all of its runs or none; null when every request would be accepted.
 */
export function runRequestsProblem(requests: readonly RunRequest[], labels: readonly string[]): string | null {
  if (requests.length === 0) return "There is nothing to run.";
  for (const [index, request] of requests.entries()) {
    const name = labels[index] ?? `#${index + 1}`;
    if (typeof request.executor !== "string" || request.executor === "") return `${name}: executor must be a non-empty string`;
    if (!isObject(request.graph)) return `${name}: graph must be an object`;
    if (!isObject(request.inputs)) return `${name}: inputs must be an object`;
    const problem = unsendable(request.inputs, "inputs") ?? unsendable(request.graph, "graph");
    if (problem) return `${name}: ${problem}`;
  }
  return null;
}

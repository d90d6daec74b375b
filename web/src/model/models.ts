// Which models are installed where, read from the runtime's executor list, its local model list
// and executor probes.

import type { CatalogEntry } from "./catalog";
import type { WorkflowGraph } from "./documents";
import { setMember, type JsonValue } from "./json";

/** The argument that holds a node's model id. */
export const MODEL_FIELD = "model";

const MODEL_LIST_MEMBERS = new Set(["installed_model_ids", "installedmodelids", "installed_models", "models"]);

function isObject(value: JsonValue | undefined): value is { [key: string]: JsonValue } {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function pushUnique(list: string[], seen: Set<string>, id: string): void {
  if (seen.has(id)) return;
  seen.add(id);
  list.push(id);
}

/** Every model id listed under a model-list member anywhere in the value, first found first. */
export function parseInstalledModels(value: JsonValue | undefined): string[] {
  const ids: string[] = [];
  const seen = new Set<string>();
  const walk = (node: JsonValue | undefined): void => {
    if (Array.isArray(node)) {
      for (const element of node) walk(element);
    } else if (isObject(node)) {
      for (const [name, member] of Object.entries(node)) {
        if (MODEL_LIST_MEMBERS.has(name.toLowerCase()) && Array.isArray(member)) {
          for (const element of member) {
            if (typeof element === "string") pushUnique(ids, seen, element);
            else if (isObject(element) && typeof element.id === "string") pushUnique(ids, seen, element.id);
          }
        }
        walk(member);
      }
    }
  };
  walk(value);
  return ids;
}

/** The installed, runnable rows of the local model list's inventory; none for any other shape. */
export function parseLocalModelInventory(result: JsonValue | undefined): string[] | undefined {
  if (!isObject(result) || !isObject(result.inventory) || !Array.isArray(result.inventory.rows)) return undefined;
  const ids: string[] = [];
  const seen = new Set<string>();
  for (const row of result.inventory.rows) {
    if (isObject(row) && typeof row.id === "string" && row.status === "installed" && row.runtimeAvailable !== false) {
      pushUnique(ids, seen, row.id);
    }
  }
  return ids;
}

const IDENTIFIER_MEMBERS = ["reference", "id", "name", "target", "executor"];

/** Target identifier → its installed model ids, from the executor list's result. */
export function parseInstalledModelsByExecutor(result: JsonValue | undefined): Record<string, string[]> {
  const byExecutor = new Map<string, { ids: string[]; seen: Set<string> }>();
  const walk = (node: JsonValue | undefined): void => {
    if (Array.isArray(node)) {
      for (const element of node) walk(element);
      return;
    }
    if (!isObject(node)) return;
    const identifier = IDENTIFIER_MEMBERS.map((key) => node[key]).find((value) => typeof value === "string") as string | undefined;
    if (identifier !== undefined) {
      const ids = parseInstalledModels(node);
      if (ids.length > 0) {
        let entry = byExecutor.get(identifier);
        if (!entry) byExecutor.set(identifier, (entry = { ids: [], seen: new Set() }));
        for (const id of ids) pushUnique(entry.ids, entry.seen, id);
      }
    }
    for (const member of Object.values(node)) walk(member);
  };
  walk(result);
  const out: Record<string, string[]> = {};
  for (const [key, entry] of byExecutor) Object.defineProperty(out, key, { value: entry.ids, enumerable: true, writable: true, configurable: true });
  return out;
}

export interface InstalledModelSets {
  availableModels: string[];
  installedByExecutor: Record<string, string[]>;
}

/** Both model states from the executor list's result and the local model list's result (if any). */
export function installedModelSets(executorResult: JsonValue | undefined, modelResult: JsonValue | undefined | null): InstalledModelSets {
  const reported = parseInstalledModels(executorResult);
  const local = modelResult === null || modelResult === undefined ? [] : (parseLocalModelInventory(modelResult) ?? []);
  const availableModels: string[] = [];
  const seen = new Set<string>();
  for (const id of [...reported, ...local]) pushUnique(availableModels, seen, id);
  const installedByExecutor = parseInstalledModelsByExecutor(executorResult);
  installedByExecutor.local = local;
  return { availableModels, installedByExecutor };
}

export interface ModelReference {
  nodeId: string;
  model: string;
}

/** The nodes whose model argument names a model; references and other values are not models. */
export function referencedModels(graph: WorkflowGraph): ModelReference[] {
  const references: ModelReference[] = [];
  for (const node of graph.nodes) {
    const model = node.arguments[MODEL_FIELD];
    if (typeof model === "string" && model !== "") references.push({ nodeId: node.id, model });
  }
  return references;
}

/** The models the graph names that the installed list lacks, each once, first seen first. */
export function missingModels(graph: WorkflowGraph, installed: readonly string[]): string[] {
  const have = new Set(installed);
  const missing: string[] = [];
  const seen = new Set<string>();
  for (const { model } of referencedModels(graph)) if (!have.has(model)) pushUnique(missing, seen, model);
  return missing;
}

/** The argument a catalog entry takes its model in, when it has one a model id can fill. */
export function modelFieldFor(entry: Pick<CatalogEntry, "inputs">): typeof MODEL_FIELD | undefined {
  return entry.inputs.some((field) => field.name === MODEL_FIELD && (field.type === "string" || field.type === "enum")) ? MODEL_FIELD : undefined;
}

const CATEGORY_PREFIXES: Readonly<Record<string, string>> = { video: "video-", image: "image-" };

/**
 * The models a node is offered: its current model first (installed or not), then the installed
 * ones of its category's prefix (all of them for other categories).
 */
export function candidateModels(entry: Pick<CatalogEntry, "category">, current: JsonValue | undefined, installed: readonly string[]): string[] {
  const prefix = entry.category !== undefined && Object.prototype.hasOwnProperty.call(CATEGORY_PREFIXES, entry.category) ? CATEGORY_PREFIXES[entry.category] : undefined;
  const candidates: string[] = [];
  const seen = new Set<string>();
  if (typeof current === "string" && current !== "") pushUnique(candidates, seen, current);
  for (const id of installed) if (prefix === undefined || id.startsWith(prefix)) pushUnique(candidates, seen, id);
  return candidates;
}

/** The targets whose installed list holds the model, in the map's order. */
export function executorsWithModel(installedByExecutor: Readonly<Record<string, readonly string[]>>, model: string): string[] {
  return Object.keys(installedByExecutor).filter((target) => installedByExecutor[target]!.includes(model));
}

export interface ModelRoute {
  model: string;
  target: string;
}

export interface MissingModelsOnTarget {
  missing: string[];
  route: ModelRoute | null;
}

/**
 * What the selected target lacks of the graph's models (nothing while no inventory is known at
 * all), and the first other listed target that has one of them.
 */
export function missingModelsOnTarget(
  graph: WorkflowGraph,
  availableModels: readonly string[],
  installedByExecutor: Readonly<Record<string, readonly string[]>>,
  targets: readonly string[],
  selected: string,
): MissingModelsOnTarget {
  if (availableModels.length === 0) return { missing: [], route: null };
  const onTarget = Object.prototype.hasOwnProperty.call(installedByExecutor, selected) ? installedByExecutor[selected]! : [];
  const missing = missingModels(graph, onTarget);
  const listed = new Set(targets);
  for (const model of missing) {
    const target = executorsWithModel(installedByExecutor, model).find((id) => id !== selected && listed.has(id));
    if (target !== undefined) return { missing, route: { model, target } };
  }
  return { missing, route: null };
}

/** One copy of the graph per model, with that node's model argument set to it. */
export function buildModelVariants(graph: WorkflowGraph, nodeId: string, models: readonly string[]): { model: string; graph: WorkflowGraph }[] {
  return models.map((model) => {
    const copy = structuredClone(graph);
    const node = copy.nodes.find((candidate) => candidate.id === nodeId);
    if (node) setMember(node.arguments, MODEL_FIELD, model);
    return { model, graph: copy };
  });
}

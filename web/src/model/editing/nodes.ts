// Editing operations on a graph and its sidecar beyond connections: promotion and inlining of
// constant values, renames and deletions, graph inputs and outputs, layout, groups, notes and
// saved selections. Every function is pure and throws one Error whose message the workspace
// shows. Results share every unchanged part with their arguments and copy only the path to a
// change: the undo history holds a hundred documents of a thousand nodes, and deep copies would
// multiply its heap by as much.

import type { CatalogEntry, CatalogField } from "../catalog";
import type {
  EditorGroupState,
  EditorNodeState,
  EditorNoteState,
  EditorPromotionState,
  EditorSidecar,
  GraphInputDefinition,
  GraphReference,
  InputValues,
  WorkflowGraph,
  WorkflowNode,
} from "../documents";
import {
  EDITOR_COLUMN_SPACING,
  EDITOR_ROW_SPACING,
  NODE_REFERENCE,
  catalogEntryFor,
  clone,
  isGraphReference,
  isSecretReference,
  nodeDependencies,
  nodeOutputReference,
  referencesIn,
  uniqueId,
} from "../graph";
import { isPlainRecord, memberOf, setMember, type JsonValue } from "../json";

type Position = { x: number; y: number };

/** Node ids, input names and output names that users type. */
export const USER_ID_PATTERN = /^[a-z][a-z0-9-]{0,63}$/;

/** The nodes that hold one literal value: the output they publish and the argument holding it. */
export const VALUE_NODE_KINDS: Readonly<Record<string, { output: string; argument: string }>> = {
  "text.value": { output: "text", argument: "value" },
  "integer.value": { output: "value", argument: "value" },
  "number.value": { output: "value", argument: "value" },
  "boolean.value": { output: "value", argument: "value" },
  "json.value": { output: "value", argument: "value" },
  "seed.value": { output: "seed", argument: "seed" },
  "choice.value": { output: "value", argument: "selected" },
};

const ASSET_FIELD_TYPES: ReadonlySet<string> = new Set(["asset", "asset_directory", "asset_array", "asset_collection"]);

const PROMOTION_OFFSET = 340;
const PROMOTION_EDGE = 360;
const UNPLACED_CONSUMER: Position = { x: 360, y: 120 };
const OUTPUT_CARD_OFFSET = 380;
const UNPLACED_SOURCE: Position = { x: 80, y: 80 };
const LAYOUT_INPUT_X = 40;
const LAYOUT_INPUT_SPACING = 160;
const LAYOUT_TOP = 80;
const LAYOUT_ORIGIN_WITH_INPUTS = 328;
const LAYOUT_ORIGIN = 80;
const LAYOUT_OUTPUT_SPACING = 112;
const GROUP_MARGIN_X = 28;
const GROUP_MARGIN_Y = 54;
const GROUP_MIN_WIDTH = 384;
const GROUP_MIN_HEIGHT = 574;
const GROUP_COLOR = "#5F8F7B";
const NOTE_WIDTH = 220;
const NOTE_HEIGHT = 120;
const NOTE_COLOR = "#D4A54E";
const NOTE_TEXT = "Add context for this workflow.";
const NOTE_SPACING = 240;
const NOTE_ORIGIN = 96;

// ---------------------------------------------------------------------------------------------
// Copy-on-change helpers: each returns its argument itself when nothing changed.
//
// Records are copied with spreads and built with Object.fromEntries, never shrunk with `delete`
// nor grown by assigning new keys one by one: V8 turns a record of a thousand positions treated
// those ways into a dictionary several times the size, and every later copy of it (one per
// dragged card) stays one, where a compact record's copies all share one layout.

function hasMember(record: object | undefined, key: string): boolean {
  return record !== undefined && Object.prototype.hasOwnProperty.call(record, key);
}

// A computed key defines an own member even when it is "__proto__".
function withMember<T>(record: Record<string, T>, key: string, value: T): Record<string, T> {
  return { ...record, [key]: value };
}

/** Members in `updates` replace the record's where they stand; the others are appended in order. */
export function withMembers<T>(record: Record<string, T>, updates: ReadonlyMap<string, T>): Record<string, T> {
  if (updates.size === 0) return record;
  const entries: [string, T][] = Object.keys(record).map((key) => [
    key,
    updates.has(key) ? updates.get(key)! : record[key]!,
  ]);
  for (const [key, value] of updates) if (!hasMember(record, key)) entries.push([key, value]);
  return Object.fromEntries(entries);
}

function copyWithout<T>(record: Record<string, T>, skip: (key: string, value: T) => boolean): Record<string, T> {
  return Object.fromEntries(Object.entries(record).filter(([key, value]) => !skip(key, value)));
}

function withoutMember<T>(record: Record<string, T>, key: string): Record<string, T>;
function withoutMember<T>(record: Record<string, T> | undefined, key: string): Record<string, T> | undefined;
function withoutMember<T>(record: Record<string, T> | undefined, key: string): Record<string, T> | undefined {
  if (!record || !hasMember(record, key)) return record;
  return copyWithout(record, (member) => member === key);
}

/** The member under `from` goes to `to` and becomes the last member. */
function movedMember<T>(record: Record<string, T>, from: string, to: string): Record<string, T> {
  return { ...copyWithout(record, (key) => key === from || key === to), [to]: record[from]! };
}

/** The member under `from` is renamed `to` where it stands. */
function renamedInPlace<T>(record: Record<string, T>, from: string, to: string): Record<string, T> {
  if (from === to || !hasMember(record, from)) return record;
  return Object.fromEntries(
    Object.entries(record).flatMap(([key, value]) => (key === to ? [] : [[key === from ? to : key, value] as const])),
  );
}

function mapRecord<T>(record: Record<string, T>, change: (value: T, key: string) => T): Record<string, T>;
function mapRecord<T>(
  record: Record<string, T> | undefined,
  change: (value: T, key: string) => T,
): Record<string, T> | undefined;
function mapRecord<T>(
  record: Record<string, T> | undefined,
  change: (value: T, key: string) => T,
): Record<string, T> | undefined {
  if (!record) return record;
  let copy: Record<string, T> | undefined;
  for (const key of Object.keys(record)) {
    const value = record[key]!;
    const next = change(value, key);
    if (next !== value) setMember((copy ??= { ...record }), key, next);
  }
  return copy ?? record;
}

function filterRecord<T>(record: Record<string, T>, keep: (value: T, key: string) => boolean): Record<string, T>;
function filterRecord<T>(
  record: Record<string, T> | undefined,
  keep: (value: T, key: string) => boolean,
): Record<string, T> | undefined;
function filterRecord<T>(
  record: Record<string, T> | undefined,
  keep: (value: T, key: string) => boolean,
): Record<string, T> | undefined {
  if (!record || Object.keys(record).every((key) => keep(record[key]!, key))) return record;
  return copyWithout(record, (key, value) => !keep(value, key));
}

/** `target` with the given members replaced; `target` itself when each already holds its value. */
function withChanges<T extends object>(target: T, changes: Partial<T>): T {
  let copy: T | undefined;
  for (const key of Object.keys(changes) as (keyof T)[]) {
    const value = changes[key];
    if (value !== undefined && value !== target[key]) (copy ??= { ...target })[key] = value as T[keyof T];
  }
  return copy ?? target;
}

function mapNodes(graph: WorkflowGraph, change: (node: WorkflowNode) => WorkflowNode): WorkflowGraph {
  let nodes: WorkflowNode[] | undefined;
  graph.nodes.forEach((node, index) => {
    const next = change(node);
    if (next !== node) (nodes ??= [...graph.nodes])[index] = next;
  });
  return nodes ? { ...graph, nodes } : graph;
}

function replaceAll(list: readonly string[], from: string, to: string): string[] | undefined {
  return list.includes(from) ? list.map((entry) => (entry === from ? to : entry)) : undefined;
}

function positionOf(sidecar: EditorSidecar, nodeId: string): EditorNodeState | undefined {
  return memberOf(sidecar.nodes, nodeId) as EditorNodeState | undefined;
}

function moved<T extends EditorNodeState>(state: T | undefined, x: number, y: number): T | Position {
  return state ? { ...state, x, y } : { x, y };
}

// ---------------------------------------------------------------------------------------------
// Graph references

/**
 * Replaces the graph references inside a value by what `rewrite` gives for their text (undefined
 * keeps a reference), copying only the containers on the way to a replaced one.
 */
function mapReferences(value: JsonValue, rewrite: (reference: string) => JsonValue | undefined): JsonValue {
  if (Array.isArray(value)) {
    let copy: JsonValue[] | undefined;
    value.forEach((item, index) => {
      const next = mapReferences(item, rewrite);
      if (next !== item) (copy ??= [...value])[index] = next;
    });
    return copy ?? value;
  }
  if (!isPlainRecord(value)) return value;
  if (isGraphReference(value)) {
    const replacement = rewrite(value.$ref);
    return replacement === undefined ? value : replacement;
  }
  return mapRecord(value, (member) => mapReferences(member, rewrite));
}

// Arguments are a record of values, never a reference themselves, even with an argument "$ref".
function mapArgumentReferences(
  node: WorkflowNode,
  rewrite: (reference: string) => JsonValue | undefined,
): WorkflowNode {
  const argumentValues = mapRecord(node.arguments, (value) => mapReferences(value, rewrite));
  return argumentValues === node.arguments ? node : { ...node, arguments: argumentValues };
}

function refersTo(node: WorkflowNode, reference: string): boolean {
  return Object.values(node.arguments).some((value) => referencesIn(value).includes(reference));
}

// ---------------------------------------------------------------------------------------------
// Promotion and inlining

interface Material {
  kind: string;
  arguments: Record<string, JsonValue>;
}

function materialFor(argumentName: string, field: CatalogField, value: JsonValue): Material | undefined {
  if (argumentName === "seed" && Number.isInteger(value)) return { kind: "seed.value", arguments: { seed: value } };
  switch (field.type) {
    case "string":
      return typeof value === "string" ? { kind: "text.value", arguments: { value } } : undefined;
    case "enum":
      return typeof value === "string"
        ? { kind: "choice.value", arguments: { options: field.values ? [...field.values] : [value], selected: value } }
        : undefined;
    case "integer":
      return Number.isInteger(value) ? { kind: "integer.value", arguments: { value } } : undefined;
    case "number":
      return typeof value === "number" ? { kind: "number.value", arguments: { value } } : undefined;
    case "boolean":
      return typeof value === "boolean" ? { kind: "boolean.value", arguments: { value } } : undefined;
    case "json":
      return { kind: "json.value", arguments: { value } };
    default:
      return undefined;
  }
}

export function promoteNodeArgument(
  graph: WorkflowGraph,
  sidecar: EditorSidecar,
  catalog: readonly CatalogEntry[],
  nodeId: string,
  argumentName: string,
): { graph: WorkflowGraph; sidecar: EditorSidecar; materialNodeId: string } {
  const index = graph.nodes.findIndex((node) => node.id === nodeId);
  const consumer = graph.nodes[index];
  if (!consumer) throw new Error(`Unknown node: ${nodeId}`);
  const field = catalogEntryFor(consumer, catalog)?.inputs.find((input) => input.name === argumentName);
  const value = memberOf(consumer.arguments, argumentName) as JsonValue | undefined;
  if (!field || value === undefined || isGraphReference(value) || isSecretReference(value)) {
    throw new Error("Only constant, non-secret arguments can be promoted.");
  }
  if (ASSET_FIELD_TYPES.has(field.type)) throw new Error("Asset arguments remain direct media bindings.");
  const material = materialFor(argumentName, field, value);
  if (!material) throw new Error(`Argument '${argumentName}' cannot be promoted as a material value.`);

  const materialNodeId = uniqueId(
    `${nodeId}-${argumentName}`.replace(/_/g, "-"),
    graph.nodes.map((node) => node.id),
  );
  const output = VALUE_NODE_KINDS[material.kind]!.output;
  const promoted: WorkflowNode = {
    ...consumer,
    arguments: withMember(consumer.arguments, argumentName, nodeOutputReference(materialNodeId, output)),
  };
  const nodes = [...graph.nodes];
  nodes.splice(index, 1, { id: materialNodeId, kind: material.kind, arguments: material.arguments }, promoted);

  const at = positionOf(sidecar, nodeId) ?? UNPLACED_CONSUMER;
  const placed = new Map<string, EditorNodeState>();
  if (at.x < PROMOTION_EDGE) {
    placed.set(nodeId, { x: at.x + PROMOTION_OFFSET, y: at.y });
    placed.set(materialNodeId, { x: at.x, y: at.y });
  } else {
    placed.set(materialNodeId, { x: at.x - PROMOTION_OFFSET, y: at.y });
  }
  const promotion: EditorPromotionState = {
    consumer_id: nodeId,
    argument_name: argumentName,
    consumer_position: { x: at.x, y: at.y },
  };
  return {
    graph: { ...graph, nodes },
    sidecar: {
      ...sidecar,
      nodes: withMembers(sidecar.nodes, placed),
      promotions: withMember(sidecar.promotions ?? {}, materialNodeId, promotion),
    },
    materialNodeId,
  };
}

export function inlineMaterialNode(
  graph: WorkflowGraph,
  sidecar: EditorSidecar,
  materialNodeId: string,
  consumerNodeId?: string,
): { graph: WorkflowGraph; sidecar: EditorSidecar; deleted: boolean } {
  const material = graph.nodes.find((node) => node.id === materialNodeId);
  const valueNode =
    material && hasMember(VALUE_NODE_KINDS, material.kind) ? VALUE_NODE_KINDS[material.kind] : undefined;
  const value =
    material && valueNode ? (memberOf(material.arguments, valueNode.argument) as JsonValue | undefined) : undefined;
  if (!valueNode || value === undefined || isGraphReference(value)) {
    throw new Error("Only literal material nodes can be inlined.");
  }
  const reference = nodeOutputReference(materialNodeId, valueNode.output).$ref;
  const outputRefers = Object.values(graph.outputs).some((output) => output.$ref === reference);
  if (consumerNodeId === undefined && outputRefers) {
    throw new Error("Remove or reconnect the graph output before inlining this material everywhere.");
  }
  if (consumerNodeId !== undefined && !graph.nodes.some((node) => node.id === consumerNodeId)) {
    throw new Error(`Unknown consumer node: ${consumerNodeId}`);
  }

  const inline = (text: string) => (text === reference ? clone(value) : undefined);
  const inlined = mapNodes(graph, (node) =>
    consumerNodeId === undefined || node.id === consumerNodeId ? mapArgumentReferences(node, inline) : node,
  );
  const deleted = !outputRefers && !inlined.nodes.some((node) => refersTo(node, reference));
  if (!deleted) return { graph: inlined, sidecar, deleted };

  let positions = withoutMember(sidecar.nodes, materialNodeId);
  const promotion = memberOf(sidecar.promotions ?? {}, materialNodeId) as EditorPromotionState | undefined;
  const consumerState = promotion && positionOf(sidecar, promotion.consumer_id);
  if (promotion && consumerState) {
    const { x, y } = promotion.consumer_position;
    positions = withMember(positions, promotion.consumer_id, moved(consumerState, x, y));
  }
  return {
    graph: { ...inlined, nodes: inlined.nodes.filter((node) => node.id !== materialNodeId) },
    sidecar: withChanges(sidecar, { nodes: positions, promotions: withoutMember(sidecar.promotions, materialNodeId) }),
    deleted,
  };
}

// ---------------------------------------------------------------------------------------------
// Nodes

export function renameNode(
  graph: WorkflowGraph,
  sidecar: EditorSidecar,
  oldId: string,
  desiredId: string,
): { graph: WorkflowGraph; sidecar: EditorSidecar } {
  if (!USER_ID_PATTERN.test(desiredId)) throw new Error("Use a lowercase ID with letters, numbers, and hyphens.");
  if (desiredId !== oldId && graph.nodes.some((node) => node.id === desiredId)) {
    throw new Error("That node ID is already in use.");
  }
  if (!graph.nodes.some((node) => node.id === oldId)) throw new Error(`Unknown node: ${oldId}`);
  for (const [name, output] of Object.entries(graph.outputs)) {
    if (!isGraphReference(output)) throw new Error(`Invalid graph output reference: ${name}`);
  }

  const from = `nodes.${oldId}.`;
  const to = `nodes.${desiredId}.`;
  const renamed = (text: string): string | undefined => {
    const at = from === to ? -1 : text.indexOf(from);
    return at < 0 ? undefined : text.slice(0, at) + to + text.slice(at + from.length);
  };
  const rewrite = (text: string): GraphReference | undefined => {
    const next = renamed(text);
    return next === undefined ? undefined : { $ref: next };
  };
  const nodes = mapNodes(graph, (node) => {
    let next = mapArgumentReferences(node, rewrite);
    const dependsOn = next.depends_on && replaceAll(next.depends_on, oldId, desiredId);
    if (node.id === oldId || dependsOn) {
      next = {
        ...next,
        ...(node.id === oldId ? { id: desiredId } : {}),
        ...(dependsOn ? { depends_on: dependsOn } : {}),
      };
    }
    return next;
  }).nodes;
  const outputs = mapRecord(graph.outputs, (output) => rewrite(output.$ref) ?? output);

  const renameIds = <T extends { node_ids: string[] }>(state: T): T => {
    const nodeIds = replaceAll(state.node_ids, oldId, desiredId);
    return nodeIds ? { ...state, node_ids: nodeIds } : state;
  };
  const promotions = sidecar.promotions && renamedInPlace(sidecar.promotions, oldId, desiredId);
  return {
    graph: withChanges(graph, { nodes, outputs }),
    sidecar: withChanges(sidecar, {
      nodes: hasMember(sidecar.nodes, oldId) ? movedMember(sidecar.nodes, oldId, desiredId) : sidecar.nodes,
      promotions: mapRecord(promotions, (promotion) =>
        promotion.consumer_id === oldId ? { ...promotion, consumer_id: desiredId } : promotion,
      ),
      groups: mapRecord(sidecar.groups, renameIds),
      selection_sets: mapRecord(sidecar.selection_sets, renameIds),
    }),
  };
}

/** The node `nodeId` is gone from a node that stays: its ordering edge and its references. */
function detachedNode(node: WorkflowNode, nodeId: string, prefix: string): WorkflowNode {
  let next = node;
  if (node.depends_on) {
    const dependsOn = node.depends_on.filter((id) => id !== nodeId);
    if (dependsOn.length === 0) {
      const { depends_on: _, ...rest } = node;
      next = rest;
    } else if (dependsOn.length !== node.depends_on.length) {
      next = { ...node, depends_on: dependsOn };
    }
  }
  const severed = (text: string) => (text.startsWith(prefix) ? null : undefined);
  let argumentValues = filterRecord(
    next.arguments,
    (value) => !(isGraphReference(value) && value.$ref.startsWith(prefix)),
  );
  argumentValues = mapRecord(argumentValues, (value) => mapReferences(value, severed));
  return argumentValues === next.arguments ? next : { ...next, arguments: argumentValues };
}

export function deleteNode(
  graph: WorkflowGraph,
  sidecar: EditorSidecar,
  nodeId: string,
): { graph: WorkflowGraph; sidecar: EditorSidecar } {
  const prefix = `nodes.${nodeId}.`;
  const nodes: WorkflowNode[] = [];
  let nodesChanged = false;
  for (const node of graph.nodes) {
    if (node.id === nodeId) {
      nodesChanged = true;
      continue;
    }
    const next = detachedNode(node, nodeId, prefix);
    nodesChanged ||= next !== node;
    nodes.push(next);
  }
  const withoutId = <T extends { node_ids: string[] }>(state: T): T =>
    state.node_ids.includes(nodeId) ? { ...state, node_ids: state.node_ids.filter((id) => id !== nodeId) } : state;
  return {
    graph: withChanges(graph, {
      nodes: nodesChanged ? nodes : graph.nodes,
      outputs: filterRecord(graph.outputs, (output) => !output.$ref.startsWith(prefix)),
    }),
    sidecar: withChanges(sidecar, {
      nodes: withoutMember(sidecar.nodes, nodeId),
      promotions: filterRecord(
        sidecar.promotions,
        (promotion, key) => key !== nodeId && promotion.consumer_id !== nodeId,
      ),
      groups: mapRecord(sidecar.groups, withoutId),
      selection_sets: filterRecord(mapRecord(sidecar.selection_sets, withoutId), (set) => set.node_ids.length > 0),
    }),
  };
}

// ---------------------------------------------------------------------------------------------
// Graph inputs and outputs

export function addGraphInput(
  graph: WorkflowGraph,
  inputs: InputValues,
): { graph: WorkflowGraph; inputs: InputValues; name: string } {
  const name = uniqueId("input", Object.keys(graph.inputs));
  const definition: GraphInputDefinition = { type: "string", required: true };
  return {
    graph: { ...graph, inputs: withMember(graph.inputs, name, definition) },
    inputs: withMember(inputs, name, ""),
    name,
  };
}

export function renameGraphInput(
  graph: WorkflowGraph,
  inputs: InputValues,
  oldName: string,
  newName: string,
): { graph: WorkflowGraph; inputs: InputValues } {
  if (!USER_ID_PATTERN.test(newName)) throw new Error("Use a lowercase input ID.");
  if (newName !== oldName && hasMember(graph.inputs, newName)) throw new Error("That input ID is already in use.");
  if (!hasMember(graph.inputs, oldName)) throw new Error(`Unknown input: ${oldName}`);

  const from = `inputs.${oldName}`;
  const to = `inputs.${newName}`;
  const rewrite = (text: string): GraphReference | undefined =>
    from !== to && (text === from || text.startsWith(`${from}.`)) ? { $ref: to + text.slice(from.length) } : undefined;
  const rewritten = mapNodes(graph, (node) => mapArgumentReferences(node, rewrite));
  return {
    graph: withChanges(rewritten, { inputs: movedMember(graph.inputs, oldName, newName) }),
    inputs: hasMember(inputs, oldName) ? movedMember(inputs, oldName, newName) : inputs,
  };
}

export function addGraphOutput(
  graph: WorkflowGraph,
  sidecar: EditorSidecar,
  sourceNodeId: string,
  sourceOutput: string,
): { graph: WorkflowGraph; sidecar: EditorSidecar; name: string } {
  const name = uniqueId(sourceOutput.replace(/_/g, "-"), Object.keys(graph.outputs));
  const source = positionOf(sidecar, sourceNodeId) ?? UNPLACED_SOURCE;
  return {
    graph: { ...graph, outputs: withMember(graph.outputs, name, nodeOutputReference(sourceNodeId, sourceOutput)) },
    sidecar: {
      ...sidecar,
      outputs: withMember(sidecar.outputs ?? {}, name, { x: source.x + OUTPUT_CARD_OFFSET, y: source.y }),
    },
    name,
  };
}

export function renameGraphOutput(
  graph: WorkflowGraph,
  sidecar: EditorSidecar,
  oldName: string,
  newName: string,
): { graph: WorkflowGraph; sidecar: EditorSidecar } {
  if (!USER_ID_PATTERN.test(newName)) throw new Error("Use a lowercase output ID.");
  if (newName !== oldName && hasMember(graph.outputs, newName)) throw new Error("That output ID is already in use.");
  if (!hasMember(graph.outputs, oldName)) throw new Error(`Unknown graph output: ${oldName}`);
  return {
    graph: { ...graph, outputs: movedMember(graph.outputs, oldName, newName) },
    sidecar:
      sidecar.outputs && hasMember(sidecar.outputs, oldName)
        ? { ...sidecar, outputs: movedMember(sidecar.outputs, oldName, newName) }
        : sidecar,
  };
}

export function deleteGraphOutput(
  graph: WorkflowGraph,
  sidecar: EditorSidecar,
  name: string,
): { graph: WorkflowGraph; sidecar: EditorSidecar } {
  if (!hasMember(graph.outputs, name)) return { graph, sidecar };
  return {
    graph: { ...graph, outputs: withoutMember(graph.outputs, name) },
    sidecar: withChanges(sidecar, { outputs: withoutMember(sidecar.outputs, name) }),
  };
}

// ---------------------------------------------------------------------------------------------
// Layout

export function alignEditorNodes(
  sidecar: EditorSidecar,
  nodeIds: readonly string[],
  axis: "horizontal" | "vertical",
): EditorSidecar {
  const placed = nodeIds.filter((id) => positionOf(sidecar, id));
  if (nodeIds.length < 2 || placed.length < 2) return sidecar;
  const coordinate = axis === "horizontal" ? "y" : "x";
  const mean = placed.reduce((sum, id) => sum + positionOf(sidecar, id)![coordinate], 0) / placed.length;
  const aligned = new Map(placed.map((id) => [id, { ...positionOf(sidecar, id)!, [coordinate]: mean }]));
  return { ...sidecar, nodes: withMembers(sidecar.nodes, aligned) };
}

export function layoutEditorNodes(sidecar: EditorSidecar, nodeIds: readonly string[]): EditorSidecar {
  const placed = nodeIds.map((id) => positionOf(sidecar, id));
  const present = placed.filter((state) => state !== undefined);
  if (present.length === 0) return sidecar;
  const columns = Math.max(1, Math.ceil(Math.sqrt(nodeIds.length)));
  const originX = Math.min(...present.map((state) => state.x));
  const originY = Math.min(...present.map((state) => state.y));
  const arranged = new Map<string, EditorNodeState>();
  nodeIds.forEach((id, index) => {
    const state = placed[index];
    if (!state) return;
    const x = originX + (index % columns) * EDITOR_COLUMN_SPACING;
    arranged.set(id, { ...state, x, y: originY + Math.floor(index / columns) * EDITOR_ROW_SPACING });
  });
  return { ...sidecar, nodes: withMembers(sidecar.nodes, arranged) };
}

/** Each node's layer: one more than the highest of the nodes it waits for; cycles stay at 0. */
function nodeLayers(graph: WorkflowGraph): number[] {
  const existing = new Set(graph.nodes.map((node) => node.id));
  const dependencies = graph.nodes.map((node) => nodeDependencies(node).filter((id) => existing.has(id)));
  const layerById = new Map<string, number>();
  const layers: (number | undefined)[] = graph.nodes.map(() => undefined);
  for (let placedAny = true; placedAny; ) {
    placedAny = false;
    graph.nodes.forEach((node, index) => {
      if (layers[index] !== undefined) return;
      let layer = 0;
      for (const dependency of dependencies[index]!) {
        const below = layerById.get(dependency);
        if (below === undefined) return;
        layer = Math.max(layer, below + 1);
      }
      layers[index] = layer;
      layerById.set(node.id, layer);
      placedAny = true;
    });
  }
  return layers.map((layer) => layer ?? 0);
}

export function autoLayoutGraph(graph: WorkflowGraph, sidecar: EditorSidecar): EditorSidecar {
  const place = (states: Record<string, EditorNodeState> | undefined, name: string, x: number, y: number) =>
    moved(states && (memberOf(states, name) as EditorNodeState | undefined), x, y);

  const inputNames = Object.keys(graph.inputs);
  const inputs = new Map(
    inputNames.map((name, index) => [
      name,
      place(sidecar.inputs, name, LAYOUT_INPUT_X, LAYOUT_TOP + index * LAYOUT_INPUT_SPACING),
    ]),
  );

  const layers = nodeLayers(graph);
  const origin = inputNames.length > 0 ? LAYOUT_ORIGIN_WITH_INPUTS : LAYOUT_ORIGIN;
  const rows = new Map<number, number>();
  const nodes = new Map<string, EditorNodeState>();
  graph.nodes.forEach((node, index) => {
    const layer = layers[index]!;
    const row = rows.get(layer) ?? 0;
    rows.set(layer, row + 1);
    const x = origin + layer * EDITOR_COLUMN_SPACING;
    nodes.set(node.id, place(sidecar.nodes, node.id, x, LAYOUT_TOP + row * EDITOR_ROW_SPACING));
  });
  const positions = withMembers(sidecar.nodes, nodes);

  const afterLastLayer = origin + (Math.max(0, ...layers) + 1) * EDITOR_COLUMN_SPACING;
  const outputs = new Map<string, EditorNodeState>();
  Object.keys(graph.outputs).forEach((name, index) => {
    const source = NODE_REFERENCE.exec(graph.outputs[name]!.$ref)?.[1];
    const at = source === undefined ? undefined : (memberOf(positions, source) as EditorNodeState | undefined);
    outputs.set(
      name,
      at
        ? place(sidecar.outputs, name, at.x + EDITOR_COLUMN_SPACING, at.y)
        : place(sidecar.outputs, name, afterLastLayer, LAYOUT_TOP + index * LAYOUT_OUTPUT_SPACING),
    );
  });
  return withChanges(sidecar, {
    nodes: positions,
    inputs: inputs.size > 0 ? withMembers(sidecar.inputs ?? {}, inputs) : undefined,
    outputs: outputs.size > 0 ? withMembers(sidecar.outputs ?? {}, outputs) : undefined,
  });
}

// ---------------------------------------------------------------------------------------------
// Groups, notes and saved selections

export function addEditorGroup(
  sidecar: EditorSidecar,
  nodeIds: readonly string[],
): { sidecar: EditorSidecar; name: string } {
  if (nodeIds.length === 0) throw new Error("Select at least one node to create a group.");
  const placed = nodeIds.map((id) => positionOf(sidecar, id)).filter((state) => state !== undefined);
  if (placed.length === 0) throw new Error("The selected nodes do not have editor positions.");
  const xs = placed.map((state) => state.x);
  const ys = placed.map((state) => state.y);
  const minX = Math.min(...xs);
  const minY = Math.min(...ys);
  const groups = sidecar.groups ?? {};
  const name = uniqueId("group", Object.keys(groups));
  const group: EditorGroupState = {
    x: minX - GROUP_MARGIN_X,
    y: minY - GROUP_MARGIN_Y,
    color: GROUP_COLOR,
    title: `Group ${Object.keys(groups).length + 1}`,
    width: Math.max(GROUP_MIN_WIDTH, Math.max(...xs) - minX + GROUP_MIN_WIDTH),
    height: Math.max(GROUP_MIN_HEIGHT, Math.max(...ys) - minY + GROUP_MIN_HEIGHT),
    node_ids: [...nodeIds],
  };
  return { sidecar: { ...sidecar, groups: withMember(groups, name, group) }, name };
}

export function addEditorNote(sidecar: EditorSidecar): { sidecar: EditorSidecar; name: string } {
  const notes = sidecar.notes ?? {};
  const name = uniqueId("note", Object.keys(notes));
  const shift = Object.keys(notes).length * NOTE_SPACING;
  const placed = Object.values(sidecar.nodes);
  const note: EditorNoteState = {
    x: (placed.length > 0 ? Math.min(...placed.map((state) => state.x)) : NOTE_ORIGIN) + shift,
    y: placed.length > 0 ? Math.max(...placed.map((state) => state.y)) + EDITOR_ROW_SPACING : NOTE_ORIGIN,
    color: NOTE_COLOR,
    text: NOTE_TEXT,
    width: NOTE_WIDTH,
    height: NOTE_HEIGHT,
  };
  return { sidecar: { ...sidecar, notes: withMember(notes, name, note) }, name };
}

export function saveEditorSelection(
  sidecar: EditorSidecar,
  nodeIds: readonly string[],
): { sidecar: EditorSidecar; name: string } {
  if (nodeIds.length === 0) throw new Error("Select at least one node to save a selection.");
  const sets = sidecar.selection_sets ?? {};
  const name = uniqueId("selection", Object.keys(sets));
  return { sidecar: { ...sidecar, selection_sets: withMember(sets, name, { node_ids: [...nodeIds] }) }, name };
}

/** The input values with one input set, or without it when there is no value (its default applies). */
export function withInputValue(values: InputValues, name: string, value: JsonValue | undefined): InputValues {
  const next: InputValues = {};
  for (const [key, current] of Object.entries(values)) if (key !== name) setMember(next, key, current);
  if (value !== undefined) setMember(next, name, value);
  return next;
}

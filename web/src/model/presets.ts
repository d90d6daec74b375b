// Saved presets: groups of nodes kept in a library in browser storage and dropped into any graph
// later. The storage is passed in, so the module stays pure; the workspace passes localStorage.

import {
  type EditorGroupState,
  type EditorNodeState,
  type EditorSidecar,
  type WorkflowGraph,
  type WorkflowNode,
  decodeWorkflowNode,
} from "./documents";
import { withMembers } from "./editing/records";
import { EDITOR_COLUMN_SPACING, clone, referencesIn, uniqueId } from "./graph";
import {
  decodeArray,
  isPlainRecord,
  memberOf,
  parseJsonValue,
  pathsOnFailure,
  recordValue,
  setMember,
  stringValue,
  type JsonValue,
} from "./json";

export const PRESET_CONTRACT = "vorn.run/graph-ostrel-preset.v1";
export const STORAGE_KEY = "vorn-ostrel-saved-presets-v1";
/** Where a stored library that could not be read at all is kept before it is replaced. */
export const BACKUP_KEY = `${STORAGE_KEY}.backup`;
export const MAX_PRESETS = 100;
export const MAX_LIBRARY_CHARACTERS = 2_000_000;
export const MAX_PRESET_NODES = 100;

const CREDENTIAL_NAME = /^(access[_-]?token|refresh[_-]?token|id[_-]?token|api[_-]?key|password|secret[_-]?value)$/i;
const PRESET_REFERENCE = /^nodes\.([a-z][a-z0-9-]*)\.(.*)$/;
const GROUP_MARGIN_X = 28;
const GROUP_MARGIN_Y = 54;
const GROUP_MIN_WIDTH = 384;
const GROUP_MIN_HEIGHT = 260;

export interface SavedPreset {
  contract_version: typeof PRESET_CONTRACT;
  id: string;
  title: string;
  created_at: string;
  nodes: WorkflowNode[];
  positions: Record<string, EditorNodeState>;
}

export type PresetStorage = Pick<Storage, "getItem" | "setItem">;

// ---------------------------------------------------------------------------------------------
// Capture and insertion

function holdsCredential(value: JsonValue): boolean {
  if (Array.isArray(value)) return value.some(holdsCredential);
  if (!isPlainRecord(value)) return false;
  return Object.keys(value).some((key) => {
    const member = value[key]!;
    return (CREDENTIAL_NAME.test(key) && typeof member === "string" && member !== "") || holdsCredential(member);
  });
}

/** The rules a set of nodes must meet to be a preset, for capture and for decoding alike. */
function checkSelection(nodes: readonly WorkflowNode[], wanted: ReadonlySet<string>): void {
  if (nodes.length === 0 || nodes.length > MAX_PRESET_NODES) {
    throw new Error("A preset must contain between one and 100 nodes.");
  }
  for (const node of nodes) {
    if (holdsCredential(node.arguments)) {
      throw new Error("Presets can store named secret references, not credential values.");
    }
    if (node.depends_on?.some((id) => !wanted.has(id))) {
      throw new Error("Include every ordering dependency in the preset.");
    }
    for (const value of Object.values(node.arguments)) {
      for (const reference of referencesIn(value)) {
        if (!reference.startsWith("nodes.") || !wanted.has(reference.split(".")[1]!)) {
          throw new Error("Include all connected source nodes, or disconnect external inputs before saving.");
        }
      }
    }
  }
}

export function capturePreset(
  graph: WorkflowGraph,
  sidecar: EditorSidecar,
  nodeIds: readonly string[],
  title: string,
): SavedPreset {
  const wanted = new Set(nodeIds);
  const nodes = graph.nodes.filter((node) => wanted.has(node.id));
  if (nodes.length === 0 || nodes.length < wanted.size) throw new Error("Select one or more existing nodes.");
  const trimmed = title.trim();
  if (trimmed === "") throw new Error("Give the saved preset a name.");
  checkSelection(nodes, wanted);
  const positions: Record<string, EditorNodeState> = {};
  nodes.forEach((node, index) => {
    const state = memberOf(sidecar.nodes, node.id) as EditorNodeState | undefined;
    setMember(positions, node.id, state ? clone(state) : { x: index * EDITOR_COLUMN_SPACING, y: 0 });
  });
  return {
    contract_version: PRESET_CONTRACT,
    id: crypto.randomUUID(),
    title: trimmed,
    created_at: new Date().toISOString(),
    nodes: clone(nodes),
    positions,
  };
}

function remapReferences(value: JsonValue, newIds: ReadonlyMap<string, string>): JsonValue {
  if (Array.isArray(value)) return value.map((item) => remapReferences(item, newIds));
  if (!isPlainRecord(value)) return value;
  const reference = memberOf(value, "$ref");
  const match = typeof reference === "string" ? PRESET_REFERENCE.exec(reference) : null;
  const newId = match ? newIds.get(match[1]!) : undefined;
  if (match && newId !== undefined) return { ...clone(value), $ref: `nodes.${newId}.${match[2]}` };
  const copy: Record<string, JsonValue> = {};
  for (const key of Object.keys(value)) setMember(copy, key, remapReferences(value[key]!, newIds));
  return copy;
}

export function insertPreset(
  graph: WorkflowGraph,
  sidecar: EditorSidecar,
  preset: SavedPreset,
  position: { x: number; y: number },
): { graph: WorkflowGraph; sidecar: EditorSidecar; nodeIds: string[] } {
  const taken = new Set(graph.nodes.map((node) => node.id));
  const newIds = new Map<string, string>();
  const nodeIds = preset.nodes.map((node) => {
    const id = uniqueId(node.id, taken);
    taken.add(id);
    newIds.set(node.id, id);
    return id;
  });

  const nodes = preset.nodes.map((node, index): WorkflowNode => {
    const copy: WorkflowNode = { ...clone(node), id: nodeIds[index]!, arguments: {} };
    for (const key of Object.keys(node.arguments)) {
      setMember(copy.arguments, key, remapReferences(node.arguments[key]!, newIds));
    }
    if (node.depends_on) copy.depends_on = node.depends_on.map((id) => newIds.get(id) ?? id);
    return copy;
  });

  const states = preset.nodes.map((node) => memberOf(preset.positions, node.id) as EditorNodeState | undefined);
  const minX = Math.min(...states.map((state) => state?.x ?? 0));
  const minY = Math.min(...states.map((state) => state?.y ?? 0));
  const placed = states.map((state) => ({
    ...state,
    x: position.x + (state?.x ?? 0) - minX,
    y: position.y + (state?.y ?? 0) - minY,
  }));
  const positions = withMembers(sidecar.nodes, new Map(placed.map((at, index) => [nodeIds[index]!, at])));

  let groups = sidecar.groups;
  if (nodeIds.length > 1) {
    const xs = placed.map((at) => at.x);
    const ys = placed.map((at) => at.y);
    const group: EditorGroupState = {
      x: position.x - GROUP_MARGIN_X,
      y: position.y - GROUP_MARGIN_Y,
      title: preset.title,
      width: Math.max(GROUP_MIN_WIDTH, Math.max(...xs) - Math.min(...xs) + GROUP_MIN_WIDTH),
      height: Math.max(GROUP_MIN_HEIGHT, Math.max(...ys) - Math.min(...ys) + GROUP_MIN_HEIGHT),
      node_ids: [...nodeIds],
    };
    groups = { ...groups };
    setMember(groups, uniqueId("group", Object.keys(sidecar.groups ?? {})), group);
  }
  return {
    graph: { ...graph, nodes: [...graph.nodes, ...nodes] },
    sidecar: { ...sidecar, nodes: positions, ...(groups ? { groups } : {}) },
    nodeIds,
  };
}

// ---------------------------------------------------------------------------------------------
// Decoding

const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function decodePreset(value: unknown): SavedPreset {
  const record = recordValue(value, "saved preset");
  if (memberOf(record, "contract_version") !== PRESET_CONTRACT) throw new Error("Unsupported saved preset version.");
  const nodes = pathsOnFailure(() =>
    decodeArray(memberOf(record, "nodes"), decodeWorkflowNode, "saved preset graph.nodes"),
  );
  checkSelection(nodes, new Set(nodes.map((node) => node.id)));
  const storedPositions = recordValue(memberOf(record, "positions"), "saved preset positions");
  const positions: Record<string, EditorNodeState> = {};
  for (const node of nodes) {
    const stored = recordValue(memberOf(storedPositions, node.id), `saved preset position ${node.id}`);
    const x = memberOf(stored, "x");
    const y = memberOf(stored, "y");
    if (!isFiniteNumber(x) || !isFiniteNumber(y)) throw new Error("Invalid saved preset position.");
    setMember(positions, node.id, { x, y });
  }
  return {
    contract_version: PRESET_CONTRACT,
    id: stringValue(memberOf(record, "id"), "saved preset id"),
    title: stringValue(memberOf(record, "title"), "saved preset title"),
    created_at: stringValue(memberOf(record, "created_at"), "saved preset date"),
    nodes,
    positions,
  };
}

// ---------------------------------------------------------------------------------------------
// The library in storage
//
// One stored element that does not decode must not cost the user the others. So loading keeps
// what decodes in `presets` and the undecodable elements, as stored, in `skipped`, and the state
// layer hands the same pair back when storing: the skipped elements are written after the
// presets, unchanged, so a later version that can read them still finds them. The limits (100
// elements, 2,000,000 characters) apply to the whole stored array, skipped elements included,
// since they occupy the same storage. Text that is not a JSON array cannot be kept beside the
// presets; storing copies it under BACKUP_KEY before replacing it.

export interface PresetLibrary {
  presets: SavedPreset[];
  /** Stored elements that did not decode, in stored order; stored again beside `presets`. */
  skipped: JsonValue[];
  /** The stored text was not a JSON array; the next store keeps it under BACKUP_KEY. */
  unreadable: boolean;
}

function storedElements(text: string): JsonValue[] | undefined {
  try {
    const value = parseJsonValue(text, "saved preset library");
    return Array.isArray(value) ? value : undefined;
  } catch {
    return undefined;
  }
}

export function loadPresetLibrary(storage: PresetStorage): PresetLibrary {
  const library: PresetLibrary = { presets: [], skipped: [], unreadable: false };
  let text: string | null;
  try {
    text = storage.getItem(STORAGE_KEY);
  } catch {
    return library;
  }
  if (text === null) return library;
  const elements = storedElements(text);
  if (!elements) return { ...library, unreadable: true };
  for (const element of elements.slice(0, MAX_PRESETS)) {
    try {
      library.presets.push(decodePreset(element));
    } catch {
      library.skipped.push(element);
    }
  }
  return library;
}

/** Writes the library whole; a refused library or a failing storage throws. */
export function storePresetLibrary(storage: PresetStorage, library: Pick<PresetLibrary, "presets" | "skipped">): void {
  const elements: JsonValue[] = [...(library.presets as unknown as JsonValue[]), ...library.skipped];
  if (elements.length > MAX_PRESETS) throw new Error("You can save at most 100 presets.");
  const text = JSON.stringify(elements);
  if (text.length > MAX_LIBRARY_CHARACTERS) throw new Error("The saved preset library is full.");
  const previous = storage.getItem(STORAGE_KEY);
  if (previous !== null && !storedElements(previous)) storage.setItem(BACKUP_KEY, previous);
  storage.setItem(STORAGE_KEY, text);
}

// Graph inputs and outputs: adding, renaming and removing them, their values and definitions as
// the inspectors and forms edit them, the room made for the first input, and the asset inputs a
// drop of files creates. Every function is pure and throws one EditRefusal whose message the
// workspace shows.

import type { EditorSidecar, GraphInputDefinition, GraphReference, InputValues, OstrelDocument, WorkflowGraph } from "../documents";
import { EditRefusal } from "../errors";
import { nodeOutputReference, referencesIn, uniqueId, type CanvasPosition } from "../graph";
import type { JsonValue } from "../json";
import { besideNodeCard } from "./layout";
import { USER_ID_PATTERN, mapArgumentReferences } from "./nodes";
import {
  filterRecord,
  hasMember,
  mapNodes,
  mapRecord,
  movedMember,
  withChanges,
  withMember,
  withMembers,
  withoutKeys,
  withoutMember,
  type Position,
} from "./records";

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
  if (!USER_ID_PATTERN.test(newName)) throw new EditRefusal("Use a lowercase input ID.");
  if (newName !== oldName && hasMember(graph.inputs, newName)) throw new EditRefusal("That input ID is already in use.");
  if (!hasMember(graph.inputs, oldName)) throw new EditRefusal(`Unknown input: ${oldName}`);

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

/** The input card's position follows a renamed input, which becomes the last one. */
export function renamedInputPosition(sidecar: EditorSidecar, oldName: string, newName: string): EditorSidecar {
  if (oldName === newName || !sidecar.inputs || !hasMember(sidecar.inputs, oldName)) return sidecar;
  return { ...sidecar, inputs: movedMember(sidecar.inputs, oldName, newName) };
}

export function addGraphOutput(
  graph: WorkflowGraph,
  sidecar: EditorSidecar,
  sourceNodeId: string,
  sourceOutput: string,
): { graph: WorkflowGraph; sidecar: EditorSidecar; name: string } {
  const name = uniqueId(sourceOutput.replace(/_/g, "-"), Object.keys(graph.outputs));
  return {
    graph: { ...graph, outputs: withMember(graph.outputs, name, nodeOutputReference(sourceNodeId, sourceOutput)) },
    sidecar: {
      ...sidecar,
      outputs: withMember(sidecar.outputs ?? {}, name, besideNodeCard(sidecar, sourceNodeId)),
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
  if (!USER_ID_PATTERN.test(newName)) throw new EditRefusal("Use a lowercase output ID.");
  if (newName !== oldName && hasMember(graph.outputs, newName)) throw new EditRefusal("That output ID is already in use.");
  if (!hasMember(graph.outputs, oldName)) throw new EditRefusal(`Unknown graph output: ${oldName}`);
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
    graph: withoutOutput(graph, name),
    sidecar: withChanges(sidecar, { outputs: withoutMember(sidecar.outputs, name) }),
  };
}
export function withoutOutput(graph: WorkflowGraph, name: string): WorkflowGraph {
  return withChanges(graph, { outputs: withoutMember(graph.outputs, name) });
}

export function withOutputSource(graph: WorkflowGraph, name: string, reference: string): WorkflowGraph {
  const output = graph.outputs[name];
  if (!output || !hasMember(graph.outputs, name) || output.$ref === reference) return graph;
  return { ...graph, outputs: withMember(graph.outputs, name, { $ref: reference }) };
}

export function withInputDefinition(graph: WorkflowGraph, name: string, changes: Partial<GraphInputDefinition>): WorkflowGraph {
  const definition = graph.inputs[name];
  if (!definition || !hasMember(graph.inputs, name)) return graph;
  const next = withChanges(definition, changes);
  return next === definition ? graph : { ...graph, inputs: withMember(graph.inputs, name, next) };
}

/**
 * The input values with one input set where it stands (a new one last), or without it when there
 * is no value (its default applies). Documents are compared by their text, so a value set back
 * must leave the keys in the order they had.
 */
export function withInputValue(values: InputValues, name: string, value: JsonValue | undefined): InputValues {
  if (value === undefined) return withoutMember(values, name);
  if (hasMember(values, name) && values[name] === value) return values;
  return withMember(values, name, value);
}

/** The document without the named inputs, their values, positions and every argument using them. */
export function removeGraphInputs(document: OstrelDocument, names: readonly string[]): OstrelDocument {
  const gone = new Set(names);
  const references = new Set(names.map((name) => `inputs.${name}`));
  const graph = mapNodes(document.graph, (node) => {
    const kept = filterRecord(node.arguments, (value) => !referencesIn(value).some((reference) => references.has(reference)));
    return kept === node.arguments ? node : { ...node, arguments: kept };
  });
  return withChanges(document, {
    graph: withChanges(graph, { inputs: withoutKeys(document.graph.inputs, gone) }),
    inputs: withoutKeys(document.inputs, gone),
    sidecar: withChanges(document.sidecar, { inputs: withoutKeys(document.sidecar.inputs, gone) }),
  });
}

export function removeOutputsFrom(document: OstrelDocument, names: readonly string[]): OstrelDocument {
  let { graph, sidecar } = document;
  for (const name of names) ({ graph, sidecar } = deleteGraphOutput(graph, sidecar, name));
  return withChanges(document, { graph, sidecar });
}

const INPUT_COLUMN_X = 320;

function shiftedX<T extends { x: number }>(states: Record<string, T>, shift: number): Record<string, T>;
function shiftedX<T extends { x: number }>(states: Record<string, T> | undefined, shift: number): Record<string, T> | undefined;
function shiftedX<T extends { x: number }>(states: Record<string, T> | undefined, shift: number): Record<string, T> | undefined {
  return mapRecord(states, (state) => ({ ...state, x: state.x + shift }));
}

/**
 * Room for the input column on the left: when the first input is added, everything on the
 * canvas moves right so that the leftmost node starts at x 320.
 */
export function makeRoomForInputs(sidecar: EditorSidecar): EditorSidecar {
  const xs = Object.values(sidecar.nodes).map((state) => state.x);
  const smallest = xs.length > 0 ? Math.min(...xs) : INPUT_COLUMN_X;
  const shift = Math.max(0, INPUT_COLUMN_X - smallest);
  if (shift === 0) return sidecar;
  return withChanges(sidecar, {
    nodes: shiftedX(sidecar.nodes, shift),
    outputs: shiftedX(sidecar.outputs, shift),
    groups: shiftedX(sidecar.groups, shift),
    notes: shiftedX(sidecar.notes, shift),
    promotions: mapRecord(sidecar.promotions, (promotion) => ({
      ...promotion,
      consumer_position: { ...promotion.consumer_position, x: promotion.consumer_position.x + shift },
    })),
  });
}

/** The sidecar with the input card `name` at `position`. */
export function withInputPosition(sidecar: EditorSidecar, name: string, position: Position): EditorSidecar {
  return { ...sidecar, inputs: withMember(sidecar.inputs ?? {}, name, position) };
}

/** The document with a required asset input `name` holding `path`, its card at `position`. */
export function withAssetInput(document: OstrelDocument, name: string, path: string, position: Position): OstrelDocument {
  return {
    ...document,
    graph: { ...document.graph, inputs: withMember(document.graph.inputs, name, { type: "asset", required: true }) },
    inputs: withMember(document.inputs, name, path),
    sidecar: withInputPosition(document.sidecar, name, position),
  };
}

/** The backend refuses larger drops; the same text refuses them before anything is sent. */
export const MAX_DROPPED_FILES = 64;
export const TOO_MANY_DROPPED_FILES = `a single drop can import at most ${MAX_DROPPED_FILES} files`;

/** A file the backend imported into the workspace. */
export interface DroppedAsset {
  name: string;
  path: string;
  content_type: string;
}

/** A name without its last extension: "archive.tar.gz" → "archive.tar"; "README" stays. */
export function fileStem(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot >= 0 && dot < name.length - 1 ? name.slice(0, dot) : name;
}

/** Where the i-th file of a drop lands: three per row from the drop point. */
export function droppedFilePosition(drop: CanvasPosition, index: number): CanvasPosition {
  return { x: Math.round(drop.x + (index % 3) * 256), y: Math.round(drop.y + Math.floor(index / 3) * 164) };
}

/** Graph inputs for imported assets, placed from the drop point; ids unique among the inputs. */
export function addAssetInputs(
  document: OstrelDocument,
  assets: readonly DroppedAsset[],
  drop: CanvasPosition,
): { document: OstrelDocument; names: string[] } {
  const taken = new Set(Object.keys(document.graph.inputs));
  const definitions: [string, GraphInputDefinition][] = [];
  const values: [string, JsonValue][] = [];
  const positions: [string, Position][] = [];
  const names: string[] = [];
  assets.forEach((asset, index) => {
    const name = uniqueId(fileStem(asset.name), taken);
    taken.add(name);
    names.push(name);
    definitions.push([name, { type: "asset", required: true, description: `Imported ${asset.content_type}` }]);
    values.push([name, asset.path]);
    positions.push([name, droppedFilePosition(drop, index)]);
  });
  return {
    document: {
      ...document,
      graph: { ...document.graph, inputs: withMembers(document.graph.inputs, new Map(definitions)) },
      inputs: withMembers(document.inputs, new Map(values)),
      sidecar: { ...document.sidecar, inputs: withMembers(document.sidecar.inputs ?? {}, new Map(positions)) },
    },
    names,
  };
}

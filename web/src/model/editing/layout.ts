// Placement of cards: the positions one drag ends on, alignment of a selection, a grid for a
// selection, the layout of a whole graph by its layers, and the view's stored pan and zoom.

import { noteReplacedMembers } from "../changes";
import type { EditorNodeState, EditorSidecar, EditorViewport, WorkflowGraph } from "../documents";
import {
  EDITOR_COLUMN_SPACING,
  EDITOR_ROW_SPACING,
  NODE_REFERENCE,
  editorGroupName,
  editorNoteName,
  graphInputName,
  graphOutputName,
  nodeDependencies,
  type CanvasPosition,
} from "../graph";
import { memberOf, setMember } from "../json";
import { hasMember, moved, positionOf, withChanges, withMembers } from "./records";

const LAYOUT_INPUT_X = 40;
const LAYOUT_INPUT_SPACING = 160;
const LAYOUT_TOP = 80;
const LAYOUT_ORIGIN_WITH_INPUTS = 328;
const LAYOUT_ORIGIN = 80;
const LAYOUT_OUTPUT_SPACING = 112;

/** How far right of a node card's left edge a card placed beside it starts: the card's width and a gap. */
const BESIDE_NODE_CARD = 380;
/** Where cards placed beside a node without a stored position count it as standing. */
const UNPLACED_NODE: CanvasPosition = { x: 80, y: 80 };

/** The place beside the card of `nodeId`, `down` below its top. */
export function besideNodeCard(sidecar: EditorSidecar, nodeId: string, down = 0): CanvasPosition {
  const node = positionOf(sidecar, nodeId) ?? UNPLACED_NODE;
  return { x: node.x + BESIDE_NODE_CARD, y: node.y + down };
}

export interface MovedCard {
  id: string;
  position: CanvasPosition;
}

type Kind = "nodes" | "inputs" | "outputs" | "groups" | "notes";

function kindOf(id: string): [Kind, string] {
  const input = graphInputName(id);
  if (input !== undefined) return ["inputs", input];
  const output = graphOutputName(id);
  if (output !== undefined) return ["outputs", output];
  const group = editorGroupName(id);
  if (group !== undefined) return ["groups", group];
  const note = editorNoteName(id);
  if (note !== undefined) return ["notes", note];
  return ["nodes", id];
}

/** Workflow cards under their id, input and output cards under their name, groups and notes in place. */
export function sidecarWithMovedCards(sidecar: EditorSidecar, cards: readonly MovedCard[]): EditorSidecar {
  if (cards.length === 0) return sidecar;
  const byKind = new Map<Kind, [string, CanvasPosition][]>();
  for (const { id, position } of cards) {
    const [kind, name] = kindOf(id);
    let moves = byKind.get(kind);
    if (!moves) byKind.set(kind, (moves = []));
    moves.push([name, position]);
  }
  const copies: Partial<Record<Kind, Record<string, EditorNodeState>>> = {};
  for (const [kind, moves] of byKind) {
    const states = (sidecar[kind] ?? {}) as Record<string, EditorNodeState>;
    // One spread a map however many of its cards moved: the engines copy a large record's
    // storage whole far faster than they rebuild it from its entries.
    const copy = { ...states };
    let inPlace = true;
    for (const [name, position] of moves) {
      const existing = hasMember(states, name) ? states[name] : undefined;
      if (kind === "groups" || kind === "notes") {
        // A group or note keeps its other members; one that is gone is not brought back.
        if (existing) setMember(copy, name, { ...existing, x: position.x, y: position.y });
      } else {
        if (!existing) inPlace = false;
        setMember(copy, name, { x: position.x, y: position.y });
      }
    }
    if (inPlace) noteReplacedMembers(copy, states, moves.map(([name]) => name));
    copies[kind] = copy;
  }
  return { ...sidecar, ...copies } as EditorSidecar;
}

/** The sidecar with the view's pan and zoom; the same sidecar when they are what it holds. */
export function withViewport(sidecar: EditorSidecar, viewport: EditorViewport): EditorSidecar {
  const { x, y, zoom } = sidecar.viewport;
  if (x === viewport.x && y === viewport.y && zoom === viewport.zoom) return sidecar;
  return { ...sidecar, viewport: { x: viewport.x, y: viewport.y, zoom: viewport.zoom } };
}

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

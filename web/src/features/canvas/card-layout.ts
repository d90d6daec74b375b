// The cards' geometry, computed rather than measured: each section a card shows has a fixed
// height, so its size and the places of its handles follow from the document and from what the
// card shows beside it (the target's models, the canvas run, its open disclosure). The widget is
// given both up front and never has to render a card it does not show just to measure it, which
// is what keeps a large document cheap to open.

import { Position, type NodeHandle } from "@xyflow/react";
import type { CSSProperties } from "react";
import type { CatalogEntry, CatalogField } from "../../model/catalog";
import { argumentSummaries, type ArgumentSummary } from "../../model/display";
import type { GraphInputDefinition, WorkflowNode } from "../../model/documents";
import { MAX_RACE_MODELS } from "../../model/app-mode";
import { fieldChoices, type Choice } from "../../model/field-choices";
import {
  GRAPH_INPUT_HANDLE,
  GRAPH_OUTPUT_HANDLE,
  ORDER_INPUT_HANDLE,
  ORDER_OUTPUT_HANDLE,
  argumentPathHandle,
  isGraphReference,
} from "../../model/graph";
import type { JsonValue } from "../../model/json";
import { candidateModels, modelFieldFor, MODEL_FIELD } from "../../model/models";
import type { OstrelMode } from "../../model/modes";
import { networkRequirement } from "../../ui/network";
import { inputPortRows, type InputPortRow } from "./ports";

// Heights in canvas units. They reach cards.css as custom properties (CARD_PROPERTIES), so the
// sections are drawn exactly as high as the layout counts them.
export const CARD = {
  strip: 4,
  header: 52,
  easyHeader: 40,
  badge: 22,
  execution: 44,
  media: 150,
  // The media stage once it shows the node's output panel, and the panel of a card that is not
  // creative (8 above it), at most: room for the panel's caption, gallery bar, actions, pins and
  // the "Run settings" line beside media, which takes what is left. Each takes no more of the
  // room below the card than lies free (outputArea), down to the stage's placeholder size and to
  // the panel's least, where its content scrolls.
  stageOutput: 260,
  disclosure: 32,
  modelRow: 40,
  // The output panel with the gap above it, at most and at least.
  output: 272,
  outputLeast: 40,
  outputGap: 8,
  // What a card's output leaves free above the card below it.
  outputClearance: 8,
  editorLabel: 18,
  textArea: 66,
  control: 30,
  listGap: 4,
  editorPadding: 10,
  portsPadding: 6,
  portHeading: 20,
  portRow: 24,
  chips: 30,
  footer: 26,
  bottom: 6,
} as const;

export const WORKFLOW_CARD_WIDTH: Record<OstrelMode, number> = { pro: 328, easy: 300 };
export const INPUT_CARD_WIDTH: Record<OstrelMode, number> = { pro: 264, easy: 270 };
export const OUTPUT_CARD = { width: 264, height: 88 } as const;
export const INPUT_CARD = { header: 52, easyHeader: 40, media: 170, text: 52 } as const;

/** The low-detail face of a card: the low-detail layer paints it as the stylesheet draws it. */
export const LOW_CARD = {
  strip: CARD.strip,
  paddingX: 18,
  paddingY: 14,
  fontSize: 34,
  lineHeight: 34 * 1.15,
  outline: 2,
  selectedOutline: 5,
} as const;

const PORT_HANDLE = 10;
const ORDER_HANDLE = { width: 16, height: 6 } as const;

const kebab = (name: string) => name.replace(/[A-Z]/g, (letter) => `-${letter.toLowerCase()}`);
const properties = (prefix: string, sizes: Readonly<Record<string, number>>) =>
  Object.fromEntries(Object.entries(sizes).map(([name, size]) => [`--${prefix}-${kebab(name)}`, `${size}px`]));

/**
 * The layout's sizes as the custom properties the stylesheets read: `--card-<name>` for CARD,
 * `--input-card-<name>` for INPUT_CARD, `--low-card-<name>` for the low-detail face, and the
 * handles' sizes. Set once, on the canvas element.
 */
export const CARD_PROPERTIES = {
  ...properties("card", CARD),
  ...properties("input-card", INPUT_CARD),
  ...properties("low-card", LOW_CARD),
  "--port-handle": `${PORT_HANDLE}px`,
  ...properties("order-handle", ORDER_HANDLE),
} as CSSProperties;

// ---------------------------------------------------------------------------------------------
// Inline editors

export type MaterialEditor =
  | { kind: "choice-value"; options: string[] }
  | { kind: "field-choice"; choices: Choice[] }
  | { kind: "boolean" }
  | { kind: "number" }
  | { kind: "text-area" }
  | { kind: "text" }
  | { kind: "connected" }
  | { kind: "asset" }
  | { kind: "join"; count: number }
  | { kind: "json" };

export interface MaterialField {
  field: CatalogField;
  editor: MaterialEditor;
}

const SCALAR_TYPES: ReadonlySet<string> = new Set(["boolean", "integer", "number", "string", "enum"]);

/** The editor of a material card's primary argument; none when the entry names no such input. */
export function materialField(node: WorkflowNode, entry: CatalogEntry): MaterialField | undefined {
  if (entry.presentation?.style !== "material") return undefined;
  const name = entry.presentation.primary_argument;
  const field = entry.inputs.find((input) => input.name === name);
  if (!field) return undefined;
  const value = Object.prototype.hasOwnProperty.call(node.arguments, field.name) ? node.arguments[field.name] : undefined;
  // A connected text, number or choice is not edited here, where a keystroke would replace the
  // connection unseen; the inspector's source switch replaces it.
  if ((node.kind === "choice.value" || SCALAR_TYPES.has(field.type)) && isGraphReference(value)) return { field, editor: { kind: "connected" } };
  if (node.kind === "choice.value") {
    const options = Array.isArray(node.arguments.options) ? node.arguments.options : [];
    const texts = [...new Set(options.filter((option): option is string => typeof option === "string"))];
    return { field, editor: { kind: "choice-value", options: texts } };
  }
  if (SCALAR_TYPES.has(field.type)) {
    const choices = fieldChoices(field);
    if (choices) return { field, editor: { kind: "field-choice", choices } };
    if (field.type === "boolean") return { field, editor: { kind: "boolean" } };
    if (field.type === "integer" || field.type === "number") return { field, editor: { kind: "number" } };
    const long = field.multiline === true || node.kind === "text.template";
    return { field, editor: { kind: long ? "text-area" : "text" } };
  }
  if (field.type.startsWith("asset")) return { field, editor: { kind: "asset" } };
  if (node.kind === "text.join" && Array.isArray(value)) return { field, editor: { kind: "join", count: value.length } };
  return { field, editor: { kind: "json" } };
}

/** The prompt a non-material card edits inline, unless its value is something other than text. */
export function inlinePromptField(node: WorkflowNode, entry: CatalogEntry): CatalogField | undefined {
  if (entry.presentation?.style === "material") return undefined;
  const field = entry.inputs.find((input) => input.name === "prompt");
  if (!field || field.type !== "string" || field.secret === true) return undefined;
  const value = node.arguments.prompt;
  return value === undefined || typeof value === "string" ? field : undefined;
}

function editorHeight(editor: MaterialEditor): number {
  switch (editor.kind) {
    case "text-area":
    case "json":
      return CARD.textArea;
    case "join":
      return Math.max(1, editor.count) * (CARD.control + CARD.listGap) - CARD.listGap;
    default:
      return CARD.control;
  }
}

// ---------------------------------------------------------------------------------------------
// Model row

/** The selected target's models, and what the canvas can do with them. */
export interface CardModels {
  installed: readonly string[];
  canInstall: boolean;
  canRace: boolean;
}

export interface ModelRow {
  /** The node's model when it is non-empty text. */
  current: string | undefined;
  candidates: string[];
  /** The current model is not among the target's (known, non-empty) installed models. */
  missing: boolean;
  install: boolean;
  /** The models a comparison races: the first candidates, none when no comparison is offered. */
  race: string[];
}

/** The card's model row: shown when the entry takes a model and at least one is on offer. */
export function modelRow(node: WorkflowNode, entry: CatalogEntry, models: CardModels): ModelRow | undefined {
  if (modelFieldFor(entry) === undefined) return undefined;
  const value = Object.prototype.hasOwnProperty.call(node.arguments, MODEL_FIELD) ? node.arguments[MODEL_FIELD] : undefined;
  const current = typeof value === "string" && value !== "" ? value : undefined;
  const candidates = candidateModels(entry, current, models.installed);
  if (candidates.length === 0) return undefined;
  const missing = current !== undefined && models.installed.length > 0 && !models.installed.includes(current);
  const race = models.canRace && candidates.length >= 2 ? candidates.slice(0, MAX_RACE_MODELS) : [];
  return { current, candidates, missing, install: missing && models.canInstall, race };
}

// ---------------------------------------------------------------------------------------------
// Workflow card

/** What a card shows beside its node: each changes the card's height. */
export interface CardShows {
  /** The target's models; only for an entry that takes a model. */
  models?: CardModels;
  /** The canvas run's execution state of the node is shown. */
  execution: boolean;
  /** The node has an output to show (a run preview or a pin). */
  output: boolean;
  /** The "Edit prompt & model" disclosure is open. */
  editOpen: boolean;
  /**
   * With an output: how far below the card's top the nearest card below it begins (one that
   * shares some of its width); none when none does.
   */
  room?: number;
}

export const NOTHING_SHOWN: CardShows = { execution: false, output: false, editOpen: false };

export interface WorkflowCardLayout {
  width: number;
  height: number;
  creative: boolean;
  /** The network badge is shown (Easy shows it only when network access is required). */
  badge: boolean;
  execution: boolean;
  /** The output panel below the editors (a creative card shows its output in its media stage). */
  output: boolean;
  /** The media stage shows the node's output. */
  stageOutput: boolean;
  /** The height of the output's section: the media stage showing it, or the panel with its gap. */
  outputArea: number;
  /** The prompt and model fold into the "Edit prompt & model" disclosure, open or not. */
  fold?: { open: boolean };
  prompt?: CatalogField;
  model?: ModelRow;
  material?: MaterialField;
  inputs: InputPortRow[];
  outputs: CatalogField[];
  chips: ArgumentSummary[];
  /** Top of the ports section, its first row, and its number of rows. */
  portsTop: number;
  firstRow: number;
  rows: number;
  handles: NodeHandle[];
}

const portHandle = (id: string, type: "source" | "target", x: number, rowTop: number): NodeHandle => ({
  id,
  type,
  position: type === "target" ? Position.Left : Position.Right,
  x: x - PORT_HANDLE / 2,
  y: rowTop + (CARD.portRow - PORT_HANDLE) / 2,
  width: PORT_HANDLE,
  height: PORT_HANDLE,
});

/**
 * The output's section: as high as it may be, but no higher than the room below the card leaves
 * beside the card's other sections (`rest`) and the clearance, so that an output never reaches
 * the card below; never lower than the stage's placeholder (a stage showing an output grows no
 * less than it) or the panel's least.
 */
function outputAreaHeight(stage: boolean, room: number | undefined, rest: number): number {
  const [least, most] = stage ? [CARD.media, CARD.stageOutput] : [CARD.outputLeast, CARD.output];
  if (room === undefined) return most;
  return Math.max(least, Math.min(most, Math.floor(room - CARD.outputClearance - rest)));
}

export function workflowCardLayout(
  node: WorkflowNode,
  entry: CatalogEntry | undefined,
  mode: OstrelMode,
  shows: CardShows = NOTHING_SHOWN,
): WorkflowCardLayout {
  const pro = mode === "pro";
  const width = WORKFLOW_CARD_WIDTH[mode];
  const creative = !pro && entry !== undefined && entry.outputs.some((output) => output.type.startsWith("asset"));
  const badge = pro || networkRequirement(entry).state === "required";
  const prompt = entry ? inlinePromptField(node, entry) : undefined;
  const material = entry ? materialField(node, entry) : undefined;
  const model = entry && shows.models ? modelRow(node, entry, shows.models) : undefined;
  const stageOutput = creative && shows.output;
  const output = !creative && shows.output;
  const fold = stageOutput && (prompt !== undefined || model !== undefined) ? { open: shows.editOpen } : undefined;
  const editors = fold === undefined || fold.open;
  const inputs = entry ? inputPortRows(node, entry, mode) : [];
  const outputs = entry ? entry.outputs : [];
  const dropped = new Set([prompt?.name, material?.field.name]);
  const chips = pro ? argumentSummaries(node, entry, 2).filter((chip) => !dropped.has(chip.name)) : [];

  const inputRows = inputs.reduce((count, row) => count + 1 + row.nested.length, 0);
  const rows = Math.max(inputRows, outputs.length, 1);
  // Every section but the output's, from the top down.
  let above = CARD.strip + (pro ? CARD.header : CARD.easyHeader);
  if (shows.execution) above += CARD.execution;
  if (badge) above += CARD.badge;
  if (creative && !stageOutput) above += CARD.media;
  if (fold) above += CARD.disclosure;
  if (prompt && editors) above += CARD.editorPadding + CARD.editorLabel + CARD.textArea;
  if (model && editors) above += CARD.modelRow;
  if (material) above += CARD.editorPadding + CARD.editorLabel + editorHeight(material.editor);
  const ports = CARD.portsPadding + (pro ? CARD.portHeading : 0) + rows * CARD.portRow + CARD.portsPadding;
  const below = ports + (chips.length > 0 ? CARD.chips : 0) + (pro ? CARD.footer : 0) + CARD.bottom;
  const outputArea = stageOutput || output ? outputAreaHeight(stageOutput, shows.room, above + below) : 0;

  const portsTop = above + outputArea;
  const firstRow = portsTop + CARD.portsPadding + (pro ? CARD.portHeading : 0);
  const height = portsTop + below;

  const handles: NodeHandle[] = [
    { id: ORDER_INPUT_HANDLE, type: "target", position: Position.Top, x: (width - ORDER_HANDLE.width) / 2, y: -ORDER_HANDLE.height / 2, ...ORDER_HANDLE },
  ];
  let row = 0;
  for (const input of inputs) {
    handles.push(portHandle(input.field.name, "target", 0, firstRow + row * CARD.portRow));
    row += 1;
    for (const port of input.nested) {
      handles.push(portHandle(argumentPathHandle(port.path), "target", 0, firstRow + row * CARD.portRow));
      row += 1;
    }
  }
  outputs.forEach((output, index) => handles.push(portHandle(output.name, "source", width, firstRow + index * CARD.portRow)));
  handles.push({
    id: ORDER_OUTPUT_HANDLE,
    type: "source",
    position: Position.Bottom,
    x: (width - ORDER_HANDLE.width) / 2,
    y: height - ORDER_HANDLE.height / 2,
    ...ORDER_HANDLE,
  });

  return {
    width,
    height,
    creative,
    badge,
    execution: shows.execution,
    output,
    stageOutput,
    outputArea,
    ...(fold ? { fold } : {}),
    ...(prompt && editors ? { prompt } : {}),
    ...(model && editors ? { model } : {}),
    material,
    inputs,
    outputs,
    chips,
    portsTop,
    firstRow,
    rows,
    handles,
  };
}

// ---------------------------------------------------------------------------------------------
// Graph input and output cards

/** The input card previews media when its asset value is a path. */
export function inputCardHasMedia(definition: GraphInputDefinition, value: JsonValue | undefined): boolean {
  return definition.type.startsWith("asset") && typeof value === "string" && !isGraphReference(value);
}

export interface SmallCardLayout {
  width: number;
  height: number;
  handles: NodeHandle[];
}

export function graphInputCardLayout(definition: GraphInputDefinition, value: JsonValue | undefined, mode: OstrelMode): SmallCardLayout {
  const width = INPUT_CARD_WIDTH[mode];
  const header = mode === "pro" ? INPUT_CARD.header : INPUT_CARD.easyHeader;
  const height = header + (inputCardHasMedia(definition, value) ? INPUT_CARD.media : INPUT_CARD.text);
  const handle: NodeHandle = {
    id: GRAPH_INPUT_HANDLE,
    type: "source",
    position: Position.Right,
    x: width - PORT_HANDLE / 2,
    y: (header - PORT_HANDLE) / 2,
    width: PORT_HANDLE,
    height: PORT_HANDLE,
  };
  return { width, height, handles: [handle] };
}

export function graphOutputCardLayout(): SmallCardLayout {
  const { width, height } = OUTPUT_CARD;
  return {
    width,
    height,
    handles: [
      {
        id: GRAPH_OUTPUT_HANDLE,
        type: "target",
        position: Position.Left,
        x: -PORT_HANDLE / 2,
        y: (height - PORT_HANDLE) / 2,
        width: PORT_HANDLE,
        height: PORT_HANDLE,
      },
    ],
  };
}

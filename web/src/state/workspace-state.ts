// Everything the workspace holds: the document history and every piece of view state, with
// the values a newly opened workspace starts from.

import type { CanvasPosition } from "../model/graph";
import type { CatalogEntry } from "../model/catalog";
import type { Diagnostic } from "../model/diagnostics";
import type { EditorSidecar, InputValues, OstrelDocument, WorkflowGraph } from "../model/documents";
import type { DocumentHistory } from "../model/history";
import type { JsonValue } from "../model/json";
import type { OstrelMode, OstrelView } from "../model/modes";
import type { SavedPreset } from "../model/presets";
import type { PublishDraft } from "../model/projects";
import type { CommandDocument, ModelPull, OstrelRun, ProjectSummary, TemplateEntry } from "../model/records";
import type { NodeExecutionState, NodeRunPreview } from "../model/runs/node-preview";
import type { PreflightComparison } from "../backend/replies";

export type Health = "connecting" | "ready" | "error";
export type ToastTone = "success" | "error" | "info";
export type PaletteScope = "all" | "nodes";
export type JsonDocumentTab = "workflow" | "inputs";
export type WorkspaceDialog = "preset" | "save" | "open" | "template" | "publish" | "comfy";

/** A button a toast offers, such as the undo of what it reports. */
export interface ToastAction {
  label: string;
  run(): void;
}

export interface ToastItem {
  id: number;
  tone: ToastTone;
  title: string;
  message?: string;
  action?: ToastAction;
}

export interface TemplateDraft {
  id: string;
  graph: WorkflowGraph;
  inputs: InputValues;
  sidecar: EditorSidecar;
}

export interface Variation {
  label: string;
  run: OstrelRun;
}

export interface WorkspaceState {
  history: DocumentHistory;

  mode: OstrelMode;
  leftCollapsed: boolean;
  rightCollapsed: boolean;
  focusCanvas: boolean;

  catalog: CatalogEntry[];
  executors: string[];
  executor: string;

  selectedNodeIds: string[];
  selectedInputName: string | null;
  selectedOutputName: string | null;
  selectedEditorItemId: string | null;

  view: OstrelView;
  health: Health;
  busy: string | null;

  diagnostics: Diagnostic[];
  diagnosticTitle: string;
  drawerOpen: boolean;

  helpOpen: boolean;
  paletteOpen: boolean;
  paletteScope: PaletteScope;
  /** The canvas point the palette was opened at; read by the item that runs, not rendered. */
  palettePosition: CanvasPosition | null;
  dialog: WorkspaceDialog | null;

  toasts: ToastItem[];

  // The JSON view's texts: null shows the document's own text, so that texts are made only when
  // the view is open; any change of the document sets them back to null (unapplied edits lost).
  jsonText: string | null;
  inputsText: string | null;
  jsonDocument: JsonDocumentTab;
  jsonError: string | null;

  runs: OstrelRun[];
  selectedRun: OstrelRun | null;
  /** A run start is under way; another start waits for it. */
  runStarting: boolean;

  // The canvas run and what the cards show of it, by node id (state/runs.ts).
  canvasRun: OstrelRun | null;
  /** The canvas run was made from the document now in the editor. */
  canvasRunMatches: boolean;
  canvasPreviews: ReadonlyMap<string, NodeRunPreview>;
  /** Empty unless the canvas run matches the document. */
  canvasExecution: ReadonlyMap<string, NodeExecutionState>;
  canvasPins: ReadonlyMap<string, NodeRunPreview>;
  canvasStreamError: string | null;

  variations: Variation[];
  variationField: string | null;
  variationBusy: boolean;
  appRunId: string | null;

  availableModels: string[];
  installedByExecutor: Record<string, string[]>;
  installModel: string | null;
  installPreflight: CommandDocument | null;
  installPreflightError: string | null;
  installPull: ModelPull | null;
  installStarting: boolean;

  preflightDocument: CommandDocument | null;
  preflightComparisons: PreflightComparison[];

  projects: ProjectSummary[];
  templates: TemplateEntry[];
  workflowToolsAvailable: boolean;
  presets: SavedPreset[];
  presetName: string;
  templateDraft: TemplateDraft | null;
  publishDraft: PublishDraft;
  savePath: string;
  comfyWorkflow: JsonValue | null;
  comfyReport: JsonValue | null;
  comfyModel: string;
}

export interface StoredSettings {
  mode: OstrelMode;
  leftCollapsed: boolean;
  rightCollapsed: boolean;
  focusCanvas: boolean;
  presets: SavedPreset[];
}

export function initialWorkspaceState(history: DocumentHistory, stored: StoredSettings): WorkspaceState {
  return {
    history,
    ...stored,
    catalog: [],
    executors: ["local"],
    executor: "local",
    selectedNodeIds: [],
    selectedInputName: null,
    selectedOutputName: null,
    selectedEditorItemId: null,
    view: "canvas",
    health: "connecting",
    busy: null,
    diagnostics: [],
    diagnosticTitle: "Ready",
    drawerOpen: false,
    helpOpen: false,
    paletteOpen: false,
    paletteScope: "all",
    palettePosition: null,
    dialog: null,
    toasts: [],
    jsonText: null,
    inputsText: null,
    jsonDocument: "workflow",
    jsonError: null,
    runs: [],
    selectedRun: null,
    runStarting: false,
    canvasRun: null,
    canvasRunMatches: false,
    canvasPreviews: new Map(),
    canvasExecution: new Map(),
    canvasPins: new Map(),
    canvasStreamError: null,
    variations: [],
    variationField: null,
    variationBusy: false,
    appRunId: null,
    availableModels: [],
    installedByExecutor: {},
    installModel: null,
    installPreflight: null,
    installPreflightError: null,
    installPull: null,
    installStarting: false,
    preflightDocument: null,
    preflightComparisons: [],
    projects: [],
    templates: [],
    workflowToolsAvailable: false,
    presetName: "",
    templateDraft: null,
    publishDraft: { template_id: "workflow-template", title: "", description: "", tags: "" },
    savePath: "workflows/untitled",
    comfyWorkflow: null,
    comfyReport: null,
    comfyModel: "image-krea2-turbo",
  };
}

/** The present document of the history. */
export const documentOf = (state: WorkspaceState): OstrelDocument => state.history.present;

const NO_MODELS: readonly string[] = [];

/** The models installed on the selected target; none while that target's list is unknown. */
export const modelsOnTarget = (state: WorkspaceState): readonly string[] =>
  Object.prototype.hasOwnProperty.call(state.installedByExecutor, state.executor) ? state.installedByExecutor[state.executor]! : NO_MODELS;

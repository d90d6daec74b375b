// The UI's one way to reach the backend: typed methods over the IPC commands, each reply decoded
// strictly under the path "<channel prefix> <command>", plus the two polling loops.

import { desktopBridge, IPC_CHANNEL_PREFIX, isNativeDesktop } from "./bridge";
import {
  booleanValue,
  decodeArray,
  decodeBytes,
  decodeCatalogEntry,
  decodeCommandDocument,
  decodeEditorSidecar,
  decodeJsonObject,
  decodeJsonValue,
  decodeModelPull,
  decodeOstrelDocument,
  decodeOstrelProject,
  decodeOstrelProjectPackage,
  decodeOstrelRun,
  decodeProjectSummary,
  decodeTemplateEntry,
  decodeWorkflowGraph,
  nullableString,
  numberValue,
  recordValue,
  stringValue,
  type CatalogEntry,
  type CommandDocument,
  type Decoder,
  type EditorSidecar,
  type InputValues,
  type JsonObject,
  type JsonValue,
  type ModelPull,
  type OstrelDocument,
  type OstrelProject,
  type OstrelProjectPackage,
  type OstrelRun,
  type ProjectSummary,
  type TemplateEntry,
  type WorkflowGraph,
  type WorkflowProgram,
} from "./decode";

export { isNativeDesktop };

export type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

// ---------------------------------------------------------------------------------------------
// Types of the bridge

export interface DesktopCommandStatus {
  path: string | null;
  available: boolean;
  version: string | null;
  error: string | null;
}

export interface DesktopStatus {
  app_version: string;
  platform: string;
  architecture: string;
  config_path: string;
  workspace: string;
  onboarding_complete: boolean;
  vorn_run: DesktopCommandStatus;
  workflow_tools: DesktopCommandStatus;
}

export interface DesktopConfiguration {
  workspace: string;
  vorn_run_command: string;
  workflow_tools_command: string;
  onboarding_complete: boolean;
}

export interface ImportedAsset {
  name: string;
  path: string;
  content_type: string;
  size_bytes: number;
}

export type CheckMode = "validate" | "preflight";

export interface CatalogResult {
  nodes: CatalogEntry[];
}

export interface SavedProject {
  status: string;
  path: string;
}

export interface PreflightComparison {
  executor: string;
  document: CommandDocument;
}

export interface CompiledProgram {
  graph: WorkflowGraph;
  report: JsonValue;
  document: CommandDocument;
}

export interface TemplateCatalog {
  templates: TemplateEntry[];
}

export interface TemplatesReply {
  available: boolean;
  document: CommandDocument<TemplateCatalog> | null;
}

export interface LoadedTemplate {
  graph: WorkflowGraph;
  inputs: InputValues;
  sidecar: EditorSidecar;
  document: CommandDocument;
}

export interface PublishedTemplate {
  template: TemplateEntry;
  document: CommandDocument;
}

export interface TemplatePublication {
  template_id: string;
  title: string;
  description: string;
  tags: string[];
}

export interface ModelPullOptions {
  acceptLicense?: boolean;
  allowUnsupported?: boolean;
  force?: boolean;
}

export type ExecutionScope = "local";

/** What the workspace needs of a backend; the desktop bridge is one implementation. */
export interface OstrelRuntime {
  executionScope?: ExecutionScope;
  catalog(): Promise<CommandDocument<CatalogResult>>;
  executors(): Promise<CommandDocument>;
  models(): Promise<CommandDocument>;
  probeExecutor(reference: string): Promise<CommandDocument>;
  projects(): Promise<{ projects: ProjectSummary[] }>;
  loadProject(path: string): Promise<OstrelProject>;
  saveProject(project: OstrelProject): Promise<SavedProject>;
  exportProject(document: OstrelDocument): Promise<OstrelProjectPackage>;
  importProject(value: unknown): Promise<OstrelDocument>;
  check(mode: CheckMode, graph: WorkflowGraph, inputs: InputValues, executor: string): Promise<CommandDocument>;
  comparePreflight(
    graph: WorkflowGraph,
    inputs: InputValues,
    executors: string[],
  ): Promise<{ comparisons: PreflightComparison[] }>;
  compileProgram(program: WorkflowProgram): Promise<CompiledProgram>;
  startRun(graph: WorkflowGraph, inputs: InputValues, executor: string): Promise<OstrelRun>;
  listRuns(): Promise<{ runs: OstrelRun[] }>;
  inspectRun(id: string): Promise<OstrelRun>;
  watchRun(id: string, onRun: (run: OstrelRun) => void, signal?: AbortSignal): Promise<void>;
  cancelRun(id: string): Promise<OstrelRun>;
  fetchRun(id: string, allArtifacts: boolean, artifactNames?: string[]): Promise<OstrelRun>;
  retryRun(id: string): Promise<OstrelRun>;
  resumeRun(id: string): Promise<OstrelRun>;
  artifactBlob(id: string, path: string, contentType?: string): Promise<Blob>;
  importAssets(paths: string[]): Promise<{ assets: ImportedAsset[] }>;
  importRunArtifact(id: string, path: string): Promise<ImportedAsset>;
  inputAssetBlob(path: string, contentType?: string): Promise<Blob>;
  templates(): Promise<TemplatesReply>;
  loadTemplate(templateId: string): Promise<LoadedTemplate>;
  publishTemplate(graph: WorkflowGraph, inputs: InputValues, template: TemplatePublication): Promise<PublishedTemplate>;
  inspectComfy(workflow: JsonValue): Promise<CommandDocument>;
  importComfy(workflow: JsonValue, model: string): Promise<LoadedTemplate>;
  canInstallModels(): boolean;
  modelPreflight(model: string): Promise<CommandDocument>;
  startModelPull(model: string, options?: ModelPullOptions): Promise<ModelPull>;
  inspectModelPull(model: string): Promise<ModelPull>;
  watchModelPull(model: string, onPull: (pull: ModelPull) => void, signal?: AbortSignal): Promise<void>;
}

// ---------------------------------------------------------------------------------------------
// Reply decoders

export function decodeDesktopCommandStatus(value: unknown, path = "command status"): DesktopCommandStatus {
  const record = recordValue(value, path);
  return {
    path: nullableString(record.path, `${path}.path`),
    available: booleanValue(record.available, `${path}.available`),
    version: nullableString(record.version, `${path}.version`),
    error: nullableString(record.error, `${path}.error`),
  };
}

export function decodeDesktopStatus(value: unknown, path = "desktop status"): DesktopStatus {
  const record = recordValue(value, path);
  return {
    app_version: stringValue(record.app_version, `${path}.app_version`),
    platform: stringValue(record.platform, `${path}.platform`),
    architecture: stringValue(record.architecture, `${path}.architecture`),
    config_path: stringValue(record.config_path, `${path}.config_path`),
    workspace: stringValue(record.workspace, `${path}.workspace`),
    onboarding_complete: booleanValue(record.onboarding_complete, `${path}.onboarding_complete`),
    vorn_run: decodeDesktopCommandStatus(record.vorn_run, `${path}.vorn_run`),
    workflow_tools: decodeDesktopCommandStatus(record.workflow_tools, `${path}.workflow_tools`),
  };
}

function decodeCatalogResult(value: unknown, path = "catalog"): CatalogResult {
  const record = recordValue(value, path);
  return { nodes: decodeArray(record.nodes, decodeCatalogEntry, `${path}.nodes`) };
}

export function decodeCatalogCommand(value: unknown, path = "catalog command"): CommandDocument<CatalogResult> {
  return decodeCommandDocument(value, decodeCatalogResult, path);
}

export function decodeJsonCommand(value: unknown, path = "command"): CommandDocument {
  return decodeCommandDocument(value, decodeJsonValue, path);
}

export function decodeProjects(value: unknown, path = "projects"): { projects: ProjectSummary[] } {
  const record = recordValue(value, path);
  return { projects: decodeArray(record.projects, decodeProjectSummary, `${path}.projects`) };
}

export function decodeSavedProject(value: unknown, path = "saved project"): SavedProject {
  const record = recordValue(value, path);
  return { status: stringValue(record.status, `${path}.status`), path: stringValue(record.path, `${path}.path`) };
}

function decodeComparison(value: unknown, path = "comparison"): PreflightComparison {
  const record = recordValue(value, path);
  return {
    executor: stringValue(record.executor, `${path}.executor`),
    document: decodeJsonCommand(record.document, `${path}.document`),
  };
}

export function decodeComparisons(value: unknown, path = "comparisons"): { comparisons: PreflightComparison[] } {
  const record = recordValue(value, path);
  return { comparisons: decodeArray(record.comparisons, decodeComparison, `${path}.comparisons`) };
}

export function decodeCompiledProgram(value: unknown, path = "compiled program"): CompiledProgram {
  const record = recordValue(value, path);
  return {
    graph: decodeWorkflowGraph(record.graph, `${path}.graph`),
    report: decodeJsonValue(record.report, `${path}.report`),
    document: decodeJsonCommand(record.document, `${path}.document`),
  };
}

export function decodeRuns(value: unknown, path = "runs"): { runs: OstrelRun[] } {
  const record = recordValue(value, path);
  return { runs: decodeArray(record.runs, decodeOstrelRun, `${path}.runs`) };
}

export function decodeImportedAsset(value: unknown, path = "imported asset"): ImportedAsset {
  const record = recordValue(value, path);
  return {
    name: stringValue(record.name, `${path}.name`),
    path: stringValue(record.path, `${path}.path`),
    content_type: stringValue(record.content_type, `${path}.content_type`),
    size_bytes: numberValue(record.size_bytes, `${path}.size_bytes`),
  };
}

export function decodeImportedAssets(value: unknown, path = "imported assets"): { assets: ImportedAsset[] } {
  const record = recordValue(value, path);
  return { assets: decodeArray(record.assets, decodeImportedAsset, `${path}.assets`) };
}

function decodeTemplateCatalog(value: unknown, path = "template catalog"): TemplateCatalog {
  const record = recordValue(value, path);
  return { templates: decodeArray(record.templates, decodeTemplateEntry, `${path}.templates`) };
}

export function decodeTemplates(value: unknown, path = "templates"): TemplatesReply {
  const record = recordValue(value, path);
  const available = booleanValue(record.available, `${path}.available`);
  const document =
    record.document === null ? null : decodeCommandDocument(record.document, decodeTemplateCatalog, `${path}.document`);
  return { available, document };
}

export function decodeLoadedTemplate(value: unknown, path = "loaded template"): LoadedTemplate {
  const record = recordValue(value, path);
  return {
    graph: decodeWorkflowGraph(record.graph, `${path}.graph`),
    inputs: decodeJsonObject(record.inputs, `${path}.inputs`),
    sidecar: decodeEditorSidecar(record.sidecar, `${path}.sidecar`),
    document: decodeJsonCommand(record.document, `${path}.document`),
  };
}

export function decodePublishedTemplate(value: unknown, path = "published template"): PublishedTemplate {
  const record = recordValue(value, path);
  return {
    template: decodeTemplateEntry(record.template, `${path}.template`),
    document: decodeJsonCommand(record.document, `${path}.document`),
  };
}

function decodeImportedRunArtifact(value: unknown, path = "imported run artifact"): ImportedAsset {
  const record = recordValue(value, path);
  return decodeImportedAsset(record.asset, `${path}.asset`);
}

// ---------------------------------------------------------------------------------------------
// Polling loops

const RUN_POLL_MS = 350;
const MODEL_PULL_POLL_MS = 500;
const FINAL_RUN_STATES = new Set(["finished", "failed", "cancelled"]);

// Resolves after `ms`, or at once when the signal aborts (never rejects).
function pause(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal?.aborted) return resolve();
    const done = () => {
      clearTimeout(timer);
      signal?.removeEventListener("abort", done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal?.addEventListener("abort", done, { once: true });
  });
}

/** Inspects a run until it ends or the signal aborts; a failed inspection rejects, unretried. */
export async function pollRun(
  inspect: (id: string) => Promise<OstrelRun>,
  id: string,
  onRun: (run: OstrelRun) => void,
  signal?: AbortSignal,
): Promise<void> {
  while (!signal?.aborted) {
    const run = await inspect(id);
    onRun(run);
    if (FINAL_RUN_STATES.has(run.state)) return;
    await pause(RUN_POLL_MS, signal);
  }
}

/** Inspects a model pull until it is installed or failed, or the signal aborts. */
export async function pollModelPull(
  inspect: (model: string) => Promise<ModelPull>,
  model: string,
  onPull: (pull: ModelPull) => void,
  signal?: AbortSignal,
): Promise<void> {
  while (!signal?.aborted) {
    let pull: ModelPull;
    try {
      pull = await inspect(model);
    } catch {
      if (signal?.aborted) return;
      throw new Error(`Lost track of the ${model} install.`);
    }
    onPull(pull);
    if (pull.state === "installed" || pull.state === "failed") return;
    await pause(MODEL_PULL_POLL_MS, signal);
  }
}

// ---------------------------------------------------------------------------------------------
// The desktop bridge

export class NativeRuntime implements OstrelRuntime {
  // `executionScope` stays unset: the desktop runs everything locally.
  private readonly invoke: Invoke;

  constructor(invoke?: Invoke) {
    this.invoke = invoke ?? ((command, args) => desktopBridge().invoke(command, args));
  }

  // An error reply rejects with its text as it came; only a reply that arrived is decoded.
  private async call<T>(command: string, args: Record<string, unknown> | undefined, decode: Decoder<T>): Promise<T> {
    const reply = await (args === undefined ? this.invoke(command) : this.invoke(command, args));
    return decode(reply, `${IPC_CHANNEL_PREFIX} ${command}`);
  }

  // Desktop-only methods (setup screens and settings).

  status(): Promise<DesktopStatus> {
    return this.call("ostrel_status", undefined, decodeDesktopStatus);
  }

  configure(request: DesktopConfiguration): Promise<DesktopStatus> {
    return this.call("ostrel_configure", { request }, decodeDesktopStatus);
  }

  discoverTools(): Promise<DesktopStatus> {
    return this.call("ostrel_discover_tools", undefined, decodeDesktopStatus);
  }

  openRuntimeDownloads(): Promise<JsonObject> {
    return this.call("ostrel_open_runtime_downloads", undefined, decodeJsonObject);
  }

  plugins(): Promise<CommandDocument> {
    return this.call("ostrel_plugins", undefined, decodeJsonCommand);
  }

  setupPlugin(id: string, confirmed: boolean): Promise<CommandDocument> {
    return this.call("ostrel_setup_plugin", { request: { id, confirmed } }, decodeJsonCommand);
  }

  verifyLocal(): Promise<JsonObject> {
    return this.call("ostrel_verify_local", undefined, decodeJsonObject);
  }

  // The workspace's methods.

  catalog(): Promise<CommandDocument<CatalogResult>> {
    return this.call("ostrel_catalog", undefined, decodeCatalogCommand);
  }

  executors(): Promise<CommandDocument> {
    return this.call("ostrel_executors", undefined, decodeJsonCommand);
  }

  models(): Promise<CommandDocument> {
    return this.call("ostrel_models", undefined, decodeJsonCommand);
  }

  probeExecutor(reference: string): Promise<CommandDocument> {
    return this.call("ostrel_executor_probe", { value: reference }, decodeJsonCommand);
  }

  projects(): Promise<{ projects: ProjectSummary[] }> {
    return this.call("ostrel_projects", undefined, decodeProjects);
  }

  loadProject(path: string): Promise<OstrelProject> {
    return this.call("ostrel_load_project", { value: path }, decodeOstrelProject);
  }

  saveProject(project: OstrelProject): Promise<SavedProject> {
    const request: Record<string, unknown> = {
      path: project.path,
      graph: project.graph,
      inputs: project.inputs,
      sidecar: project.sidecar,
    };
    if (project.program !== undefined) request.program = project.program;
    return this.call("ostrel_save_project", { request }, decodeSavedProject);
  }

  exportProject(document: OstrelDocument): Promise<OstrelProjectPackage> {
    return this.call("ostrel_export_project", { request: document }, decodeOstrelProjectPackage);
  }

  importProject(value: unknown): Promise<OstrelDocument> {
    return this.call("ostrel_import_project", { request: value }, decodeOstrelDocument);
  }

  check(mode: CheckMode, graph: WorkflowGraph, inputs: InputValues, executor: string): Promise<CommandDocument> {
    return this.call("ostrel_check", { request: { mode, graph, inputs, executor } }, decodeJsonCommand);
  }

  comparePreflight(
    graph: WorkflowGraph,
    inputs: InputValues,
    executors: string[],
  ): Promise<{ comparisons: PreflightComparison[] }> {
    return this.call("ostrel_compare_preflight", { request: { graph, inputs, executors } }, decodeComparisons);
  }

  compileProgram(program: WorkflowProgram): Promise<CompiledProgram> {
    return this.call("ostrel_compile_program", { request: { program } }, decodeCompiledProgram);
  }

  startRun(graph: WorkflowGraph, inputs: InputValues, executor: string): Promise<OstrelRun> {
    return this.call("ostrel_start_run", { request: { graph, inputs, executor } }, decodeOstrelRun);
  }

  listRuns(): Promise<{ runs: OstrelRun[] }> {
    return this.call("ostrel_list_runs", undefined, decodeRuns);
  }

  inspectRun(id: string): Promise<OstrelRun> {
    return this.call("ostrel_inspect_run", { value: id }, decodeOstrelRun);
  }

  watchRun(id: string, onRun: (run: OstrelRun) => void, signal?: AbortSignal): Promise<void> {
    return pollRun((runId) => this.inspectRun(runId), id, onRun, signal);
  }

  cancelRun(id: string): Promise<OstrelRun> {
    return this.call("ostrel_cancel_run", { value: id }, decodeOstrelRun);
  }

  fetchRun(id: string, allArtifacts: boolean, artifactNames: string[] = []): Promise<OstrelRun> {
    return this.call(
      "ostrel_fetch_run",
      { request: { id, all_artifacts: allArtifacts, artifact_names: artifactNames } },
      decodeOstrelRun,
    );
  }

  retryRun(id: string): Promise<OstrelRun> {
    return this.call("ostrel_retry_run", { value: id }, decodeOstrelRun);
  }

  resumeRun(id: string): Promise<OstrelRun> {
    return this.call("ostrel_resume_run", { value: id }, decodeOstrelRun);
  }

  async artifactBlob(id: string, path: string, contentType?: string): Promise<Blob> {
    const bytes = await this.call("ostrel_artifact", { id, path }, decodeBytes);
    return new Blob([bytes], contentType === undefined ? undefined : { type: contentType });
  }

  importAssets(paths: string[]): Promise<{ assets: ImportedAsset[] }> {
    return this.call("ostrel_import_assets", { request: { paths } }, decodeImportedAssets);
  }

  importRunArtifact(id: string, path: string): Promise<ImportedAsset> {
    return this.call("ostrel_import_run_artifact", { request: { id, path } }, decodeImportedRunArtifact);
  }

  async inputAssetBlob(path: string, contentType?: string): Promise<Blob> {
    const bytes = await this.call("ostrel_input_asset", { path }, decodeBytes);
    return new Blob([bytes], contentType === undefined ? undefined : { type: contentType });
  }

  templates(): Promise<TemplatesReply> {
    return this.call("ostrel_templates", undefined, decodeTemplates);
  }

  loadTemplate(templateId: string): Promise<LoadedTemplate> {
    return this.call("ostrel_load_template", { value: templateId }, decodeLoadedTemplate);
  }

  publishTemplate(graph: WorkflowGraph, inputs: InputValues, template: TemplatePublication): Promise<PublishedTemplate> {
    const { template_id, title, description, tags } = template;
    return this.call(
      "ostrel_publish_template",
      { request: { graph, inputs, template_id, title, description, tags } },
      decodePublishedTemplate,
    );
  }

  inspectComfy(workflow: JsonValue): Promise<CommandDocument> {
    return this.call("ostrel_inspect_comfy", { request: { workflow } }, decodeJsonCommand);
  }

  importComfy(workflow: JsonValue, model: string): Promise<LoadedTemplate> {
    return this.call("ostrel_import_comfy", { request: { workflow, model } }, decodeLoadedTemplate);
  }

  canInstallModels(): boolean {
    return true;
  }

  modelPreflight(model: string): Promise<CommandDocument> {
    return this.call("ostrel_model_preflight", { request: { target: model } }, decodeJsonCommand);
  }

  startModelPull(model: string, options: ModelPullOptions = {}): Promise<ModelPull> {
    const request = {
      target: model,
      accept_license: options.acceptLicense ?? false,
      allow_unsupported: options.allowUnsupported ?? false,
      force: options.force ?? false,
    };
    return this.call("ostrel_model_pull", { request }, decodeModelPull);
  }

  inspectModelPull(model: string): Promise<ModelPull> {
    return this.call("ostrel_inspect_model_pull", { value: model }, decodeModelPull);
  }

  watchModelPull(model: string, onPull: (pull: ModelPull) => void, signal?: AbortSignal): Promise<void> {
    return pollModelPull((id) => this.inspectModelPull(id), model, onPull, signal);
  }
}

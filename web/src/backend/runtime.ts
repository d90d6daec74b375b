// The UI's one way to reach the backend: typed methods over the IPC commands, each reply decoded
// strictly under the path "<channel prefix> <command>", plus the two polling loops.

import { decodeBytes } from "./bytes";
import { type Invoke, invokeCommand } from "./invoke";
import { pollModelPull, pollRun } from "./polling";
import {
  type CatalogResult,
  type CheckMode,
  type CompiledProgram,
  type DesktopConfiguration,
  type DesktopStatus,
  type ExecutionScope,
  type ImportedAsset,
  type LoadedTemplate,
  type ModelPullOptions,
  type PreflightComparison,
  type PublishedTemplate,
  type SavedProject,
  type TemplatesReply,
  decodeCatalogCommand,
  decodeComparisons,
  decodeCompiledProgram,
  decodeDesktopStatus,
  decodeImportedAssets,
  decodeJsonCommand,
  decodeLoadedTemplate,
  decodeProjects,
  decodePublishedTemplate,
  decodeRuns,
  decodeSavedProject,
  decodeTemplates,
} from "./replies";
import { desktopBridge } from "../host/bridge";
import {
  type InputValues,
  type OstrelDocument,
  type OstrelProject,
  type OstrelProjectPackage,
  type WorkflowGraph,
  type WorkflowProgram,
  decodeOstrelDocument,
  decodeOstrelProject,
  decodeOstrelProjectPackage,
} from "../model/documents";
import { type Decoder, type JsonObject, type JsonValue, decodeJsonObject } from "../model/json";
import type { TemplatePublication } from "../model/projects";
import {
  type CommandDocument,
  type ModelPull,
  type OstrelRun,
  type ProjectSummary,
  decodeModelPull,
  decodeOstrelRun,
} from "../model/records";
import { decodeImportedRunArtifact } from "./replies";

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


export class NativeRuntime implements OstrelRuntime {
  // `executionScope` stays unset: the desktop runs everything locally.
  private readonly invoke: Invoke;

  constructor(invoke?: Invoke) {
    this.invoke = invoke ?? ((command, args) => desktopBridge().invoke(command, args));
  }

  // An error reply rejects with its text as it came; only a reply that arrived is decoded.
  private call<T>(command: string, args: Record<string, unknown> | undefined, decode: Decoder<T>): Promise<T> {
    return invokeCommand(this.invoke, command, args, decode);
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

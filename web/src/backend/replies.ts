// Reply types of the IPC commands and their decoders, each strict under the reply's path.

import { type CatalogEntry, decodeCatalogEntry } from "../model/catalog";
import {
  type EditorSidecar,
  type InputValues,
  type WorkflowGraph,
  decodeEditorSidecar,
  decodeWorkflowGraph,
} from "../model/documents";
import {
  type JsonValue,
  booleanValue,
  decodeArray,
  decodeJsonObject,
  decodeJsonValue,
  nullableString,
  numberValue,
  recordValue,
  stringValue,
} from "../model/json";
import {
  type CommandDocument,
  type OstrelRun,
  type ProjectSummary,
  type TemplateEntry,
  decodeCommandDocument,
  decodeOstrelRun,
  decodeProjectSummary,
  decodeTemplateEntry,
} from "../model/records";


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

export interface ModelPullOptions {
  acceptLicense?: boolean;
  allowUnsupported?: boolean;
  force?: boolean;
}

export type ExecutionScope = "local";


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

export function decodeImportedRunArtifact(value: unknown, path = "imported run artifact"): ImportedAsset {
  const record = recordValue(value, path);
  return decodeImportedAsset(record.asset, `${path}.asset`);
}

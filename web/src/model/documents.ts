// Workflow documents: graph, editor sidecar, workflow program and the whole-document forms.

import {
  RecordBuilder,
  arrayOf,
  builder,
  decodeFieldType,
  decodeJsonObject,
  decodeJsonValue,
  exactly,
  memberOf,
  memberPath,
  numberValue,
  oneOf,
  optionalBoolean,
  optionalNumber,
  optionalString,
  pathsOnFailure,
  recordOf,
  recordValue,
  stringArray,
  stringValue,
  type FieldType,
  type JsonObject,
  type JsonValue,
} from "./json";

// ---------------------------------------------------------------------------------------------
// Workflow documents

export const WORKFLOW_GRAPH_KIND = "vorn.run/workflow-graph";
export const EDITOR_SIDECAR_KIND = "vorn.run/workflow-editor";
export const WORKFLOW_PROGRAM_KIND = "vorn.run/workflow-program";
export const PROJECT_PACKAGE_CONTRACT = "vorn.run/graph-ostrel-project.v1";

export type CachePolicy = "auto" | "never" | "refresh";

export interface GraphReference extends JsonObject {
  $ref: string;
}

export interface GraphInputDefinition {
  type: FieldType;
  required?: boolean;
  values?: string[];
  description?: string;
  default?: JsonValue;
  minimum?: number;
  maximum?: number;
  step?: number;
  multiline?: boolean;
}

export interface NodeExecution {
  cache?: CachePolicy;
  max_attempts?: number;
  timeout_seconds?: number;
}

export interface WorkflowNode {
  id: string;
  kind: string;
  provider?: string;
  arguments: Record<string, JsonValue>;
  depends_on?: string[];
  execution?: NodeExecution;
}

export interface GraphExecution {
  max_parallel_nodes?: number;
}

export interface WorkflowGraph {
  schema_version: 1;
  kind: typeof WORKFLOW_GRAPH_KIND;
  name: string;
  inputs: Record<string, GraphInputDefinition>;
  execution?: GraphExecution;
  nodes: WorkflowNode[];
  outputs: Record<string, GraphReference>;
  metadata?: JsonObject;
}

export type InputValues = JsonObject;

export function decodeGraphReference(value: unknown, path = "graph reference"): GraphReference {
  const object = decodeJsonObject(value, path);
  stringValue(memberOf(object, "$ref"), memberPath(path, "$ref"));
  return object as GraphReference;
}

export function decodeGraphInputDefinition(value: unknown, path = "graph input"): GraphInputDefinition {
  const record = builder(value, path);
  record.required("type", decodeFieldType);
  record.optional("required", optionalBoolean);
  record.optional("values", stringArray);
  record.optional("description", optionalString);
  record.optional("default", decodeJsonValue);
  record.optional("minimum", optionalNumber);
  record.optional("maximum", optionalNumber);
  record.optional("step", optionalNumber);
  record.optional("multiline", optionalBoolean);
  return record.build();
}

const decodeCachePolicy = oneOf<CachePolicy>(["auto", "never", "refresh"], "auto, never, or refresh");

export function decodeWorkflowNode(value: unknown, path = "workflow node"): WorkflowNode {
  const record = builder(value, path);
  const executionPath = memberPath(path, "execution");
  const rawExecution = record.get("execution");
  const execution = rawExecution === undefined ? undefined : builder(rawExecution, executionPath);
  // The cache policy is checked before anything else of the node.
  if (execution && execution.get("cache") !== undefined) execution.required("cache", decodeCachePolicy);
  record.required("id", stringValue);
  record.required("kind", stringValue);
  record.optional("provider", optionalString);
  record.required("arguments", recordOf(decodeJsonValue));
  record.optional("depends_on", stringArray);
  if (execution) {
    execution.optional("max_attempts", optionalNumber);
    execution.optional("timeout_seconds", optionalNumber);
    record.set("execution", execution.build());
  }
  return record.build();
}

// An optional `execution` object holding only `max_parallel_nodes`.
function graphExecutionBuilder(record: RecordBuilder): RecordBuilder | undefined {
  const raw = record.get("execution");
  return raw === undefined ? undefined : builder(raw, memberPath(record.path, "execution"));
}

export function decodeWorkflowGraph(value: unknown, path = "workflow graph"): WorkflowGraph {
  return pathsOnFailure(() => {
    const record = builder(value, path);
    record.required("schema_version", exactly(1));
    record.required("kind", exactly(WORKFLOW_GRAPH_KIND));
    const execution = graphExecutionBuilder(record);
    record.required("name", stringValue);
    record.required("inputs", recordOf(decodeGraphInputDefinition));
    if (execution) {
      execution.optional("max_parallel_nodes", optionalNumber);
      record.set("execution", execution.build());
    }
    record.required("nodes", arrayOf(decodeWorkflowNode));
    record.required("outputs", recordOf(decodeGraphReference));
    record.optional("metadata", decodeJsonObject);
    return record.build();
  });
}

// ---------------------------------------------------------------------------------------------
// Editor sidecar

export interface EditorViewport {
  x: number;
  y: number;
  zoom: number;
}

export interface EditorNodeState {
  x: number;
  y: number;
  collapsed?: boolean;
  color?: string;
}

export interface EditorGroupState extends EditorNodeState {
  title: string;
  width: number;
  height: number;
  node_ids: string[];
}

export interface EditorNoteState extends EditorNodeState {
  text: string;
  width: number;
  height: number;
}

export interface EditorSelectionSet {
  node_ids: string[];
}

export interface EditorPromotionState {
  consumer_id: string;
  argument_name: string;
  consumer_position: { x: number; y: number };
}

export interface EditorAppField {
  hidden?: boolean;
  locked?: boolean;
  label?: string;
  order?: number;
}

export interface EditorAppConfig {
  title?: string;
  tagline?: string;
  fields?: Record<string, EditorAppField>;
}

export interface EditorBoardItem {
  id: string;
  node_id: string;
  run_id: string;
  path: string;
  name: string;
  created_at: string;
  content_type?: string;
  sha256?: string;
  model?: string;
  seed?: string;
}

export interface EditorSidecar {
  schema_version: 1;
  kind: typeof EDITOR_SIDECAR_KIND;
  viewport: EditorViewport;
  nodes: Record<string, EditorNodeState>;
  inputs?: Record<string, EditorNodeState>;
  outputs?: Record<string, EditorNodeState>;
  groups?: Record<string, EditorGroupState>;
  notes?: Record<string, EditorNoteState>;
  selection_sets?: Record<string, EditorSelectionSet>;
  promotions?: Record<string, EditorPromotionState>;
  app?: EditorAppConfig;
  board?: EditorBoardItem[];
}

function nodeStateMembers(record: RecordBuilder): void {
  record.required("x", numberValue);
  record.required("y", numberValue);
  record.optional("collapsed", optionalBoolean);
  record.optional("color", optionalString);
}

export function decodeEditorNodeState(value: unknown, path = "editor node"): EditorNodeState {
  const record = builder(value, path);
  nodeStateMembers(record);
  return record.build();
}

export function decodeEditorGroupState(value: unknown, path = "editor group"): EditorGroupState {
  const record = builder(value, path);
  nodeStateMembers(record);
  record.required("title", stringValue);
  record.required("width", numberValue);
  record.required("height", numberValue);
  record.required("node_ids", stringArray);
  return record.build();
}

export function decodeEditorNoteState(value: unknown, path = "editor note"): EditorNoteState {
  const record = builder(value, path);
  nodeStateMembers(record);
  record.required("text", stringValue);
  record.required("width", numberValue);
  record.required("height", numberValue);
  return record.build();
}

function decodeSelectionSet(value: unknown, path = "selection set"): EditorSelectionSet {
  const record = builder(value, path);
  record.required("node_ids", stringArray);
  return record.build();
}

function decodePosition(value: unknown, path = "position"): { x: number; y: number } {
  const record = builder(value, path);
  record.required("x", numberValue);
  record.required("y", numberValue);
  return record.build();
}

function decodePromotion(value: unknown, path = "promotion"): EditorPromotionState {
  const record = builder(value, path);
  recordValue(record.get("consumer_position"), memberPath(path, "consumer_position"));
  record.required("consumer_id", stringValue);
  record.required("argument_name", stringValue);
  record.required("consumer_position", decodePosition);
  return record.build();
}

function decodeAppField(value: unknown, path = "app field"): EditorAppField {
  const record = builder(value, path);
  record.optional("hidden", optionalBoolean);
  record.optional("locked", optionalBoolean);
  record.optional("label", optionalString);
  record.optional("order", optionalNumber);
  return record.build();
}

function decodeAppConfig(value: unknown, path = "app"): EditorAppConfig {
  const record = builder(value, path);
  record.optional("title", optionalString);
  record.optional("tagline", optionalString);
  record.optional("fields", recordOf(decodeAppField));
  return record.build();
}

export function decodeEditorBoardItem(value: unknown, path = "board item"): EditorBoardItem {
  const record = builder(value, path);
  for (const key of ["id", "node_id", "run_id", "path", "name", "created_at"]) record.required(key, stringValue);
  for (const key of ["content_type", "sha256", "model", "seed"]) record.optional(key, optionalString);
  return record.build();
}

export function decodeEditorSidecar(value: unknown, path = "editor sidecar"): EditorSidecar {
  return pathsOnFailure(() => {
    const record = builder(value, path);
    record.required("schema_version", exactly(1));
    record.required("kind", exactly(EDITOR_SIDECAR_KIND));
    const viewport = builder(record.get("viewport"), memberPath(path, "viewport"));
    viewport.required("x", numberValue);
    viewport.required("y", numberValue);
    viewport.required("zoom", numberValue);
    record.set("viewport", viewport.build());
    record.required("nodes", recordOf(decodeEditorNodeState));
    record.optional("inputs", recordOf(decodeEditorNodeState));
    record.optional("outputs", recordOf(decodeEditorNodeState));
    record.optional("groups", recordOf(decodeEditorGroupState));
    record.optional("notes", recordOf(decodeEditorNoteState));
    record.optional("selection_sets", recordOf(decodeSelectionSet));
    record.optional("promotions", recordOf(decodePromotion));
    record.optional("app", decodeAppConfig);
    record.optional("board", arrayOf(decodeEditorBoardItem));
    return record.build();
  });
}

// ---------------------------------------------------------------------------------------------
// Workflow program

export interface WorkflowModule {
  parameters: string[];
  nodes: WorkflowNode[];
  outputs: Record<string, GraphReference>;
}

export interface WorkflowProgramStep {
  id: string;
  module: string;
  arguments: Record<string, JsonValue>;
  when?: JsonValue;
  map?: { item: string; values: JsonValue };
}

export interface WorkflowProgram {
  schema_version: 1;
  kind: typeof WORKFLOW_PROGRAM_KIND;
  name: string;
  inputs: Record<string, GraphInputDefinition>;
  variables?: JsonObject;
  imports?: Record<string, string>;
  modules: Record<string, WorkflowModule>;
  steps: WorkflowProgramStep[];
  outputs: Record<string, GraphReference>;
  execution?: GraphExecution;
  metadata?: JsonObject;
}

function decodeWorkflowModule(value: unknown, path = "workflow module"): WorkflowModule {
  const record = builder(value, path);
  record.required("parameters", stringArray);
  record.required("nodes", arrayOf(decodeWorkflowNode));
  record.required("outputs", recordOf(decodeGraphReference));
  return record.build();
}

function decodeProgramStep(value: unknown, path = "program step"): WorkflowProgramStep {
  const record = builder(value, path);
  const rawMap = record.get("map");
  const map = rawMap === undefined ? undefined : builder(rawMap, memberPath(path, "map"));
  record.required("id", stringValue);
  record.required("module", stringValue);
  record.required("arguments", recordOf(decodeJsonValue));
  record.optional("when", decodeJsonValue);
  if (map) {
    map.required("item", stringValue);
    map.required("values", decodeJsonValue);
    record.set("map", map.build());
  }
  return record.build();
}

export function decodeWorkflowProgram(value: unknown, path = "workflow program"): WorkflowProgram {
  return pathsOnFailure(() => {
    const record = builder(value, path);
    record.required("schema_version", exactly(1));
    record.required("kind", exactly(WORKFLOW_PROGRAM_KIND));
    const execution = graphExecutionBuilder(record);
    record.required("name", stringValue);
    record.required("inputs", recordOf(decodeGraphInputDefinition));
    record.optional("variables", decodeJsonObject);
    record.optional("imports", recordOf(stringValue));
    record.required("modules", recordOf(decodeWorkflowModule));
    record.required("steps", arrayOf(decodeProgramStep));
    record.required("outputs", recordOf(decodeGraphReference));
    if (execution) {
      execution.optional("max_parallel_nodes", optionalNumber);
      record.set("execution", execution.build());
    }
    record.optional("metadata", decodeJsonObject);
    return record.build();
  });
}

// ---------------------------------------------------------------------------------------------
// Whole documents

export interface OstrelDocument {
  graph: WorkflowGraph;
  inputs: InputValues;
  sidecar: EditorSidecar;
  program?: WorkflowProgram;
}

export interface OstrelProject extends OstrelDocument {
  path: string;
}

export interface OstrelProjectPackage extends OstrelDocument {
  contract_version: typeof PROJECT_PACKAGE_CONTRACT;
}

function documentMembers(record: RecordBuilder): void {
  record.required("graph", decodeWorkflowGraph);
  record.required("inputs", decodeJsonObject);
  record.required("sidecar", decodeEditorSidecar);
  record.optional("program", decodeWorkflowProgram);
}

export function decodeOstrelDocument(value: unknown, path = "ostrel document"): OstrelDocument {
  return pathsOnFailure(() => {
    const record = builder(value, path);
    documentMembers(record);
    return record.build();
  });
}

export function decodeOstrelProject(value: unknown, path = "ostrel project"): OstrelProject {
  return pathsOnFailure(() => {
    const record = builder(value, path);
    record.required("path", stringValue);
    documentMembers(record);
    return record.build();
  });
}

export function decodeOstrelProjectPackage(value: unknown, path = "project package"): OstrelProjectPackage {
  return pathsOnFailure(() => {
    const record = builder(value, path);
    record.required("contract_version", exactly(PROJECT_PACKAGE_CONTRACT));
    documentMembers(record);
    return record.build();
  });
}

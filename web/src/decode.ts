// Strict decoding of untrusted values (backend replies, stored documents, typed JSON) into the
// UI's document types. Every decoder either returns a freshly built value or throws one Error
// "Invalid <path>: expected <what>" naming the first offending position.

export type JsonValue = null | boolean | number | string | JsonValue[] | JsonObject;
export interface JsonObject {
  [key: string]: JsonValue;
}

export type Decoder<T> = (value: unknown, path?: string) => T;

// Paths are only needed when decoding fails, yet building one per member is most of the cost of
// decoding a large reply. So the large decoders first run without paths; a failure then throws
// this sentinel, and the decoding is run again with paths to name the offending position. (A
// decoder passed in by a caller must let errors through unchanged for this to work.)
const PATHLESS_FAILURE = new Error("decoding failed");
let nesting = 0;
let pathless = false;

function pathsOnFailure<T>(run: () => T): T {
  if (nesting > 0) return run();
  nesting = 1;
  pathless = true;
  try {
    return run();
  } catch (error) {
    if (error !== PATHLESS_FAILURE) throw error;
    pathless = false;
    return run();
  } finally {
    nesting = 0;
    pathless = false;
  }
}

export function decodeFailure(path: string, expectation: string): Error {
  return pathless ? PATHLESS_FAILURE : new Error(`Invalid ${path}: expected ${expectation}`);
}

// Writes a member even when its key is "__proto__", which plain assignment would turn into a
// prototype change and silently lose.
export function setMember<T>(target: Record<string, T>, key: string, value: T): void {
  if (key === "__proto__") {
    Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
  } else {
    target[key] = value;
  }
}

function isPlainRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// Own members only: a key such as "constructor" must not find the prototype's.
function memberOf(source: Record<string, unknown>, key: string): unknown {
  const value = source[key];
  return value === undefined || Object.prototype.hasOwnProperty.call(source, key) ? value : undefined;
}

const memberPath = (path: string, key: string) => (pathless ? path : `${path}.${key}`);
const elementPath = (path: string, index: number) => (pathless ? path : `${path}[${index}]`);

// ---------------------------------------------------------------------------------------------
// Primitives

export function recordValue(value: unknown, path = "value"): Record<string, unknown> {
  if (!isPlainRecord(value)) throw decodeFailure(path, "an object");
  return value;
}

export function arrayValue(value: unknown, path = "value"): unknown[] {
  if (!Array.isArray(value)) throw decodeFailure(path, "an array");
  return value;
}

export function stringValue(value: unknown, path = "value"): string {
  if (typeof value !== "string") throw decodeFailure(path, "a string");
  return value;
}

export function numberValue(value: unknown, path = "value"): number {
  if (typeof value !== "number" || !Number.isFinite(value)) throw decodeFailure(path, "a finite number");
  return value;
}

export function booleanValue(value: unknown, path = "value"): boolean {
  if (typeof value !== "boolean") throw decodeFailure(path, "a boolean");
  return value;
}

export function nullableString(value: unknown, path = "value"): string | null {
  return value === null ? null : stringValue(value, path);
}

export function nullableNumber(value: unknown, path = "value"): number | null {
  return value === null ? null : numberValue(value, path);
}

export function optionalString(value: unknown, path = "value"): string | undefined {
  return value === undefined ? undefined : stringValue(value, path);
}

export function optionalNumber(value: unknown, path = "value"): number | undefined {
  return value === undefined ? undefined : numberValue(value, path);
}

export function optionalBoolean(value: unknown, path = "value"): boolean | undefined {
  return value === undefined ? undefined : booleanValue(value, path);
}

export function decodeArray<T>(value: unknown, element: Decoder<T>, path = "value"): T[] {
  const items = arrayValue(value, path);
  const result: T[] = new Array<T>(items.length);
  for (let index = 0; index < items.length; index += 1) result[index] = element(items[index], elementPath(path, index));
  return result;
}

export function decodeJsonValue(value: unknown, path = "JSON value"): JsonValue {
  if (value === null || typeof value === "string" || typeof value === "boolean") return value;
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (Array.isArray(value)) return value.map((item, index) => decodeJsonValue(item, elementPath(path, index)));
  if (isPlainRecord(value)) return decodeMembers(value, path);
  throw decodeFailure(path, "an object");
}

function decodeMembers(source: Record<string, unknown>, path: string): JsonObject {
  const result: JsonObject = {};
  for (const key of Object.keys(source)) {
    setMember(result, key, decodeJsonValue(source[key], memberPath(path, key)));
  }
  return result;
}

export function decodeJsonObject(value: unknown, path = "JSON object"): JsonObject {
  if (!isPlainRecord(value)) throw decodeFailure(path, "a JSON object");
  return decodeMembers(value, path);
}

export function parseJsonValue(text: string, path = "JSON"): JsonValue {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    throw new Error(`Invalid ${path}: ${error instanceof Error ? error.message : String(error)}`);
  }
  return decodeJsonValue(parsed, path);
}

export const FIELD_TYPES = [
  "string",
  "integer",
  "number",
  "boolean",
  "enum",
  "json",
  "asset",
  "asset_directory",
  "asset_array",
  "asset_collection",
] as const;
export type FieldType = (typeof FIELD_TYPES)[number];

const FIELD_TYPE_SET: ReadonlySet<string> = new Set(FIELD_TYPES);

export function decodeFieldType(value: unknown, path = "field type"): FieldType {
  if (typeof value !== "string" || !FIELD_TYPE_SET.has(value)) {
    throw decodeFailure(path, "a supported field type");
  }
  return value as FieldType;
}

// ---------------------------------------------------------------------------------------------
// Record helpers

// A map from free-form names to values of one type, in the source's member order.
export function decodeRecordOf<T>(value: unknown, element: Decoder<T>, path: string): Record<string, T> {
  const source = recordValue(value, path);
  const result: Record<string, T> = {};
  for (const key of Object.keys(source)) setMember(result, key, element(source[key], memberPath(path, key)));
  return result;
}

// Builds a fixed record member by member, in call order; absent optional members stay absent.
class RecordBuilder {
  readonly result: Record<string, unknown> = {};
  constructor(
    readonly source: Record<string, unknown>,
    readonly path: string,
  ) {}

  get(key: string): unknown {
    return memberOf(this.source, key);
  }

  // Member names of fixed records are this module's own literals, so plain assignment is safe.
  required<T>(key: string, decoder: Decoder<T>): T {
    const decoded = decoder(this.get(key), memberPath(this.path, key));
    this.result[key] = decoded;
    return decoded;
  }

  optional<T>(key: string, decoder: Decoder<T>): T | undefined {
    const raw = this.get(key);
    if (raw === undefined) return undefined;
    const decoded = decoder(raw, memberPath(this.path, key));
    this.result[key] = decoded;
    return decoded;
  }

  set(key: string, value: unknown): void {
    this.result[key] = value;
  }

  build<T>(): T {
    return this.result as T;
  }
}

function builder(value: unknown, path: string): RecordBuilder {
  return new RecordBuilder(recordValue(value, path), path);
}

const stringArray: Decoder<string[]> = (value, path = "value") => decodeArray(value, stringValue, path);
const recordOf =
  <T>(element: Decoder<T>): Decoder<Record<string, T>> =>
  (value, path = "value") =>
    decodeRecordOf(value, element, path);
const arrayOf =
  <T>(element: Decoder<T>): Decoder<T[]> =>
  (value, path = "value") =>
    decodeArray(value, element, path);

function exactly<T extends string | number>(expected: T): Decoder<T> {
  return (value, path = "value") => {
    if (value !== expected) throw decodeFailure(path, String(expected));
    return expected;
  };
}

function oneOf<T extends string>(values: readonly T[], expectation: string): Decoder<T> {
  const accepted: ReadonlySet<string> = new Set(values);
  return (value, path = "value") => {
    if (typeof value !== "string" || !accepted.has(value)) {
      throw decodeFailure(path, expectation);
    }
    return value as T;
  };
}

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

// ---------------------------------------------------------------------------------------------
// Byte replies

function isArrayBuffer(value: unknown): value is ArrayBuffer {
  // A tag test works across realms (test environments, other frames), `instanceof` does not.
  return Object.prototype.toString.call(value) === "[object ArrayBuffer]";
}

export function decodeBytes(value: unknown, path = "binary response"): Uint8Array<ArrayBuffer> {
  if (isArrayBuffer(value)) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) {
    const copy = new Uint8Array(value.byteLength);
    copy.set(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    return copy;
  }
  const numbers = decodeArray(value, numberValue, path);
  if (!numbers.every((byte) => Number.isInteger(byte) && byte >= 0 && byte <= 255)) {
    throw decodeFailure(path, "bytes from 0 to 255");
  }
  return Uint8Array.from(numbers);
}

// ---------------------------------------------------------------------------------------------
// Node catalog

export const SCHEMA_TYPES = ["object", "array", "string", "integer", "number", "boolean", "enum", "json"] as const;
export type SchemaType = (typeof SCHEMA_TYPES)[number];

export interface CatalogValueSchema {
  type: SchemaType;
  title?: string;
  description?: string;
  default?: JsonValue;
  values?: string[];
  properties?: Record<string, CatalogValueSchema>;
  required?: string[];
  items?: CatalogValueSchema;
  additional_properties?: CatalogValueSchema;
  minimum?: number;
  maximum?: number;
  step?: number;
  multiline?: boolean;
}

export interface CatalogField {
  name: string;
  type: FieldType;
  required?: boolean;
  optional?: boolean;
  description?: string;
  default?: JsonValue;
  values?: string[];
  minimum?: number;
  maximum?: number;
  step?: number;
  multiline?: boolean;
  secret?: boolean;
  content_types?: string[];
  value_schema?: CatalogValueSchema;
}

export interface CatalogProvider {
  id: string;
  version?: string;
  catalog_sha256?: string;
}

export interface CatalogTraits {
  cacheable?: boolean;
  deterministic?: boolean;
  supports_progress?: boolean;
  supports_previews?: boolean;
  side_effects?: string;
}

export interface CatalogRequirements {
  accelerator_backends?: string[];
  network_access?: boolean;
  model_ids?: string[];
}

export interface CatalogPresentation {
  style: "material";
  primary_argument?: string;
}

export interface CatalogEntry {
  kind: string;
  title: string;
  description?: string;
  category?: string;
  provider?: CatalogProvider;
  inputs: CatalogField[];
  outputs: CatalogField[];
  traits?: CatalogTraits;
  requirements?: CatalogRequirements;
  presentation?: CatalogPresentation;
}

const decodeSchemaType = oneOf<SchemaType>(SCHEMA_TYPES, "a schema type");

export function decodeCatalogValueSchema(value: unknown, path = "value schema"): CatalogValueSchema {
  const record = builder(value, path);
  record.required("type", decodeSchemaType);
  record.optional("title", optionalString);
  record.optional("description", optionalString);
  record.optional("default", decodeJsonValue);
  record.optional("values", stringArray);
  record.optional("properties", recordOf(decodeCatalogValueSchema));
  record.optional("required", stringArray);
  record.optional("items", decodeCatalogValueSchema);
  record.optional("additional_properties", decodeCatalogValueSchema);
  record.optional("minimum", optionalNumber);
  record.optional("maximum", optionalNumber);
  record.optional("step", optionalNumber);
  record.optional("multiline", optionalBoolean);
  return record.build();
}

export function decodeCatalogField(value: unknown, path = "catalog field"): CatalogField {
  const record = builder(value, path);
  record.required("name", stringValue);
  record.required("type", decodeFieldType);
  record.optional("required", optionalBoolean);
  record.optional("optional", optionalBoolean);
  record.optional("description", optionalString);
  record.optional("default", decodeJsonValue);
  record.optional("values", stringArray);
  record.optional("minimum", optionalNumber);
  record.optional("maximum", optionalNumber);
  record.optional("step", optionalNumber);
  record.optional("multiline", optionalBoolean);
  record.optional("secret", optionalBoolean);
  record.optional("content_types", stringArray);
  record.optional("value_schema", decodeCatalogValueSchema);
  return record.build();
}

function decodeCatalogProvider(value: unknown, path = "provider"): CatalogProvider {
  const record = builder(value, path);
  record.required("id", stringValue);
  record.optional("version", optionalString);
  record.optional("catalog_sha256", optionalString);
  return record.build();
}

function decodeCatalogTraits(value: unknown, path = "traits"): CatalogTraits {
  const record = builder(value, path);
  for (const key of ["cacheable", "deterministic", "supports_progress", "supports_previews"]) {
    record.optional(key, optionalBoolean);
  }
  record.optional("side_effects", optionalString);
  return record.build();
}

function decodeCatalogRequirements(value: unknown, path = "requirements"): CatalogRequirements {
  const record = builder(value, path);
  record.optional("accelerator_backends", stringArray);
  record.optional("network_access", optionalBoolean);
  record.optional("model_ids", stringArray);
  return record.build();
}

function decodeCatalogPresentation(value: unknown, path = "presentation"): CatalogPresentation {
  const record = builder(value, path);
  record.required("style", exactly("material"));
  record.optional("primary_argument", optionalString);
  return record.build();
}

export function decodeCatalogEntry(value: unknown, path = "catalog entry"): CatalogEntry {
  return pathsOnFailure(() => {
    const record = builder(value, path);
    record.required("kind", stringValue);
    record.required("title", stringValue);
    record.optional("description", optionalString);
    record.optional("category", optionalString);
    record.optional("provider", decodeCatalogProvider);
    record.required("inputs", arrayOf(decodeCatalogField));
    record.required("outputs", arrayOf(decodeCatalogField));
    record.optional("traits", decodeCatalogTraits);
    record.optional("requirements", decodeCatalogRequirements);
    record.optional("presentation", decodeCatalogPresentation);
    return record.build();
  });
}

// ---------------------------------------------------------------------------------------------
// Command replies

export interface CommandDocument<T = JsonValue> {
  exit_code: number;
  result: T | null;
  stderr: string;
  stdout: string;
}

export function decodeCommandDocument<T>(
  value: unknown,
  resultDecoder: Decoder<T>,
  path = "command document",
): CommandDocument<T> {
  return pathsOnFailure(() => {
    const record = builder(value, path);
    record.required("exit_code", numberValue);
    const result = record.get("result");
    record.set("result", result === null ? null : resultDecoder(result, memberPath(path, "result")));
    record.required("stderr", stringValue);
    record.required("stdout", stringValue);
    return record.build<CommandDocument<T>>();
  });
}

export interface ProjectSummary {
  path: string;
  name: string;
  modified_at: string;
}

export function decodeProjectSummary(value: unknown, path = "project summary"): ProjectSummary {
  const record = builder(value, path);
  record.required("path", stringValue);
  record.required("name", stringValue);
  record.required("modified_at", stringValue);
  return record.build();
}

export interface TemplateEntry {
  id: string;
  title: string;
  description: string;
  tags: string[];
}

export function decodeTemplateEntry(value: unknown, path = "template"): TemplateEntry {
  const record = builder(value, path);
  record.required("id", stringValue);
  record.required("title", stringValue);
  record.required("description", stringValue);
  record.required("tags", stringArray);
  return record.build();
}

export interface RunEvent extends JsonObject {}
export interface TypedRunEvent {
  sequence?: number;
  type?: string;
  message?: string;
  phase?: string;
  state?: string;
  node_id?: string;
  progress?: number | JsonObject;
  metric?: JsonValue;
}

// Events keep every member: the canvas reads members this decoder does not know about.
export function decodeRunEvent(value: unknown, path = "run event"): RunEvent & TypedRunEvent {
  const event = decodeJsonObject(value, path);
  optionalNumber(memberOf(event, "sequence"), memberPath(path, "sequence"));
  for (const key of ["type", "message", "phase", "state", "node_id"]) {
    optionalString(memberOf(event, key), memberPath(path, key));
  }
  const progress = memberOf(event, "progress");
  if (progress === null || progress === undefined) {
    delete event.progress;
  } else if (typeof progress !== "number") {
    decodeJsonObject(progress, memberPath(path, "progress"));
  }
  return event as RunEvent & TypedRunEvent;
}

export interface RunHistoryEntry {
  created_at: string;
  kind: string;
  message: string;
  details: JsonObject;
}

export interface RunArtifact {
  name: string;
  kind: string;
  path: string;
  content_type?: string;
  size_bytes?: number;
  sha256?: string;
}

export interface RunNodeDetail {
  id: string;
  directory?: string;
  preflight?: JsonValue;
  stdout?: string;
  stderr?: string;
}

export interface OstrelRun {
  id: string;
  executor: string;
  run_directory: string;
  state: string;
  created_at: string;
  updated_at: string;
  exit_code: number | null;
  result: JsonValue;
  stderr: string;
  remote_reference: string | null;
  history: RunHistoryEntry[];
  manifest?: JsonValue;
  events?: (RunEvent & TypedRunEvent)[];
  actions?: JsonValue;
  artifacts?: RunArtifact[];
  node_details?: RunNodeDetail[];
}

function decodeRunHistoryEntry(value: unknown, path = "history entry"): RunHistoryEntry {
  const record = builder(value, path);
  record.required("created_at", stringValue);
  record.required("kind", stringValue);
  record.required("message", stringValue);
  record.required("details", decodeJsonObject);
  return record.build();
}

export function decodeRunArtifact(value: unknown, path = "artifact"): RunArtifact {
  const record = builder(value, path);
  record.required("name", stringValue);
  record.required("kind", stringValue);
  record.required("path", stringValue);
  record.optional("content_type", optionalString);
  record.optional("size_bytes", optionalNumber);
  record.optional("sha256", optionalString);
  return record.build();
}

function decodeRunNodeDetail(value: unknown, path = "node detail"): RunNodeDetail {
  const record = builder(value, path);
  record.required("id", stringValue);
  record.optional("directory", optionalString);
  record.optional("preflight", decodeJsonValue);
  record.optional("stdout", optionalString);
  record.optional("stderr", optionalString);
  return record.build();
}

export function decodeOstrelRun(value: unknown, path = "ostrel run"): OstrelRun {
  return pathsOnFailure(() => {
    const record = builder(value, path);
    for (const key of ["id", "executor", "run_directory", "state", "created_at", "updated_at"]) {
      record.required(key, stringValue);
    }
    record.required("exit_code", nullableNumber);
    record.required("result", decodeJsonValue);
    record.required("stderr", stringValue);
    record.required("remote_reference", nullableString);
    record.required("history", arrayOf(decodeRunHistoryEntry));
    record.optional("manifest", decodeJsonValue);
    record.optional("events", arrayOf(decodeRunEvent));
    record.optional("actions", decodeJsonValue);
    record.optional("artifacts", arrayOf(decodeRunArtifact));
    record.optional("node_details", arrayOf(decodeRunNodeDetail));
    return record.build();
  });
}

export const MODEL_PULL_STATES = ["preparing", "downloading", "installing", "installed", "failed"] as const;
export type ModelPullState = (typeof MODEL_PULL_STATES)[number];

export interface ModelPull {
  model: string;
  state: ModelPullState;
  percent: number | null;
  received_bytes: number | null;
  total_bytes: number | null;
  detail: string | null;
  install_path: string | null;
  stderr: string;
  updated_at: string;
}

const decodeModelPullState = oneOf<ModelPullState>(MODEL_PULL_STATES, "a model pull state");

export function decodeModelPull(value: unknown, path = "model pull"): ModelPull {
  const record = builder(value, path);
  record.required("model", stringValue);
  record.required("state", decodeModelPullState);
  record.required("percent", nullableNumber);
  record.required("received_bytes", nullableNumber);
  record.required("total_bytes", nullableNumber);
  record.required("detail", nullableString);
  record.required("install_path", nullableString);
  record.required("stderr", stringValue);
  record.required("updated_at", stringValue);
  return record.build();
}

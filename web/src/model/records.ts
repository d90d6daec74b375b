// Records the backend answers with: command documents, projects, templates, runs, model pulls.

import {
  arrayOf,
  builder,
  decodeJsonObject,
  decodeJsonValue,
  memberOf,
  memberPath,
  nullableNumber,
  nullableString,
  numberValue,
  oneOf,
  optionalNumber,
  optionalString,
  pathsOnFailure,
  stringArray,
  stringValue,
  type Decoder,
  type JsonObject,
  type JsonValue,
} from "./json";
import { runState, type RunState } from "./runs/states";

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
  state: RunState;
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

// Any text is a state: a word outside the list is kept as it is, so one odd record never keeps
// the other runs from being listed.
const decodeRunState: Decoder<RunState> = (value, path) => runState(stringValue(value, path));

export function decodeOstrelRun(value: unknown, path = "ostrel run"): OstrelRun {
  return pathsOnFailure(() => {
    const record = builder(value, path);
    for (const key of ["id", "executor", "run_directory"]) record.required(key, stringValue);
    record.required("state", decodeRunState);
    for (const key of ["created_at", "updated_at"]) record.required(key, stringValue);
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

// What the install sheet shows of a model: the review built from the runtime's preflight, byte
// sizes, a pull's progress, and when Install may be pressed.

import type { JsonValue } from "./json";
import type { CommandDocument, ModelPull, ModelPullState } from "./records";

export interface ModelPreflightSummary {
  model: string;
  status: string;
  supported: boolean;
  installed: boolean;
  blocked: boolean;
  cloud: boolean;
  summary: string | null;
  downloadBytes: number | null;
  requiredBytes: number | null;
  availableBytes: number | null;
  usageTerms: string[];
  blockers: string[];
  notes: string[];
}

type JsonRecord = { [key: string]: JsonValue };

const isObject = (value: JsonValue | undefined): value is JsonRecord => typeof value === "object" && value !== null && !Array.isArray(value);
const objects = (value: JsonValue | undefined): JsonRecord[] => (Array.isArray(value) ? value.filter(isObject) : []);
const finite = (value: JsonValue | undefined): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);
const text = (value: JsonValue | undefined): string | undefined => (typeof value === "string" ? value : undefined);

export function summarizeModelPreflight(model: string, document: CommandDocument): ModelPreflightSummary {
  const summary: ModelPreflightSummary = {
    model,
    status: "unknown",
    supported: true,
    installed: false,
    blocked: false,
    cloud: false,
    summary: null,
    downloadBytes: null,
    requiredBytes: null,
    availableBytes: null,
    usageTerms: [],
    blockers: [],
    notes: [],
  };
  const result = document.result;
  if (!isObject(result)) {
    const stderr = document.stderr.trim();
    return { ...summary, blocked: true, blockers: [stderr !== "" ? stderr : "Could not inspect this model."] };
  }
  const status = text(result.status) ?? "unknown";
  const inner = isObject(result.result) ? result.result : {};
  const models = objects(inner.models);
  const entry = models.find((candidate) => candidate.id === model) ?? models.find((candidate) => candidate.selected === true) ?? models[0];

  const blockers: string[] = [];
  const notes: string[] = [];
  for (const diagnostic of objects(result.diagnostics)) {
    const message = text(diagnostic.message) ?? text(diagnostic.title);
    if (diagnostic.severity === "blocker") blockers.push(message ?? "Blocker");
    else if ((diagnostic.severity === "warning" || diagnostic.severity === "note") && message !== undefined) notes.push(message);
  }
  const store = isObject(inner.model_store) ? inner.model_store : {};
  return {
    model: text(entry?.id) ?? model,
    status,
    supported: entry?.supported !== false,
    installed: entry?.installed === true || status === "installed" || status === "ready",
    blocked: status === "blocked" || blockers.some((line) => line !== ""),
    cloud: result.cloud === true,
    summary: text(result.summary) ?? null,
    downloadBytes: finite(entry?.estimated_download_bytes) ?? finite(inner.estimated_download_bytes),
    requiredBytes: finite(entry?.estimated_required_bytes) ?? finite(inner.estimated_required_bytes),
    availableBytes: finite(store.available_bytes),
    usageTerms: (Array.isArray(entry?.usage_terms) ? entry.usage_terms : []).filter((term): term is string => typeof term === "string" && term.trim() !== ""),
    blockers: blockers.filter((line) => line !== ""),
    notes: notes.filter((line) => line !== ""),
  };
}

const UNITS = ["KB", "MB", "GB", "TB"];

/** 1023 reads "1023 B", 1536 "2 KB", 1,048,576 "1.0 MB", 157,286,400 "150 MB". */
export function formatBytes(bytes: number | null | undefined): string | null {
  if (bytes === null || bytes === undefined || !(bytes >= 0)) return null;
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const shown = unit === 0 || value >= 100 ? String(Math.round(value)) : value.toFixed(1);
  return `${shown} ${UNITS[unit]}`;
}

/** How far a pull is, 0 to 1; null when unknown (the bar is then indeterminate). */
export function pullFraction(received: number | null, total: number | null, percent: number | null): number | null {
  if (percent !== null && percent >= 0) return Math.min(1, percent / 100);
  if (received !== null && total !== null && total > 0) return Math.min(1, received / total);
  return null;
}

// A pull in one of these is still going; "installed" and "failed" are final.
const BUSY_PULL_STATES: ReadonlySet<ModelPullState> = new Set(["preparing", "downloading", "installing"]);

export function pullBusy(pull: ModelPull | null): boolean {
  return pull !== null && BUSY_PULL_STATES.has(pull.state);
}

const PROGRESS_TITLES: Record<ModelPullState, string> = {
  installed: "Installed",
  failed: "Installation failed",
  preparing: "Preparing installation",
  installing: "Finishing installation",
  downloading: "Downloading",
};

export function pullTitle(state: ModelPullState): string {
  return PROGRESS_TITLES[state];
}

export interface InstallChoices {
  acceptLicense: boolean;
  allowUnsupported: boolean;
}

export interface InstallAction {
  enabled: boolean;
  hint: string;
}

/** Whether Install may be pressed with these ticks, and the hint that says why not. */
export function installAction(model: string, summary: ModelPreflightSummary | null, starting: boolean, choices: InstallChoices): InstallAction {
  const termsAccepted = summary === null || summary.usageTerms.length === 0 || choices.acceptLicense;
  const overridden = summary !== null && !summary.supported && choices.allowUnsupported;
  const supportedOrOverridden = summary === null || summary.supported || choices.allowUnsupported;
  const unblocked = summary === null || !summary.blocked || overridden;
  const enabled = !starting && summary !== null && termsAccepted && supportedOrOverridden && unblocked;
  const hint = !termsAccepted
    ? "To install this model, accept the usage terms"
    : summary !== null && summary.blocked && !overridden
      ? "To install this model, resolve the reported issue"
      : `Install ${model}`;
  return { enabled, hint };
}

/** A pull the UI makes up when the start or the polling failed, so the sheet shows the failure. */
export function failedPull(model: string, detail: string, time = new Date().toISOString()): ModelPull {
  return { model, state: "failed", percent: null, received_bytes: null, total_bytes: null, detail, install_path: null, stderr: "", updated_at: time };
}

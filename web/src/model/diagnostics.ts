// Diagnostics: short findings with a severity, found anywhere in a command reply, and the rules
// the diagnostics drawer and the Prepare view show them by.

import { type JsonObject, type JsonValue, isPlainRecord, memberOf } from "./json";
import type { CommandDocument } from "./records";

export type DiagnosticSeverity = "info" | "warning" | "blocker" | "success";

export interface Diagnostic {
  severity: DiagnosticSeverity;
  title: string;
  message: string;
  nodeId?: string;
}

const SEVERITIES: ReadonlySet<string> = new Set<DiagnosticSeverity>(["info", "warning", "blocker", "success"]);

/** The diagnostic an object of a reply stands for, or nothing when it is none. */
export function decodeDiagnostic(value: unknown): Diagnostic | undefined {
  if (!isPlainRecord(value)) return undefined;
  const message = memberOf(value, "message");
  const stated = memberOf(value, "severity");
  if (typeof message !== "string" || typeof stated !== "string") return undefined;
  const severity = stated === "error" ? "blocker" : stated;
  if (!SEVERITIES.has(severity)) return undefined;
  const title = memberOf(value, "title");
  const nodeId = memberOf(value, "node_id");
  return {
    severity: severity as DiagnosticSeverity,
    title: typeof title === "string" ? title : "Diagnostic",
    message,
    ...(typeof nodeId === "string" ? { nodeId } : {}),
  };
}

/** Every diagnostic inside a value, depth first; a diagnostic's own members are searched too. */
export function diagnosticsIn(value: unknown): Diagnostic[] {
  const found: Diagnostic[] = [];
  const walk = (current: unknown) => {
    if (Array.isArray(current)) {
      current.forEach(walk);
    } else if (isPlainRecord(current)) {
      const diagnostic = decodeDiagnostic(current);
      if (diagnostic) found.push(diagnostic);
      for (const key of Object.keys(current)) walk(current[key]);
    }
  };
  walk(value);
  return found;
}

type CommandOutcome = Pick<CommandDocument<unknown>, "exit_code" | "result" | "stderr" | "stdout">;

/** The diagnostics a reply reports, or one that says how the command ended. */
export function commandDiagnostics(document: CommandOutcome, operation: string): Diagnostic[] {
  const found = diagnosticsIn(document.result);
  if (found.length > 0) return found;
  // Output texts end in a newline as often as not; one of only white space says nothing.
  const stderr = document.stderr.trim();
  if (document.exit_code === 0) {
    return [{ severity: "success", title: `${operation} passed`, message: stderr || "No blockers reported." }];
  }
  return [
    { severity: "blocker", title: `${operation} failed`, message: stderr || document.stdout.trim() || "Command failed." },
  ];
}

// ---------------------------------------------------------------------------------------------
// Diagnostics drawer

export type DiagnosticFilter = "all" | "blocker" | "warning" | "info";
export type DrawerState = "blocker" | "warning" | "success" | "idle";

export interface DiagnosticCounts {
  total: number;
  blockers: number;
  warnings: number;
  /** "info" and "success" together, the same set the info filter shows. */
  info: number;
}

export function diagnosticCounts(diagnostics: readonly Diagnostic[]): DiagnosticCounts {
  const counts: DiagnosticCounts = { total: diagnostics.length, blockers: 0, warnings: 0, info: 0 };
  for (const { severity } of diagnostics) {
    if (severity === "blocker") counts.blockers += 1;
    else if (severity === "warning") counts.warnings += 1;
    else counts.info += 1;
  }
  return counts;
}

export function drawerState(diagnostics: readonly Diagnostic[]): DrawerState {
  const counts = diagnosticCounts(diagnostics);
  if (counts.blockers > 0) return "blocker";
  if (counts.warnings > 0) return "warning";
  return counts.total > 0 ? "success" : "idle";
}

export function matchesFilter(diagnostic: Diagnostic, filter: DiagnosticFilter): boolean {
  if (filter === "all") return true;
  if (filter === "info") return diagnostic.severity === "info" || diagnostic.severity === "success";
  return diagnostic.severity === filter;
}

export function visibleDiagnostics(diagnostics: readonly Diagnostic[], filter: DiagnosticFilter): Diagnostic[] {
  return diagnostics.filter((diagnostic) => matchesFilter(diagnostic, filter));
}

// ---------------------------------------------------------------------------------------------
// Prepare view

/** The objects of every array held under `key`, depth first; such an array is not searched further. */
export function recordsNamed(result: JsonValue | null | undefined, key: string): JsonObject[] {
  const found: JsonObject[] = [];
  const walk = (current: JsonValue | undefined) => {
    if (Array.isArray(current)) {
      current.forEach(walk);
    } else if (isPlainRecord(current)) {
      for (const member of Object.keys(current)) {
        const value = current[member];
        if (member === key && Array.isArray(value)) {
          for (const element of value) if (isPlainRecord(element)) found.push(element);
        } else {
          walk(value);
        }
      }
    }
  };
  walk(result ?? undefined);
  return found;
}

export type Readiness = "Ready" | "Blocked";

const blocking = (record: JsonObject) => record.severity === "error" || record.severity === "blocker";

/** The readiness of one preflight reply: a failed command or any blocking record blocks it. */
export function summary(document: Pick<CommandDocument, "exit_code" | "result">): Readiness {
  if (document.exit_code !== 0) return "Blocked";
  return recordsNamed(document.result, "diagnostics").some(blocking) ? "Blocked" : "Ready";
}

/**
 * Why a preflight reply is blocked, in one line: the first line of its first blocking record's
 * message (else title), else of what the runtime wrote on standard error, else on standard
 * output. Nothing for a ready reply or one that says nothing.
 */
export function blockedReason(document: Pick<CommandDocument, "exit_code" | "result" | "stderr" | "stdout">): string | undefined {
  if (summary(document) === "Ready") return undefined;
  const record = recordsNamed(document.result, "diagnostics").find(blocking);
  const said = [record?.message, record?.title, document.stderr, document.stdout].find(
    (text): text is string => typeof text === "string" && text.trim() !== "",
  );
  return said?.trim().split("\n", 1)[0].trim();
}

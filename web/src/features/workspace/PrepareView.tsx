import { ClipboardCheck, GitCompareArrows } from "lucide-react";
import { blockedReason, recordsNamed, summary } from "../../model/diagnostics";
import type { JsonObject, JsonValue } from "../../model/json";
import type { CommandDocument } from "../../model/records";
import type { PreflightComparison } from "../../backend/replies";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";

export interface PrepareViewProps {
  target: string;
  targets: readonly string[];
  preflight: CommandDocument | null;
  comparisons: readonly PreflightComparison[];
  busy: boolean;
  onCompare(): void;
}

/** The Prepare view as the workspace shows it. */
export function WorkspacePrepareView() {
  const ops = useOperations();
  const target = useWorkspace((state) => state.executor);
  const targets = useWorkspace((state) => state.executors);
  const preflight = useWorkspace((state) => state.preflightDocument);
  const comparisons = useWorkspace((state) => state.preflightComparisons);
  const busy = useWorkspace((state) => state.busy !== null);
  return (
    <PrepareView
      target={target}
      targets={targets}
      preflight={preflight}
      comparisons={comparisons}
      busy={busy}
      onCompare={() => void ops.checks.comparePreflight()}
    />
  );
}

// Strings as they are, numbers and booleans as text; anything else counts as absent.
function text(value: JsonValue | undefined): string | undefined {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return undefined;
}

/** Readiness of the selected target, the comparison across targets and the proposed actions. */
export function PrepareView({ target, targets, preflight, comparisons, busy, onCompare }: PrepareViewProps) {
  const records: JsonObject[] = preflight ? recordsNamed(preflight.result, "diagnostics") : [];
  const actions: JsonObject[] = preflight ? recordsNamed(preflight.result, "actions") : [];
  const readiness = preflight ? summary(preflight) : null;
  const lanes = comparisons.length > 0 ? comparisons : preflight ? [{ executor: target, document: preflight }] : [];

  return (
    <section className="prepare-view" aria-label="Prepare">
      <header className="prepare-header">
        <ClipboardCheck size={22} aria-hidden="true" />
        <div>
          <h2>Prepare a run</h2>
          <p className="prepare-target">{target}</p>
        </div>
        <button type="button" className="secondary-button" disabled={busy || targets.length < 2} onClick={onCompare}>
          <GitCompareArrows size={15} aria-hidden="true" />
          Compare executors
        </button>
      </header>

      <div className="readiness-band">
        <div className={`readiness-mark${readiness === "Ready" ? " ready" : readiness === null ? "" : " blocked"}`}>
          <strong>{readiness ?? "Not checked"}</strong>
          <span>Selected executor</span>
        </div>
        <ul className="readiness-diagnostics" aria-label="Preflight diagnostics">
          {records.length === 0 ? (
            <li className="prepare-empty">
              {preflight ? (
                "No diagnostics returned."
              ) : (
                <>
                  To check workflow requirements, select <em>Preflight</em> in the toolbar.
                </>
              )}
            </li>
          ) : (
            records.map((record, index) => {
              const severity = text(record.severity) ?? "info";
              return (
                <li key={index} className="readiness-diagnostic">
                  <span className={`severity-dot severity-${severity}`} aria-label={severity} role="img" />
                  <strong>{text(record.title) ?? "Diagnostic"}</strong>
                  <span>{text(record.message) ?? ""}</span>
                </li>
              );
            })
          )}
        </ul>
      </div>

      <section className="prepare-section" aria-label="Executor comparison">
        <header>
          <h3>Executor comparison</h3>
          <span className="prepare-count">{lanes.length} checked</span>
        </header>
        {!preflight && <p className="prepare-empty">Run preflight to compare readiness</p>}
        <ul className="prepare-lanes">
          {lanes.map((lane) => {
            const readiness = summary(lane.document);
            const reason = blockedReason(lane.document);
            return (
              <li key={lane.executor} className={`prepare-lane ${readiness === "Ready" ? "ready" : "blocked"}`}>
                <strong>{lane.executor}</strong>
                <span>{readiness}</span>
                {reason !== undefined && <span className="prepare-lane-reason">{reason}</span>}
                <code>exit {lane.document.exit_code}</code>
              </li>
            );
          })}
        </ul>
      </section>

      <section className="prepare-section" aria-label="Proposed actions">
        <header>
          <h3>Proposed actions</h3>
          <span className="prepare-count">Review only</span>
        </header>
        {actions.length === 0 ? (
          <p className="prepare-empty">No proposed actions</p>
        ) : (
          <ul className="prepare-actions">
            {actions.map((action, index) => (
              <li key={index}>
                <div>
                  <strong>{text(action.label) ?? text(action.id) ?? "Action"}</strong>
                  <span>{text(action.disabled_reason) ?? text(action.kind) ?? "Proposed action"}</span>
                </div>
                {text(action.kind) !== undefined && <code>{text(action.kind)}</code>}
              </li>
            ))}
          </ul>
        )}
      </section>
    </section>
  );
}

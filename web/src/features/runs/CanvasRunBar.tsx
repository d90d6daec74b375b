import { useEffect, useState } from "react";
import type { OstrelRun } from "../../model/records";
import { runActive, runStateLabel } from "../../model/runs/states";
import { shallowEqual } from "../../state/store";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import type { WorkspaceState } from "../../state/workspace-state";
import { ElapsedTime } from "./ElapsedTime";
import { RunStateIcon } from "./RunStateIcon";
import "./runs.css";

/** What the bar shows of a run. */
export type RunBarRun = Pick<OstrelRun, "id" | "state" | "created_at" | "updated_at">;

export interface CanvasRunBarProps {
  run: RunBarRun;
  /** The run was not made from the document now in the editor. */
  previous: boolean;
  error: string | null;
  onCancel(): Promise<void>;
  onReconnect(): void;
  onDetails(): void;
}

/** The state of the canvas run over the canvas. */
export function CanvasRunBar({ run, previous, error, onCancel, onReconnect, onDetails }: CanvasRunBarProps) {
  const active = runActive(run.state);
  const [cancelling, setCancelling] = useState(false);
  // A new run, state or stream error offers the cancel afresh.
  useEffect(() => setCancelling(false), [run.id, run.state, error]);

  const cancel = () => {
    setCancelling(true);
    void onCancel().finally(() => setCancelling(false));
  };

  return (
    <div className={`canvas-run-bar run-${run.state}`} role="status" aria-label="Canvas run">
      <RunStateIcon state={run.state} />
      <span className="run-bar-state">{runStateLabel(run.state)}</span>
      <ElapsedTime start={run.created_at} end={run.updated_at} active={active} />
      {previous && <span className="run-bar-previous">Previous run · inputs changed</span>}
      {error !== null && <span className="run-bar-error">{error}</span>}
      <div className="run-bar-actions">
        {error !== null && (
          <button type="button" className="secondary-button" onClick={onReconnect}>
            Reconnect
          </button>
        )}
        {active && (
          <button type="button" className="secondary-button" disabled={cancelling} onClick={cancel}>
            {cancelling ? "Cancelling" : "Cancel run"}
          </button>
        )}
        <button type="button" className="secondary-button" onClick={onDetails}>
          Run details
        </button>
      </div>
    </div>
  );
}

const barRun = (state: WorkspaceState): RunBarRun | null => {
  const run = state.canvasRun;
  return run && { id: run.id, state: run.state, created_at: run.created_at, updated_at: run.updated_at };
};

/** The run bar of the workspace's canvas run; nothing while there is none. */
export function WorkspaceRunBar() {
  const ops = useOperations();
  // Each watch update brings a new run object; the bar changes only with these members.
  const run = useWorkspace(barRun, shallowEqual);
  const matches = useWorkspace((state) => state.canvasRunMatches);
  const error = useWorkspace((state) => state.canvasStreamError);
  if (!run) return null;
  return (
    <CanvasRunBar
      run={run}
      previous={!matches}
      error={error}
      onCancel={ops.runs.cancelCanvasRun}
      onReconnect={ops.runs.reconnectCanvasRun}
      onDetails={ops.runs.showRunDetails}
    />
  );
}

import { memo } from "react";
import type { NodeExecutionState } from "../../model/runs/node-preview";
import { runActive, runStateLabel } from "../../model/runs/states";
import { ElapsedTime } from "./ElapsedTime";
import { percentText, phaseText } from "./format";
import { RunStateIcon } from "./RunStateIcon";
import "./runs.css";

/** A node's execution state on its card: state, elapsed time and, while it goes, its progress. */
export const NodeExecution = memo(function NodeExecution({ execution }: { execution: NodeExecutionState }) {
  const active = runActive(execution.state);
  const { phase, fraction, detail } = execution;
  return (
    <div className={`node-execution run-${execution.state}`}>
      <div className="node-execution-head">
        <RunStateIcon state={execution.state} size={13} />
        <span className="node-execution-state">{runStateLabel(execution.state)}</span>
        <ElapsedTime start={execution.startedAt} end={execution.completedAt} active={active} />
      </div>
      {active && (phase !== undefined || fraction !== undefined || detail !== undefined) && (
        <div className="node-execution-progress">
          {phase !== undefined && <span className="node-execution-phase">{phaseText(phase)}</span>}
          {fraction !== undefined && (
            <>
              <progress max={1} value={fraction} aria-label="Node progress" />
              <span className="node-execution-percent">{percentText(fraction)}</span>
            </>
          )}
          {detail !== undefined && <span className="node-execution-detail">{detail}</span>}
        </div>
      )}
    </div>
  );
});

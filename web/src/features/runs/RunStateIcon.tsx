import { AlertTriangle, CheckCircle2, Circle, Loader2, XCircle } from "lucide-react";
import { unlisted, type NodeState } from "../../model/runs/states";

/** A check when finished, a warning when failed, a cross when cancelled, a spinner while running, else a dot. */
export function RunStateIcon({ state, size = 14 }: { state: NodeState; size?: number }) {
  const props = { size, "aria-hidden": true, className: `run-state-icon run-state-${state}` } as const;
  const dot = <Circle {...props} size={Math.round(size * 0.6)} />;
  switch (state) {
    case "finished":
      return <CheckCircle2 {...props} />;
    case "failed":
      return <AlertTriangle {...props} />;
    case "cancelled":
      return <XCircle {...props} />;
    case "running":
      return <Loader2 {...props} className={`${props.className} spinning`} />;
    case "starting":
    case "submitting":
    case "queued":
    case "planned":
    case "preflighting":
    case "assigned":
    case "skipped":
    case "unknown":
    case "interrupted":
      return dot;
    default:
      unlisted(state);
      return dot;
  }
}

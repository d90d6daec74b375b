import { AlertTriangle, CheckCircle2, Circle, Loader2, XCircle } from "lucide-react";

/** A check when finished, a warning when failed, a cross when cancelled, a spinner while running, else a dot. */
export function RunStateIcon({ state, size = 14 }: { state: string; size?: number }) {
  const props = { size, "aria-hidden": true, className: `run-state-icon run-state-${state}` } as const;
  switch (state) {
    case "finished":
      return <CheckCircle2 {...props} />;
    case "failed":
      return <AlertTriangle {...props} />;
    case "cancelled":
      return <XCircle {...props} />;
    case "running":
      return <Loader2 {...props} className={`${props.className} spinning`} />;
    default:
      return <Circle {...props} size={Math.round(size * 0.6)} />;
  }
}

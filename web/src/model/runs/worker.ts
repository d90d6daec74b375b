// Whether the backend's worker is done with a run's record. A cancel is answered before the
// worker has seen the process end; its closing entry (with the exit code and the runtime's
// standard error) lands later.

import type { OstrelRun } from "../records";

// Entries that hand a run to a worker, and the two a worker closes it with.
const WORKER_STARTS: ReadonlySet<string> = new Set(["created", "resumed"]);
const WORKER_ENDS: ReadonlySet<string> = new Set(["execution_finished", "execution_failed"]);

/** True once the newest worker of the run has closed the record. */
export function workerEnded(run: OstrelRun): boolean {
  // The newest start or end decides: a resumed run still carries its earlier closing entry and exit code.
  for (let i = run.history.length - 1; i >= 0; i -= 1) {
    const kind = run.history[i].kind;
    if (WORKER_ENDS.has(kind)) return true;
    if (WORKER_STARTS.has(kind)) return false;
  }
  return false;
}

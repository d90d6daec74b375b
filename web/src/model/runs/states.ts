// The one list of run states every module uses: the words the backend and the runtime report,
// the labels they are shown with, and the two sets of states that count as still going.

export const FINAL_RUN_STATES: ReadonlySet<string> = new Set(["finished", "failed", "cancelled"]);

const ACTIVE_RUN_STATES: ReadonlySet<string> = new Set([
  "starting",
  "submitting",
  "planned",
  "preflighting",
  "queued",
  "assigned",
  "running",
]);

// The watchers of the selected run, the App view's run and variations poll only these.
const WATCHED_RUN_STATES: ReadonlySet<string> = new Set(["starting", "running", "submitting", "queued", "assigned"]);

const RUN_STATE_LABELS: Readonly<Record<string, string>> = {
  planned: "Waiting",
  starting: "Starting",
  submitting: "Submitting",
  preflighting: "Checking requirements",
  queued: "Queued",
  assigned: "Assigned",
  running: "Running",
  finished: "Completed",
  failed: "Failed",
  cancelled: "Cancelled",
  skipped: "Not run",
  unknown: "Result unavailable",
  interrupted: "Stopped",
};

export function runActive(state: string): boolean {
  return ACTIVE_RUN_STATES.has(state);
}

export function runWatched(state: string): boolean {
  return WATCHED_RUN_STATES.has(state);
}

export function runFinal(state: string): boolean {
  return FINAL_RUN_STATES.has(state);
}

/** Any word without a label of its own is shown as it is. */
export function runStateLabel(state: string): string {
  return Object.prototype.hasOwnProperty.call(RUN_STATE_LABELS, state) ? RUN_STATE_LABELS[state] : state;
}

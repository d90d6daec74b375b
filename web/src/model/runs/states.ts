// The one list of run states every module uses: the words the backend and the runtime report,
// the labels they are shown with, and the named sets every test of a state goes through.

/** The states of a run: the backend's own, then the three only the runtime reports. */
export const RUN_STATES = [
  "starting",
  "submitting",
  "running",
  "queued",
  "finished",
  "failed",
  "cancelled",
  "planned",
  "preflighting",
  "assigned",
] as const;
export type ListedRunState = (typeof RUN_STATES)[number];

/** What only a node's execution says: of a node the ended run left going. */
export const NODE_ONLY_STATES = ["skipped", "unknown", "interrupted"] as const;
export type NodeOnlyState = (typeof NODE_ONLY_STATES)[number];

declare const unlistedWord: unique symbol;
/**
 * A word outside the lists, kept as it is. The store keeps a record file's state as free text, so
 * a record written by another version or by hand still loads, and its run stays listed and is
 * shown under its own word; a runtime's manifest may name node states of its own. Only `runState`
 * and `nodeState` make one.
 */
export type UnlistedState = string & { readonly [unlistedWord]: true };

/** A run record's state: a listed word or, apart from all of them, an unlisted one. */
export type RunState = ListedRunState | UnlistedState;
/** A node's execution state: a run state word or a node-only one. */
export type NodeState = RunState | NodeOnlyState;

const LISTED_RUN_STATES: ReadonlySet<string> = new Set(RUN_STATES);
const LISTED_NODE_STATES: ReadonlySet<string> = new Set([...RUN_STATES, ...NODE_ONLY_STATES]);

/** A reported word as a run state. */
export function runState(word: string): RunState {
  return LISTED_RUN_STATES.has(word) ? (word as ListedRunState) : (word as UnlistedState);
}

/** A reported word as a node's execution state. */
export function nodeState(word: string): NodeState {
  return LISTED_NODE_STATES.has(word) ? (word as ListedRunState | NodeOnlyState) : (word as UnlistedState);
}

/**
 * Closes a switch over states: once every listed word has its case only an unlisted one is left,
 * so a listed word without a case of its own fails to compile here.
 */
export function unlisted(state: UnlistedState): string {
  return state;
}

const FINAL_RUN_STATES: ReadonlySet<NodeState> = new Set<NodeState>(["finished", "failed", "cancelled"]);

// Ended without finishing: a local run in one of these can be resumed.
const STOPPED_RUN_STATES: ReadonlySet<NodeState> = new Set<NodeState>(["failed", "cancelled"]);

const ACTIVE_RUN_STATES: ReadonlySet<NodeState> = new Set<NodeState>([
  "starting",
  "submitting",
  "planned",
  "preflighting",
  "queued",
  "assigned",
  "running",
]);

// The watchers of the selected run, the App view's run and variations poll only these.
const WATCHED_RUN_STATES: ReadonlySet<NodeState> = new Set<NodeState>(["starting", "running", "submitting", "queued", "assigned"]);

const STATE_LABELS: Readonly<Record<ListedRunState | NodeOnlyState, string>> = {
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

export function runActive(state: NodeState): boolean {
  return ACTIVE_RUN_STATES.has(state);
}

export function runWatched(state: NodeState): boolean {
  return WATCHED_RUN_STATES.has(state);
}

export function runFinal(state: NodeState): boolean {
  return FINAL_RUN_STATES.has(state);
}

export function runStopped(state: NodeState): boolean {
  return STOPPED_RUN_STATES.has(state);
}

/** An unlisted word is shown as it is. */
export function runStateLabel(state: NodeState): string {
  return Object.prototype.hasOwnProperty.call(STATE_LABELS, state) ? STATE_LABELS[state as keyof typeof STATE_LABELS] : state;
}

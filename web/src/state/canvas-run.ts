// The canvas run the editor follows: tracked when started here, else found again among the
// newest runs by the document's fingerprints, watched while it goes, with what its cards show.

import { followCancelledRun } from "../backend/polling";
import { canonicalJson, sha256CanonicalText } from "../model/canonical";
import type { InputValues, WorkflowGraph, WorkflowNode } from "../model/documents";
import type { OstrelRun } from "../model/records";
import type { NodeExecutionState, NodeRunPreview } from "../model/runs/node-preview";
import { runActive, runFinal } from "../model/runs/states";
import { nodeExecution } from "../model/runs/execution";
import { mergeRunUpdate } from "../model/runs/merge";
import { canvasPreviews } from "../model/runs/previews";
import { reuseEqualEntries } from "../model/runs/sharing";
import { runMatchesSource, type RunSource } from "../model/runs/source";
import type { WorkspaceKit } from "./kit";
import type { WorkspaceState } from "./workspace-state";

/** Edits pause this long before the canvas looks for a run of the document. */
export const CANVAS_SEARCH_DELAY_MS = 350;
/** The canvas looks among this many of the newest runs. */
export const CANVAS_SEARCH_LIMIT = 8;

export const STREAM_DISCONNECTED = "Updates disconnected. Reconnect to check the run.";
export const CANCEL_FAILED = "Cancellation failed. Reconnect to check the run, then try again.";

export const NO_PREVIEWS: ReadonlyMap<string, NodeRunPreview> = new Map();
export const NO_EXECUTION: ReadonlyMap<string, NodeExecutionState> = new Map();

// Fingerprints of recent texts, so that undoing an edit matches again at once.
const KEPT_FINGERPRINTS = 12;

interface DocumentTexts {
  graph: WorkflowGraph;
  inputs: InputValues;
  /** Null when the document has no canonical form (it then matches no run). */
  graphJson: string | null;
  inputsJson: string | null;
}

const canonicalOrNull = (value: unknown): string | null => {
  try {
    return canonicalJson(value);
  } catch {
    return null;
  }
};

export const withFront = (runs: readonly OstrelRun[], run: OstrelRun): OstrelRun[] =>
  runs[0]?.id === run.id ? [run, ...runs.slice(1)] : [run, ...runs.filter((entry) => entry.id !== run.id)];

// The first runs the search looks at, by id and state: an update that changes neither (a watched
// run's next inspection) does not restart it.
const searchKey = (runs: readonly OstrelRun[]): string =>
  runs
    .slice(0, CANVAS_SEARCH_LIMIT)
    .map((run) => `${run.id}:${run.state}`)
    .join("\n");

const laterThan = (a: string, b: string): boolean => Date.parse(a) > Date.parse(b);

export interface CanvasRunTracker {
  /** Follows `run`; a run started here comes with the source it was started from. */
  track(run: OstrelRun, captured?: RunSource, capturedFrom?: { graph: WorkflowGraph; inputs: InputValues }): void;
  reset(): void;
  cancel(): Promise<void>;
  reconnect(): void;
  /** A run the Runs view changed: the search inspects it again instead of using its kept copy. */
  forget(run: OstrelRun): OstrelRun;
  /** A newer read of the canvas run merged into it: the merged run, or null when `run` is another run. */
  take(run: OstrelRun): OstrelRun | null;
  pin(nodeId: string): void;
  unpin(nodeId: string): void;
}

export function createCanvasRunTracker(kit: WorkspaceKit): CanvasRunTracker {
  const { store, runtime } = kit;
  const present = () => store.getState().history.present;

  // Everything the tracker holds between calls, in one place.
  const tracked: {
    // Bumped by every track and reset: a search or a cancel begun before gives up.
    generation: number;
    source: RunSource | null;
    // The document objects the source was captured from: the same objects match without texts.
    sourceDocument: { graph: WorkflowGraph; inputs: InputValues } | null;
    watch: AbortController | null;
    searchTimer: ReturnType<typeof setTimeout> | null;
    searchToken: number;
    texts: DocumentTexts | null;
    derivedFor: { run: OstrelRun; matches: boolean; source: RunSource | null; nodes: readonly WorkflowNode[] } | null;
    seen: { graph: WorkflowGraph; inputs: InputValues; search: string };
  } = {
    generation: 0,
    source: null,
    sourceDocument: null,
    watch: null,
    searchTimer: null,
    searchToken: 0,
    texts: null,
    derivedFor: null,
    seen: { graph: present().graph, inputs: present().inputs, search: searchKey(store.getState().runs) },
  };
  // Inspections of runs in a final state: their manifest no longer changes, so the search does
  // not ask again (for remote runs each inspection would start the runtime).
  const finalInspections = new Map<string, OstrelRun>();
  const fingerprints = new Map<string, string>();

  const textsOf = (graph: WorkflowGraph, inputs: InputValues): DocumentTexts => {
    if (tracked.texts && tracked.texts.graph === graph && tracked.texts.inputs === inputs) return tracked.texts;
    const graphJson = tracked.texts && tracked.texts.graph === graph ? tracked.texts.graphJson : canonicalOrNull(graph);
    const inputsJson = tracked.texts && tracked.texts.inputs === inputs ? tracked.texts.inputsJson : canonicalOrNull(inputs);
    tracked.texts = { graph, inputs, graphJson, inputsJson };
    return tracked.texts;
  };

  const keepFingerprint = (text: string, hash: string) => {
    fingerprints.delete(text);
    fingerprints.set(text, hash);
    if (fingerprints.size > KEPT_FINGERPRINTS) fingerprints.delete(fingerprints.keys().next().value!);
  };

  const fingerprintOf = async (text: string): Promise<string> => {
    const known = fingerprints.get(text);
    if (known !== undefined) return known;
    const hash = await sha256CanonicalText(text);
    keepFingerprint(text, hash);
    return hash;
  };

  // Hashing is asynchronous: a result for texts that have changed since is not used.
  const computeFingerprints = (current: DocumentTexts) => {
    if (current.graphJson === null || current.inputsJson === null) return;
    void Promise.all([fingerprintOf(current.graphJson), fingerprintOf(current.inputsJson)]).then(() => {
      if (tracked.texts === current) refreshDerived();
    });
  };

  const matchesDocument = (run: OstrelRun): boolean => {
    const { graph, inputs } = present();
    if (tracked.source) {
      if (tracked.sourceDocument && tracked.sourceDocument.graph === graph && tracked.sourceDocument.inputs === inputs) return true;
      const current = textsOf(graph, inputs);
      return current.graphJson === tracked.source.graphJson && current.inputsJson === tracked.source.inputsJson;
    }
    const current = textsOf(graph, inputs);
    if (current.graphJson === null || current.inputsJson === null) return false;
    const graphHash = fingerprints.get(current.graphJson);
    const inputHash = fingerprints.get(current.inputsJson);
    if (graphHash === undefined || inputHash === undefined) {
      computeFingerprints(current);
      return false;
    }
    return runMatchesSource(run, graphHash, inputHash);
  };

  // What the cards show, recomputed only where its inputs changed, each node's entry kept as the
  // same object while it stays equal.
  const derive = (state: WorkspaceState, run: OstrelRun | null): Partial<WorkspaceState> => {
    if (!run) {
      tracked.derivedFor = null;
      return { canvasRunMatches: false, canvasPreviews: NO_PREVIEWS, canvasExecution: NO_EXECUTION };
    }
    const matches = matchesDocument(run);
    const nodes = present().graph.nodes;
    const last = tracked.derivedFor;
    const patch: Partial<WorkspaceState> = { canvasRunMatches: matches };
    if (!last || last.run !== run || last.matches !== matches || last.source !== tracked.source) {
      patch.canvasPreviews = reuseEqualEntries(state.canvasPreviews, canvasPreviews(run, tracked.source?.nodes ?? null, matches));
    }
    if (!last || last.run !== run || last.matches !== matches || last.nodes !== nodes) {
      patch.canvasExecution = matches
        ? reuseEqualEntries(
            state.canvasExecution,
            nodeExecution(
              run,
              nodes.map((node) => node.id),
            ),
          )
        : NO_EXECUTION;
    }
    tracked.derivedFor = { run, matches, source: tracked.source, nodes };
    return patch;
  };

  // One store change per new canvas run: the run, what the cards show, and the run list and
  // selection, which the canvas run keeps current.
  const setCanvasRun = (run: OstrelRun | null, extra: Partial<WorkspaceState> = {}) => {
    const state = store.getState();
    const patch: Partial<WorkspaceState> = { canvasRun: run, ...derive(state, run), ...extra };
    if (run) {
      patch.runs = withFront(extra.runs ?? state.runs, run);
      if (state.selectedRun?.id === run.id) patch.selectedRun = run;
    }
    store.setState(patch);
  };

  // The document changed under the same canvas run: only what the cards show changes.
  const refreshDerived = () => {
    const state = store.getState();
    if (state.canvasRun) store.setState(derive(state, state.canvasRun));
  };

  const stopCanvasWatch = () => {
    tracked.watch?.abort();
    tracked.watch = null;
  };

  const watchCanvasRun = (id: string) => {
    stopCanvasWatch();
    const controller = new AbortController();
    tracked.watch = controller;
    store.setState({ canvasStreamError: null });
    runtime
      .watchRun(
        id,
        (update) => {
          // An inspection under way when the watch was stopped still arrives.
          if (controller.signal.aborted) return;
          const current = store.getState().canvasRun;
          if (!current || current.id !== update.id) return;
          const merged = mergeRunUpdate(current, update);
          setCanvasRun(merged);
          if (!runActive(merged.state) && tracked.watch === controller) stopCanvasWatch();
        },
        controller.signal,
      )
      .then(
        () => {
          if (tracked.watch === controller) tracked.watch = null;
        },
        () => {
          if (controller.signal.aborted) return;
          if (tracked.watch === controller) tracked.watch = null;
          store.setState({ canvasStreamError: STREAM_DISCONNECTED });
        },
      );
  };

  const track = (run: OstrelRun, captured?: RunSource, capturedFrom?: { graph: WorkflowGraph; inputs: InputValues }) => {
    tracked.generation += 1;
    const current = store.getState().canvasRun;
    if (captured) {
      tracked.source = captured;
      tracked.sourceDocument = capturedFrom ?? null;
      keepFingerprint(captured.graphJson, captured.graphHash);
      keepFingerprint(captured.inputsJson, captured.inputHash);
    } else if (!current || current.id !== run.id) {
      tracked.source = null;
      tracked.sourceDocument = null;
    }
    stopCanvasWatch();
    setCanvasRun(run, { canvasStreamError: null });
    if (runActive(run.state)) watchCanvasRun(run.id);
  };

  const reset = () => {
    tracked.generation += 1;
    tracked.source = null;
    tracked.sourceDocument = null;
    stopCanvasWatch();
    setCanvasRun(null, { canvasPins: new Map(), canvasStreamError: null });
    scheduleSearch();
  };

  // A listed run's kept final inspection, unless the record changed after it.
  const keptInspection = (listed: OstrelRun): OstrelRun | undefined => {
    const kept = finalInspections.get(listed.id);
    return kept && !laterThan(listed.updated_at, kept.updated_at) ? kept : undefined;
  };

  const search = async () => {
    const token = tracked.searchToken;
    const started = tracked.generation;
    const state = store.getState();
    const candidates = state.runs.slice(0, CANVAS_SEARCH_LIMIT);
    if (state.canvasRun || candidates.length === 0) return;
    const current = textsOf(present().graph, present().inputs);
    if (current.graphJson === null || current.inputsJson === null) return;
    const [graphHash, inputHash] = await Promise.all([fingerprintOf(current.graphJson), fingerprintOf(current.inputsJson)]);
    const stale = () => token !== tracked.searchToken || started !== tracked.generation || store.getState().canvasRun !== null;
    if (stale()) return;
    for (const listed of candidates) {
      let run = keptInspection(listed);
      if (!run) {
        try {
          run = await runtime.inspectRun(listed.id);
        } catch {
          if (stale()) return;
          continue;
        }
        if (stale()) return;
        if (runFinal(run.state)) finalInspections.set(run.id, run);
      }
      if (runMatchesSource(run, graphHash, inputHash)) {
        track(run);
        return;
      }
    }
  };

  // A new search replaces one under way, after the edits pause.
  const scheduleSearch = () => {
    tracked.searchToken += 1;
    if (tracked.searchTimer !== null) clearTimeout(tracked.searchTimer);
    tracked.searchTimer = setTimeout(() => {
      tracked.searchTimer = null;
      void search();
    }, CANVAS_SEARCH_DELAY_MS);
  };

  store.subscribe(() => {
    const state = store.getState();
    const { graph, inputs } = state.history.present;
    const documentChanged = graph !== tracked.seen.graph || inputs !== tracked.seen.inputs;
    const key = searchKey(state.runs);
    const listChanged = key !== tracked.seen.search;
    tracked.seen = { graph, inputs, search: key };
    if (documentChanged) refreshDerived();
    if ((documentChanged || listChanged) && !state.canvasRun) scheduleSearch();
  });
  kit.document.onReplace(reset);


  const forget = (run: OstrelRun) => {
    finalInspections.delete(run.id);
    return run;
  };

  const take = (update: OstrelRun): OstrelRun | null => {
    const current = store.getState().canvasRun;
    if (current?.id !== update.id) return null;
    const merged = mergeRunUpdate(current, update);
    if (!runActive(merged.state)) stopCanvasWatch();
    setCanvasRun(merged);
    return merged;
  };

  return {
    track,
    reset,
    forget,
    take,

    async cancel() {
      const run = store.getState().canvasRun;
      if (!run) return;
      let reply: OstrelRun;
      try {
        reply = forget(await runtime.cancelRun(run.id));
      } catch {
        if (store.getState().canvasRun?.id === run.id) store.setState({ canvasStreamError: CANCEL_FAILED });
        return;
      }
      const merged = take(reply);
      if (!merged || !runFinal(merged.state)) return;
      // The cancel answers the record alone: the logs and outputs the run left are read once more,
      // then until the worker has closed the record, unless another run is tracked meanwhile.
      const started = tracked.generation;
      const following = () => started === tracked.generation && !tracked.watch && store.getState().canvasRun?.id === reply.id;
      let read: OstrelRun;
      try {
        read = await runtime.inspectRun(reply.id);
      } catch {
        // The run keeps what the last reply gave; the Runs view's refresh reads it again.
        return;
      }
      if (!following()) return;
      take(read);
      void followCancelledRun((id) => runtime.inspectRun(id), read, take, following);
    },

    reconnect() {
      const run = store.getState().canvasRun;
      if (run) watchCanvasRun(run.id);
    },

    pin(nodeId) {
      const state = store.getState();
      const preview = state.canvasPreviews.get(nodeId);
      if (!preview || preview.intermediate || preview.state !== "finished") return;
      const pins = new Map(state.canvasPins);
      pins.set(nodeId, structuredClone(preview));
      store.setState({ canvasPins: pins });
    },

    unpin(nodeId) {
      const state = store.getState();
      if (!state.canvasPins.has(nodeId)) return;
      const pins = new Map(state.canvasPins);
      pins.delete(nodeId);
      store.setState({ canvasPins: pins });
    },
  };
}

// The runs of the workspace: starting a run of the document; the canvas run the editor follows
// (tracked when started here, else found again by the document's fingerprints, watched while it
// goes) with what its cards show; the run list and the selected run of the Runs view, and the
// operations on runs.

import { canonicalJson, sha256CanonicalText } from "../model/canonical";
import type { InputValues, WorkflowGraph, WorkflowNode } from "../model/documents";
import type { OstrelRun } from "../model/records";
import type { NodeExecutionState, NodeRunPreview } from "../model/runs/node-preview";
import { runActive, runFinal, runWatched } from "../model/runs/states";
import { nodeExecution } from "../model/runs/execution";
import { mergeRunUpdate } from "../model/runs/merge";
import { canvasPreviews } from "../model/runs/previews";
import { reuseEqualEntries } from "../model/runs/sharing";
import { captureRunSource, runMatchesSource, type RunSource } from "../model/runs/source";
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

export interface RunGraphOptions {
  /** The App view starts runs without leaving itself; it remembers the run instead. */
  keepView?: boolean;
  /** A target to switch the toolbar to and run on. */
  target?: string;
}

export interface RunOperations {
  runGraph(options?: RunGraphOptions): Promise<void>;
  /** The Runs view's refresh: errors are shown. */
  refreshRuns(): Promise<void>;
  /** The start-up listing: errors are not shown. */
  loadRuns(): Promise<void>;
  selectRun(id: string): Promise<void>;
  cancelRun(id: string): Promise<void>;
  fetchRun(id: string, allArtifacts: boolean, artifactNames: readonly string[]): Promise<void>;
  retryRun(id: string): Promise<void>;
  resumeRun(id: string): Promise<void>;
  /** The run bar's "Run details": the canvas run selected in the Runs view. */
  showRunDetails(): void;

  trackRun(run: OstrelRun, source?: RunSource): void;
  resetCanvasRun(): void;
  cancelCanvasRun(): Promise<void>;
  reconnectCanvasRun(): void;
  pinOutput(nodeId: string): void;
  unpinOutput(nodeId: string): void;
}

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

const withFront = (runs: readonly OstrelRun[], run: OstrelRun): OstrelRun[] =>
  runs[0]?.id === run.id ? [run, ...runs.slice(1)] : [run, ...runs.filter((entry) => entry.id !== run.id)];

// The first runs the search looks at, by id and state: an update that changes neither (a watched
// run's next inspection) does not restart it.
const searchKey = (runs: readonly OstrelRun[]): string =>
  runs
    .slice(0, CANVAS_SEARCH_LIMIT)
    .map((run) => `${run.id}:${run.state}`)
    .join("\n");

const laterThan = (a: string, b: string): boolean => Date.parse(a) > Date.parse(b);

export function createRunOperations(kit: WorkspaceKit): RunOperations {
  const { store, runtime, report } = kit;
  const present = () => store.getState().history.present;

  // Bumped by every track and reset: a search or a cancel begun before gives up.
  let generation = 0;
  let source: RunSource | null = null;
  // The document objects the source was captured from: the same objects match without texts.
  let sourceDocument: { graph: WorkflowGraph; inputs: InputValues } | null = null;
  let canvasWatch: AbortController | null = null;
  let selectedWatch: { controller: AbortController; key: string } | null = null;
  let searchTimer: ReturnType<typeof setTimeout> | null = null;
  let searchToken = 0;
  let starting = false;
  let selectToken = 0;
  // Inspections of runs in a final state: their manifest no longer changes, so the search does
  // not ask again (for remote runs each inspection would start the runtime).
  const finalInspections = new Map<string, OstrelRun>();
  const fingerprints = new Map<string, string>();
  let texts: DocumentTexts | null = null;
  let derivedFor: { run: OstrelRun; matches: boolean; source: RunSource | null; nodes: readonly WorkflowNode[] } | null = null;

  const textsOf = (graph: WorkflowGraph, inputs: InputValues): DocumentTexts => {
    if (texts && texts.graph === graph && texts.inputs === inputs) return texts;
    const graphJson = texts && texts.graph === graph ? texts.graphJson : canonicalOrNull(graph);
    const inputsJson = texts && texts.inputs === inputs ? texts.inputsJson : canonicalOrNull(inputs);
    texts = { graph, inputs, graphJson, inputsJson };
    return texts;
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
      if (texts === current) refreshDerived();
    });
  };

  const matchesDocument = (run: OstrelRun): boolean => {
    const { graph, inputs } = present();
    if (source) {
      if (sourceDocument && sourceDocument.graph === graph && sourceDocument.inputs === inputs) return true;
      const current = textsOf(graph, inputs);
      return current.graphJson === source.graphJson && current.inputsJson === source.inputsJson;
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
      derivedFor = null;
      return { canvasRunMatches: false, canvasPreviews: NO_PREVIEWS, canvasExecution: NO_EXECUTION };
    }
    const matches = matchesDocument(run);
    const nodes = present().graph.nodes;
    const last = derivedFor;
    const patch: Partial<WorkspaceState> = { canvasRunMatches: matches };
    if (!last || last.run !== run || last.matches !== matches || last.source !== source) {
      patch.canvasPreviews = reuseEqualEntries(state.canvasPreviews, canvasPreviews(run, source?.nodes ?? null, matches));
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
    derivedFor = { run, matches, source, nodes };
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
    canvasWatch?.abort();
    canvasWatch = null;
  };

  const watchCanvasRun = (id: string) => {
    stopCanvasWatch();
    const controller = new AbortController();
    canvasWatch = controller;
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
          if (!runActive(merged.state) && canvasWatch === controller) stopCanvasWatch();
        },
        controller.signal,
      )
      .then(
        () => {
          if (canvasWatch === controller) canvasWatch = null;
        },
        () => {
          if (controller.signal.aborted) return;
          if (canvasWatch === controller) canvasWatch = null;
          store.setState({ canvasStreamError: STREAM_DISCONNECTED });
        },
      );
  };

  const track = (run: OstrelRun, captured?: RunSource, capturedFrom?: { graph: WorkflowGraph; inputs: InputValues }) => {
    generation += 1;
    const current = store.getState().canvasRun;
    if (captured) {
      source = captured;
      sourceDocument = capturedFrom ?? null;
      keepFingerprint(captured.graphJson, captured.graphHash);
      keepFingerprint(captured.inputsJson, captured.inputHash);
    } else if (!current || current.id !== run.id) {
      source = null;
      sourceDocument = null;
    }
    stopCanvasWatch();
    setCanvasRun(run, { canvasStreamError: null });
    if (runActive(run.state)) watchCanvasRun(run.id);
  };

  const reset = () => {
    generation += 1;
    source = null;
    sourceDocument = null;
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
    const token = searchToken;
    const started = generation;
    const state = store.getState();
    const candidates = state.runs.slice(0, CANVAS_SEARCH_LIMIT);
    if (state.canvasRun || candidates.length === 0) return;
    const current = textsOf(present().graph, present().inputs);
    if (current.graphJson === null || current.inputsJson === null) return;
    const [graphHash, inputHash] = await Promise.all([fingerprintOf(current.graphJson), fingerprintOf(current.inputsJson)]);
    const stale = () => token !== searchToken || started !== generation || store.getState().canvasRun !== null;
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
    searchToken += 1;
    if (searchTimer !== null) clearTimeout(searchTimer);
    searchTimer = setTimeout(() => {
      searchTimer = null;
      void search();
    }, CANVAS_SEARCH_DELAY_MS);
  };

  // The selected run is followed while it goes, unless it is the canvas run, which has its own watch.
  const followSelectedRun = (state: WorkspaceState) => {
    const selected = state.selectedRun;
    const key =
      selected && runWatched(selected.state) && selected.id !== state.canvasRun?.id ? `${selected.id}\n${selected.state}` : null;
    if (key === (selectedWatch?.key ?? null)) return;
    selectedWatch?.controller.abort();
    selectedWatch = null;
    if (!selected || key === null) return;
    const controller = new AbortController();
    selectedWatch = { controller, key };
    runtime
      .watchRun(
        selected.id,
        (update) => {
          if (controller.signal.aborted) return;
          const latest = store.getState();
          if (latest.selectedRun?.id !== update.id) return;
          store.setState({ selectedRun: update, runs: withFront(latest.runs, update) });
        },
        controller.signal,
      )
      .catch((error: unknown) => {
        if (!controller.signal.aborted) report.showError("Run stream failed", error);
      });
  };

  let seen = { graph: present().graph, inputs: present().inputs, search: searchKey(store.getState().runs) };
  store.subscribe(() => {
    const state = store.getState();
    const { graph, inputs } = state.history.present;
    const documentChanged = graph !== seen.graph || inputs !== seen.inputs;
    const key = searchKey(state.runs);
    const listChanged = key !== seen.search;
    seen = { graph, inputs, search: key };
    if (documentChanged) refreshDerived();
    if ((documentChanged || listChanged) && !state.canvasRun) scheduleSearch();
    followSelectedRun(store.getState());
  });
  kit.document.onReplace(reset);

  const refreshRuns = async () => {
    try {
      const { runs } = await runtime.listRuns();
      store.setState({ runs });
      const selected = store.getState().selectedRun;
      if (selected && runs.some((run) => run.id === selected.id)) {
        const token = ++selectToken;
        const run = await runtime.inspectRun(selected.id);
        if (token === selectToken) store.setState({ selectedRun: run });
      }
    } catch (error) {
      report.showError("Run refresh failed", error);
    }
  };

  // Runs the Runs view changed come back through the search's inspection, not its kept copy.
  const changed = (run: OstrelRun) => {
    finalInspections.delete(run.id);
    return run;
  };

  return {
    async runGraph(options = {}) {
      // A second start while one is under way (a double click, the shortcut) starts nothing.
      if (starting) return;
      starting = true;
      store.setState({ runStarting: true });
      try {
        await report.withBusy("Submitting", async () => {
          const state = store.getState();
          const target = options.target ?? state.executor;
          if (target !== state.executor) store.setState({ executor: target });
          const { graph, inputs } = present();
          try {
            const captured = await captureRunSource(graph, inputs);
            const run = await runtime.startRun(graph, inputs, target);
            track(run, captured, { graph, inputs });
            store.setState(options.keepView ? { selectedRun: run, appRunId: run.id } : { selectedRun: run, view: "canvas" });
            report.pushToast("info", "Run started", `${graph.name} on ${target}`);
          } catch (error) {
            report.showError("Run failed", error);
          }
        });
      } finally {
        starting = false;
        store.setState({ runStarting: false });
      }
    },

    refreshRuns,

    async loadRuns() {
      try {
        const { runs } = await runtime.listRuns();
        // A run started while the list was on its way is not in it yet.
        const listed = new Set(runs.map((run) => run.id));
        store.setState((state) => ({ runs: [...state.runs.filter((run) => !listed.has(run.id)), ...runs] }));
      } catch {
        // Authoring goes on without the list; the Runs view's refresh reports the failure.
      }
    },

    async selectRun(id) {
      const token = ++selectToken;
      try {
        const run = await runtime.inspectRun(id);
        if (token === selectToken) store.setState({ selectedRun: run });
      } catch (error) {
        if (token === selectToken) report.showError("Run inspection failed", error);
      }
    },

    async cancelRun(id) {
      try {
        store.setState({ selectedRun: changed(await runtime.cancelRun(id)) });
      } catch (error) {
        report.showError("Cancellation failed", error);
        return;
      }
      await refreshRuns();
    },

    async fetchRun(id, allArtifacts, artifactNames) {
      try {
        store.setState({ selectedRun: changed(await runtime.fetchRun(id, allArtifacts, [...artifactNames])) });
      } catch (error) {
        report.showError("Download failed", error);
        return;
      }
      await refreshRuns();
      report.pushToast("success", "Artifacts downloaded", allArtifacts ? "All artifacts downloaded." : "Selected outputs downloaded.");
    },

    async retryRun(id) {
      try {
        const run = changed(await runtime.retryRun(id));
        if (store.getState().canvasRun?.id === run.id) track(run);
        store.setState({ selectedRun: run });
      } catch (error) {
        report.showError("Retry failed", error);
        return;
      }
      await refreshRuns();
    },

    async resumeRun(id) {
      try {
        const run = changed(await runtime.resumeRun(id));
        if (store.getState().canvasRun?.id === run.id) track(run);
        store.setState((state) => ({ selectedRun: run, runs: withFront(state.runs, run) }));
      } catch (error) {
        report.showError("Resume failed", error);
      }
    },

    showRunDetails() {
      const run = store.getState().canvasRun;
      if (run) store.setState({ selectedRun: run, view: "runs" });
    },

    trackRun: (run, captured) => track(run, captured),
    resetCanvasRun: reset,

    async cancelCanvasRun() {
      const run = store.getState().canvasRun;
      if (!run) return;
      try {
        const reply = await runtime.cancelRun(run.id);
        const current = store.getState().canvasRun;
        if (!current || current.id !== reply.id) return;
        const merged = mergeRunUpdate(current, changed(reply));
        if (!runActive(merged.state)) stopCanvasWatch();
        setCanvasRun(merged);
      } catch {
        if (store.getState().canvasRun?.id === run.id) store.setState({ canvasStreamError: CANCEL_FAILED });
      }
    },

    reconnectCanvasRun() {
      const run = store.getState().canvasRun;
      if (run) watchCanvasRun(run.id);
    },

    pinOutput(nodeId) {
      const state = store.getState();
      const preview = state.canvasPreviews.get(nodeId);
      if (!preview || preview.intermediate || preview.state !== "finished") return;
      const pins = new Map(state.canvasPins);
      pins.set(nodeId, structuredClone(preview));
      store.setState({ canvasPins: pins });
    },

    unpinOutput(nodeId) {
      const state = store.getState();
      if (!state.canvasPins.has(nodeId)) return;
      const pins = new Map(state.canvasPins);
      pins.delete(nodeId);
      store.setState({ canvasPins: pins });
    },
  };
}

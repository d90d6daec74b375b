// The runs of the workspace: starting a run of the document, the run list and the selected run
// of the Runs view, and the operations on runs; the canvas run has its tracker.

import { followCancelledRun } from "../backend/polling";
import type { OstrelRun } from "../model/records";
import { runWatched } from "../model/runs/states";
import { captureRunSource, type RunSource } from "../model/runs/source";
import { createCanvasRunTracker, withFront } from "./canvas-run";
import type { WorkspaceKit } from "./kit";
import type { WorkspaceState } from "./workspace-state";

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

export function createRunOperations(kit: WorkspaceKit): RunOperations {
  const { store, runtime, report } = kit;
  const present = () => store.getState().history.present;
  const canvas = createCanvasRunTracker(kit);

  // Everything the Runs list holds between calls, in one place.
  const list: {
    starting: boolean;
    selectToken: number;
    selectedWatch: { controller: AbortController; key: string } | null;
  } = { starting: false, selectToken: 0, selectedWatch: null };

  // The selected run is followed while it goes, unless it is the canvas run, which has its own watch.
  const followSelectedRun = (state: WorkspaceState) => {
    const selected = state.selectedRun;
    const key =
      selected && runWatched(selected.state) && selected.id !== state.canvasRun?.id ? `${selected.id}\n${selected.state}` : null;
    if (key === (list.selectedWatch?.key ?? null)) return;
    list.selectedWatch?.controller.abort();
    list.selectedWatch = null;
    if (!selected || key === null) return;
    const controller = new AbortController();
    list.selectedWatch = { controller, key };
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

  store.subscribe(() => followSelectedRun(store.getState()));

  const refreshRuns = async () => {
    try {
      const { runs } = await runtime.listRuns();
      store.setState({ runs });
      const selected = store.getState().selectedRun;
      if (selected && runs.some((run) => run.id === selected.id)) {
        const token = ++list.selectToken;
        const run = await runtime.inspectRun(selected.id);
        if (token === list.selectToken) store.setState({ selectedRun: run });
      }
    } catch (error) {
      report.showError("Run refresh failed", error);
    }
  };

  return {
    async runGraph(options = {}) {
      // A second start while one is under way (a double click, the shortcut) starts nothing.
      if (list.starting) return;
      list.starting = true;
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
            canvas.track(run, captured, { graph, inputs });
            store.setState(options.keepView ? { selectedRun: run, appRunId: run.id } : { selectedRun: run, view: "canvas" });
            report.pushToast("info", "Run started", `${graph.name} on ${target}`);
          } catch (error) {
            report.showError("Run failed", error);
          }
        });
      } finally {
        list.starting = false;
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
      const token = ++list.selectToken;
      try {
        const run = await runtime.inspectRun(id);
        if (token === list.selectToken) store.setState({ selectedRun: run });
      } catch (error) {
        if (token === list.selectToken) report.showError("Run inspection failed", error);
      }
    },

    async cancelRun(id) {
      try {
        store.setState({ selectedRun: canvas.forget(await runtime.cancelRun(id)) });
      } catch (error) {
        report.showError("Cancellation failed", error);
        return;
      }
      await refreshRuns();
      // Its worker closes the record after the cancel's reply: the run is read until it has.
      const selected = store.getState().selectedRun;
      if (selected?.id !== id) return;
      const shown = () => store.getState().selectedRun?.id === id;
      const show = (run: OstrelRun) => {
        if (!canvas.take(run) && shown()) store.setState({ selectedRun: run });
      };
      void followCancelledRun((runId) => runtime.inspectRun(runId), selected, show, shown);
    },

    async fetchRun(id, allArtifacts, artifactNames) {
      try {
        store.setState({ selectedRun: canvas.forget(await runtime.fetchRun(id, allArtifacts, [...artifactNames])) });
      } catch (error) {
        report.showError("Download failed", error);
        return;
      }
      await refreshRuns();
      report.pushToast("success", "Artifacts downloaded", allArtifacts ? "All artifacts downloaded." : "Selected outputs downloaded.");
    },

    async retryRun(id) {
      try {
        const run = canvas.forget(await runtime.retryRun(id));
        if (store.getState().canvasRun?.id === run.id) canvas.track(run);
        store.setState({ selectedRun: run });
      } catch (error) {
        report.showError("Retry failed", error);
        return;
      }
      await refreshRuns();
    },

    async resumeRun(id) {
      try {
        const run = canvas.forget(await runtime.resumeRun(id));
        if (store.getState().canvasRun?.id === run.id) canvas.track(run);
        store.setState((state) => ({ selectedRun: run, runs: withFront(state.runs, run) }));
      } catch (error) {
        report.showError("Resume failed", error);
      }
    },

    showRunDetails() {
      const run = store.getState().canvasRun;
      if (run) store.setState({ selectedRun: run, view: "runs" });
    },

    trackRun: (run, captured) => canvas.track(run, captured),
    resetCanvasRun: canvas.reset,
    cancelCanvasRun: canvas.cancel,
    reconnectCanvasRun: canvas.reconnect,
    pinOutput: canvas.pin,
    unpinOutput: canvas.unpin,
  };
}

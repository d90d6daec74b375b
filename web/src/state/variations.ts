// Runs started side by side from one document: a sweep of one input over several values, or a
// race of models on one node. Each run is followed until it ends; none is shown on the canvas.

import {
  MAX_RACE_MODELS,
  buildVariationInputs,
  runRequestsProblem,
  variationValues,
  type RunRequest,
  type VariationCandidate,
} from "../model/app-mode";
import { friendlyLabel } from "../model/display";
import { buildModelVariants } from "../model/models";
import type { OstrelRun } from "../model/records";
import { runWatched } from "../model/runs/states";
import type { WorkspaceKit } from "./kit";
import type { Variation } from "./workspace-state";

export interface VariationOperations {
  runVariations(candidate: VariationCandidate, count: number): Promise<void>;
  runModelRace(nodeId: string, models: readonly string[]): Promise<void>;
  clearVariations(): void;
}

export function createVariationOperations(kit: WorkspaceKit): VariationOperations {
  const { store, runtime, report } = kit;

  // One watch per variation run still going; a run that leaves the list or ends drops its watch.
  const watches = new Map<string, AbortController>();
  const follow = () => {
    const going = new Set(store.getState().variations.filter((variation) => runWatched(variation.run.state)).map((variation) => variation.run.id));
    for (const [id, controller] of watches) {
      if (!going.has(id)) {
        controller.abort();
        watches.delete(id);
      }
    }
    for (const id of going) {
      if (watches.has(id)) continue;
      const controller = new AbortController();
      watches.set(id, controller);
      const update = (run: OstrelRun) => {
        if (controller.signal.aborted) return;
        store.setState((state) => ({ variations: state.variations.map((variation) => (variation.run.id === run.id ? { ...variation, run } : variation)) }));
      };
      // A failed watch leaves the tile as it was last seen.
      runtime.watchRun(id, update, controller.signal).catch(() => {});
    }
  };
  let watchedList = store.getState().variations;
  store.subscribe(() => {
    const { variations } = store.getState();
    if (variations === watchedList) return;
    watchedList = variations;
    follow();
  });

  /**
   * Starts every request at once once all of them would be accepted, so that a refused request
   * leaves no runs behind that nobody follows.
   */
  const startAll = async (failureTitle: string, requests: RunRequest[], labels: string[], field: string, after: Partial<ReturnType<typeof store.getState>>, toast: [string, string]) => {
    if (store.getState().variationBusy) return;
    const problem = runRequestsProblem(requests, labels);
    if (problem !== null) return report.showError(failureTitle, problem);
    store.setState({ variationBusy: true });
    try {
      const runs = await Promise.all(requests.map((request) => runtime.startRun(request.graph, request.inputs, request.executor)));
      const variations: Variation[] = runs.map((run, index) => ({ label: labels[index] || `#${index + 1}`, run }));
      const started = new Set(runs.map((run) => run.id));
      store.setState((state) => ({
        ...after,
        variations,
        variationField: field,
        runs: [...runs, ...state.runs.filter((run) => !started.has(run.id))],
      }));
      report.pushToast("info", ...toast);
    } catch (error) {
      report.showError(failureTitle, error);
    } finally {
      store.setState({ variationBusy: false });
    }
  };

  return {
    async runVariations(candidate, count) {
      const { history, executor } = store.getState();
      const { graph, inputs } = history.present;
      const variations = variationValues(graph, inputs, candidate, count);
      const requests = buildVariationInputs(inputs, candidate.name, variations).map((values) => ({ graph, inputs: values, executor }));
      await startAll(
        "Variations failed",
        requests,
        variations.map((variation) => variation.label),
        candidate.name,
        {},
        [`Running ${requests.length} variations`, `Varying ${candidate.label || friendlyLabel(candidate.name)} on ${executor}`],
      );
    },

    async runModelRace(nodeId, models) {
      const { history, executor } = store.getState();
      const { inputs } = history.present;
      const variants = buildModelVariants(history.present.graph, nodeId, models.slice(0, MAX_RACE_MODELS));
      await startAll(
        "Model comparison failed",
        variants.map((variant) => ({ graph: variant.graph, inputs, executor })),
        variants.map((variant) => variant.model),
        "model",
        { view: "app" },
        [`Comparing ${variants.length} models`, `on ${executor}`],
      );
    },

    clearVariations() {
      store.setState({ variations: [], variationField: null });
    },
  };
}

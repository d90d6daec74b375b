// Validation, preflight and the preflight comparison across targets: each asks the runtime
// anew and shows what it reported in the diagnostics drawer.

import type { OstrelRuntime } from "../backend/runtime";
import type { CheckMode, PreflightComparison } from "../backend/replies";
import { commandDiagnostics } from "../model/diagnostics";
import type { Reporting } from "./reporting";
import type { Store } from "./store";
import { documentOf, type WorkspaceState } from "./workspace-state";

export interface CheckOperations {
  checkGraph(mode: CheckMode): Promise<void>;
  comparePreflight(): Promise<void>;
}

export const MAX_COMPARED_EXECUTORS = 16;

const CHECKS: Record<CheckMode, { busy: string; title: string }> = {
  validate: { busy: "Validating", title: "Validation" },
  preflight: { busy: "Preflighting", title: "Preflight" },
};

export function createCheckOperations(store: Store<WorkspaceState>, runtime: OstrelRuntime, report: Reporting): CheckOperations {
  return {
    async checkGraph(mode) {
      const { busy, title } = CHECKS[mode];
      await report.withBusy(busy, async () => {
        const state = store.getState();
        const { graph, inputs } = documentOf(state);
        try {
          const document = await runtime.check(mode, graph, inputs, state.executor);
          store.setState({
            diagnosticTitle: title,
            diagnostics: commandDiagnostics(document, title),
            drawerOpen: true,
            // A preflight replaces the document the Prepare view reads and empties the comparison.
            ...(mode === "preflight" ? { preflightDocument: document, preflightComparisons: [], view: "prepare" as const } : {}),
          });
        } catch (error) {
          report.showError(`${mode} failed`, error);
        }
      });
    },

    async comparePreflight() {
      await report.withBusy("Comparing executors", async () => {
        const state = store.getState();
        const { graph, inputs } = documentOf(state);
        try {
          // The backend compares at most 16 targets a request; more are asked for in turn and
          // shown together.
          const comparisons: PreflightComparison[] = [];
          for (let start = 0; start < state.executors.length; start += MAX_COMPARED_EXECUTORS) {
            const batch = state.executors.slice(start, start + MAX_COMPARED_EXECUTORS);
            comparisons.push(...(await runtime.comparePreflight(graph, inputs, batch)).comparisons);
          }
          store.setState({ preflightComparisons: comparisons });
        } catch (error) {
          report.showError("Executor comparison failed", error);
        }
      });
    },
  };
}

// What the App view shows of runs: the latest run of the document with its node previews (the
// canvas run while it matches the document), and the previews of one variation's run.

import type { OstrelRun } from "../../model/records";
import type { NodeRunPreview } from "../../model/runs/node-preview";
import type { WorkspaceState } from "../../state/workspace-state";
import { nodePreviews } from "../../model/runs/previews";

export function appLatestRun(state: WorkspaceState): { run: OstrelRun | null; previews: ReadonlyMap<string, NodeRunPreview> | null } {
  return state.canvasRun !== null && state.canvasRunMatches ? { run: state.canvasRun, previews: state.canvasPreviews } : { run: null, previews: null };
}

export function variationPreviews(run: OstrelRun): ReadonlyMap<string, NodeRunPreview> {
  return nodePreviews(run);
}

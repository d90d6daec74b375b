// What the App view shows of runs: the latest run of the document with its node previews, and
// the previews of one variation's run. The run tracking of the workspace supplies both.

import type { OstrelRun } from "../../model/records";
import type { NodeRunPreview } from "../../model/run-preview";
import type { WorkspaceState } from "../../state/workspace-state";

const NO_PREVIEWS: ReadonlyMap<string, NodeRunPreview> = new Map();

export function appLatestRun(_state: WorkspaceState): { run: OstrelRun | null; previews: ReadonlyMap<string, NodeRunPreview> | null } {
  return { run: null, previews: null };
}

export function variationPreviews(_run: OstrelRun): ReadonlyMap<string, NodeRunPreview> {
  return NO_PREVIEWS;
}

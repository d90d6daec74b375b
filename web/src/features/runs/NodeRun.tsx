// What a node card shows of the canvas run, each piece selecting only its own node's entry so a
// watch update re-renders just the pieces it changed. The card places them where its layout
// makes room for them.

import { memo, useCallback } from "react";
import type { OstrelMode } from "../../model/modes";
import { executionShown, type NodeRunPreview, type NodeRunPreviewItem } from "../../model/runs/node-preview";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import type { WorkspaceState } from "../../state/workspace-state";
import { NodeExecution } from "./NodeExecution";
import { NodeOutputPanel } from "./NodeOutputPanel";
import { useArtifactLoader } from "./useArtifactUrl";

/**
 * The node's execution badge while the canvas run matches the document. Easy mode leaves it out
 * once the node finished or was not run and the card shows an output instead.
 */
export const NodeRunExecution = memo(function NodeRunExecution({ nodeId, mode }: { nodeId: string; mode: OstrelMode }) {
  const execution = useWorkspace((state) => shownExecution(state, nodeId, mode));
  return execution ? <NodeExecution execution={execution} /> : null;
});

/** The node's output panel when the canvas run has an output of it or one is pinned. */
export const NodeRunOutput = memo(function NodeRunOutput({ nodeId }: { nodeId: string }) {
  const ops = useOperations();
  const preview = useWorkspace((state) => state.canvasPreviews.get(nodeId));
  const pinned = useWorkspace((state) => state.canvasPins.get(nodeId));
  const loadArtifact = useArtifactLoader();
  const pin = useCallback(() => ops.runs.pinOutput(nodeId), [ops, nodeId]);
  const unpin = useCallback(() => ops.runs.unpinOutput(nodeId), [ops, nodeId]);
  const save = useCallback((shown: NodeRunPreview, item: NodeRunPreviewItem) => ops.editing.saveOutput(nodeId, shown, item), [ops, nodeId]);
  const asInput = useCallback((shown: NodeRunPreview, item: NodeRunPreviewItem) => void ops.editing.useOutput(nodeId, shown, item), [ops, nodeId]);
  if (!preview && !pinned) return null;
  return <NodeOutputPanel preview={preview} pinned={pinned} loadArtifact={loadArtifact} onPin={pin} onUnpin={unpin} onSave={save} onUse={asInput} />;
});

const hasOutput = (state: WorkspaceState, nodeId: string) => state.canvasPreviews.has(nodeId) || state.canvasPins.has(nodeId);

function shownExecution(state: WorkspaceState, nodeId: string, mode: OstrelMode) {
  const shown = state.canvasExecution.get(nodeId);
  return executionShown(shown, hasOutput(state, nodeId), mode) ? shown : undefined;
}

// What a node card shows of the canvas run, each piece selecting only its own node's entry so a
// watch update re-renders just the cards it changed.

import { memo, useCallback } from "react";
import type { NodeRunPreview, NodeRunPreviewItem } from "../../model/run-preview";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import { NodeExecution } from "./NodeExecution";
import { NodeOutputPanel } from "./NodeOutputPanel";
import { useArtifactLoader } from "./useArtifactUrl";

/** The node's execution badge while the canvas run matches the document. */
export const NodeRunExecution = memo(function NodeRunExecution({ nodeId }: { nodeId: string }) {
  const execution = useWorkspace((state) => state.canvasExecution.get(nodeId));
  return execution ? <NodeExecution execution={execution} /> : null;
});

/** The node's output panel when the canvas run has an output of it or one is pinned. */
export const NodeRunOutput = memo(function NodeRunOutput({ nodeId }: { nodeId: string }) {
  const ops = useOperations();
  const preview = useWorkspace((state) => state.canvasPreviews.get(nodeId));
  const pinned = useWorkspace((state) => state.canvasPins.get(nodeId));
  const loadArtifact = useArtifactLoader();
  const pin = useCallback(() => ops.pinOutput(nodeId), [ops, nodeId]);
  const unpin = useCallback(() => ops.unpinOutput(nodeId), [ops, nodeId]);
  const save = useCallback((shown: NodeRunPreview, item: NodeRunPreviewItem) => ops.saveOutput(nodeId, shown, item), [ops, nodeId]);
  const asInput = useCallback((shown: NodeRunPreview, item: NodeRunPreviewItem) => void ops.useOutput(nodeId, shown, item), [ops, nodeId]);
  if (!preview && !pinned) return null;
  return <NodeOutputPanel preview={preview} pinned={pinned} loadArtifact={loadArtifact} onPin={pin} onUnpin={unpin} onSave={save} onUse={asInput} />;
});

/** Whether the card has an output to show: a preview of the canvas run or a pin. */
export function useNodeHasOutput(nodeId: string): boolean {
  return useWorkspace((state) => state.canvasPreviews.has(nodeId) || state.canvasPins.has(nodeId));
}

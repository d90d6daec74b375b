// The inspector as the workspace shows it: the document, catalog and selection from the store,
// each change through the workspace's operations.

import { useCallback, useMemo } from "react";
import { shallowEqual } from "../../state/store";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import { modelsOnTarget, type WorkspaceState } from "../../state/workspace-state";
import { Inspector } from "./Inspector";

const selectionOf = (state: WorkspaceState) => ({
  selectedNodeIds: state.selectedNodeIds,
  selectedInputName: state.selectedInputName,
  selectedOutputName: state.selectedOutputName,
  selectedEditorItemId: state.selectedEditorItemId,
});

export function InspectorPanel({ landmark }: { landmark: "aside" | "region" }) {
  const ops = useOperations();
  const document = useWorkspace((state) => state.history.present);
  const catalog = useWorkspace((state) => state.catalog);
  const mode = useWorkspace((state) => state.mode);
  const collapsed = useWorkspace((state) => state.rightCollapsed);
  const selection = useWorkspace(selectionOf, shallowEqual);
  const deleteEditorItem = useCallback((id: string) => ops.editing.removeEditorItems([id]), [ops]);
  const installed = useWorkspace(modelsOnTarget);
  const models = useMemo(() => ({ installed, canInstall: ops.modelInstalls.canInstallModels(), onInstall: ops.modelInstalls.beginInstall }), [installed, ops]);
  return (
    <Inspector
      landmark={landmark}
      graph={document.graph}
      inputs={document.inputs}
      sidecar={document.sidecar}
      catalog={catalog}
      mode={mode}
      {...selection}
      collapsed={collapsed}
      onCollapsedChange={ops.frame.setRightCollapsed}
      onSetGraphName={ops.editing.setGraphName}
      onSetParallelNodes={ops.editing.setParallelNodes}
      onRemoveGraphOutput={ops.editing.removeGraphOutput}
      onRemoveSelectionSet={ops.editing.removeSelectionSet}
      onSetInputDefinition={ops.editing.setInputDefinition}
      onSetInputValue={ops.editing.setInputValue}
      onSetOutputSource={ops.editing.setOutputSource}
      onUpdateGroup={ops.editing.updateGroup}
      onUpdateNote={ops.editing.updateNote}
      onSelectNodes={ops.selection.selectNodes}
      onRevealNode={ops.selection.revealNode}
      onUpdateNode={ops.editing.updateNode}
      onPromoteArgument={ops.editing.promoteArgument}
      onInlineMaterial={ops.editing.inlineMaterial}
      onRenameNode={ops.editing.renameSelectedNode}
      onDeleteNode={ops.editing.removeNode}
      onAddOutput={ops.editing.exposeOutput}
      onRenameInput={ops.editing.renameInput}
      onDeleteInput={ops.editing.deleteInput}
      onRenameOutput={ops.editing.renameOutput}
      onDeleteOutput={ops.editing.removeOutput}
      onDeleteEditorItem={deleteEditorItem}
      models={models}
    />
  );
}

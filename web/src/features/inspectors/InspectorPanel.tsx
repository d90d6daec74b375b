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
  const deleteEditorItem = useCallback((id: string) => ops.removeEditorItems([id]), [ops]);
  const installed = useWorkspace(modelsOnTarget);
  const models = useMemo(() => ({ installed, canInstall: ops.canInstallModels(), onInstall: ops.beginInstall }), [installed, ops]);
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
      onCollapsedChange={ops.setRightCollapsed}
      onSetGraphName={ops.setGraphName}
      onSetParallelNodes={ops.setParallelNodes}
      onRemoveGraphOutput={ops.removeGraphOutput}
      onRemoveSelectionSet={ops.removeSelectionSet}
      onSetInputDefinition={ops.setInputDefinition}
      onSetInputValue={ops.setInputValue}
      onSetOutputSource={ops.setOutputSource}
      onUpdateGroup={ops.updateGroup}
      onUpdateNote={ops.updateNote}
      onSelectNodes={ops.selectNodes}
      onRevealNode={ops.revealNode}
      onUpdateNode={ops.updateNode}
      onPromoteArgument={ops.promoteArgument}
      onInlineMaterial={ops.inlineMaterial}
      onRenameNode={ops.renameSelectedNode}
      onDeleteNode={ops.removeNode}
      onAddOutput={ops.exposeOutput}
      onRenameInput={ops.renameInput}
      onDeleteInput={ops.deleteInput}
      onRenameOutput={ops.renameOutput}
      onDeleteOutput={ops.removeOutput}
      onDeleteEditorItem={deleteEditorItem}
      models={models}
    />
  );
}

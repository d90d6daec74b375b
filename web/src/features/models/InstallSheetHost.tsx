import { shallowEqual } from "../../state/store";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import type { WorkspaceState } from "../../state/workspace-state";
import { ModelInstallSheet } from "./ModelInstallSheet";

const installOf = (state: WorkspaceState) => ({
  model: state.installModel,
  preflight: state.installPreflight,
  preflightError: state.installPreflightError,
  pull: state.installPull,
  starting: state.installStarting,
});

/** The install sheet while the workspace has a model to install. */
export function InstallSheetHost() {
  const ops = useOperations();
  const { model, ...rest } = useWorkspace(installOf, shallowEqual);
  if (model === null) return null;
  return <ModelInstallSheet key={model} model={model} {...rest} onConfirm={(choices) => void ops.confirmInstall(choices)} onClose={ops.closeInstall} />;
}

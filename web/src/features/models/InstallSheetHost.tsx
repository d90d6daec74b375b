import { shallowEqual } from "../../state/store";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import type { WorkspaceState } from "../../state/workspace-state";
import { LazyPart, LoadFailureLine, lazyPart } from "../../ui/LazyPart";
import { ModalDialog } from "../../ui/ModalDialog";

// Opened only to install a model: its code loads the first time.
const ModelInstallSheet = lazyPart(() => import("./ModelInstallSheet").then((module) => module.ModelInstallSheet));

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
  return (
    <LazyPart
      name="Model installation"
      loading={null}
      failed={(message) => (
        <ModalDialog heading="Model installation" closeLabel="Close model installation" onClose={ops.modelInstalls.closeInstall}>
          <LoadFailureLine name="Model installation" message={message} />
        </ModalDialog>
      )}
    >
      <ModelInstallSheet key={model} model={model} {...rest} onConfirm={(choices) => void ops.modelInstalls.confirmInstall(choices)} onClose={ops.modelInstalls.closeInstall} />
    </LazyPart>
  );
}

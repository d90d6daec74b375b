// The models of the workspace: which are installed on each target (refreshed after an install,
// probed when a remote target is chosen), and the install sheet's review and pull.

import { errorMessage } from "../model/errors";
import { failedPull, pullBusy, type InstallChoices } from "../model/model-install";
import { installedModelSets, parseInstalledModels } from "../model/models";
import type { ModelPull } from "../model/records";
import { readModelInventory } from "./environment";
import type { WorkspaceKit } from "./kit";

export interface ModelOperations {
  /** Installs are possible on this backend (on the desktop). */
  canInstallModels(): boolean;
  /** Both listings again; a failed executor listing keeps what was known. */
  refreshInstalledModels(): Promise<void>;
  /** Opens the install sheet for a model and asks for its review. */
  beginInstall(model: string): void;
  /** Closes the sheet, unless its pull is still going. */
  closeInstall(): void;
  confirmInstall(choices: InstallChoices): Promise<void>;
}

export function createModelOperations(kit: WorkspaceKit): ModelOperations {
  const { store, runtime, report } = kit;
  // Bumped by every opening and closing of the sheet: replies for an earlier sheet do not land there.
  let sheet = 0;

  const refreshInstalledModels = async () => {
    const [executors, models] = await Promise.all([runtime.executors().then((document) => ({ document }), () => null), readModelInventory(runtime)]);
    if (executors === null) return;
    store.setState(installedModelSets(executors.document.result ?? undefined, models?.result ?? null));
  };

  // A remote target chosen (in the toolbar, or by a run on another target) is asked what it has.
  let probedTarget = store.getState().executor;
  store.subscribe(() => {
    const target = store.getState().executor;
    if (target === probedTarget) return;
    probedTarget = target;
    if (target === "local") return;
    // Started outside the store's notification, which must not fail with it.
    Promise.resolve(target).then((reference) => runtime.probeExecutor(reference)).then(
      (document) => {
        if (store.getState().executor !== target || document.exit_code !== 0) return;
        const ids = parseInstalledModels(document.result ?? undefined);
        store.setState((state) => ({
          installedByExecutor: { ...state.installedByExecutor, [target]: ids },
          availableModels: [...state.availableModels, ...ids.filter((id) => !state.availableModels.includes(id))],
        }));
      },
      () => {},
    );
  });

  const installed = (model: string) => {
    void refreshInstalledModels();
    report.pushToast("info", "Model installed", model);
  };

  return {
    canInstallModels: () => runtime.canInstallModels(),
    refreshInstalledModels,

    beginInstall(model) {
      if (!runtime.canInstallModels()) return;
      const token = ++sheet;
      store.setState({ installModel: model, installPreflight: null, installPreflightError: null, installPull: null, installStarting: false });
      runtime.modelPreflight(model).then(
        (document) => {
          if (token === sheet) store.setState({ installPreflight: document });
        },
        (error: unknown) => {
          if (token === sheet) store.setState({ installPreflightError: errorMessage(error) });
        },
      );
    },

    closeInstall() {
      const { installPull } = store.getState();
      if (pullBusy(installPull)) return;
      sheet += 1;
      store.setState({ installModel: null, installPreflight: null, installPreflightError: null, installPull: null, installStarting: false });
    },

    async confirmInstall({ acceptLicense, allowUnsupported }) {
      const model = store.getState().installModel;
      if (model === null || store.getState().installStarting) return;
      const token = sheet;
      // Only the sheet that started the pull shows it; the install itself is reported either way.
      const show = (patch: { installPull: ModelPull; installStarting?: boolean }) => {
        if (token === sheet) store.setState(patch);
      };
      store.setState({ installStarting: true, installPull: null });
      try {
        const first = await runtime.startModelPull(model, { acceptLicense, allowUnsupported, force: false });
        show({ installPull: first, installStarting: false });
        if (first.state === "installed") return installed(model);
        if (first.state === "failed") return report.pushToast("error", "Installation failed", first.detail ?? model);
        let last = first;
        await runtime.watchModelPull(model, (pull) => {
          last = pull;
          show({ installPull: pull });
        });
        if (last.state === "installed") installed(model);
        else if (last.state === "failed") report.pushToast("error", "Installation failed", last.detail ?? model);
      } catch (error) {
        show({ installPull: failedPull(model, errorMessage(error)), installStarting: false });
      }
    },
  };
}

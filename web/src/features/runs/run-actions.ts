// Which of the run operations the Runs view offers for a run, by its state and whether it runs
// on a remote executor.

import { runFinal, runStopped, type RunState } from "../../model/runs/states";

export interface RunActions {
  cancel: boolean;
  retry: boolean;
  resume: boolean;
  download: boolean;
}

export function runActions(run: { state: RunState; remote_reference: string | null }): RunActions {
  const remote = run.remote_reference !== null;
  const terminal = runFinal(run.state);
  return {
    cancel: !terminal,
    retry: remote && terminal,
    resume: !remote && runStopped(run.state),
    download: remote,
  };
}

export function downloadLabel(ticked: number): string {
  return ticked > 0 ? `Download ${ticked}` : "Download outputs";
}

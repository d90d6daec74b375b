// The polling loops: a run until it ends, a cancelled run until its worker has closed the record,
// a model pull until it is installed or failed.

import { pullBusy } from "../model/model-install";
import { runFinal } from "../model/runs/states";
import { workerEnded } from "../model/runs/worker";
import type { ModelPull, OstrelRun } from "../model/records";

/** How often a watched run is inspected. */
const RUN_POLL_MS = 350;
const MODEL_PULL_POLL_MS = 500;
/** Reads of a cancelled run, after the one that found it so, while its worker finishes the record:
 * at the watch's interval, 4.2 s in all, past the backend's 2 s wait for the process's output. */
export const CANCEL_FOLLOW_READS = 12;

// Resolves after `ms`, or at once when the signal aborts (never rejects).
function pause(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal?.aborted) return resolve();
    const done = () => {
      clearTimeout(timer);
      signal?.removeEventListener("abort", done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal?.addEventListener("abort", done, { once: true });
  });
}

/** Inspects a run until it ends or the signal aborts; a failed inspection rejects, unretried. */
export async function pollRun(
  inspect: (id: string) => Promise<OstrelRun>,
  id: string,
  onRun: (run: OstrelRun) => void,
  signal?: AbortSignal,
): Promise<void> {
  while (!signal?.aborted) {
    const run = await inspect(id);
    onRun(run);
    if (runFinal(run.state)) return;
    await pause(RUN_POLL_MS, signal);
  }
}

/** Reads a cancelled run again, from `last` (its newest read), until its worker has closed the
 * record: a cancel is answered before the exit code, the closing history entry and the runtime's
 * standard error are stored. `wanted` is asked before and after each read (false: the run is no
 * longer shown); a failed read ends the loop, the last reply standing. */
export async function followCancelledRun(
  inspect: (id: string) => Promise<OstrelRun>,
  last: OstrelRun,
  onRun: (run: OstrelRun) => void,
  wanted: () => boolean,
): Promise<void> {
  let run = last;
  for (let reads = 0; reads < CANCEL_FOLLOW_READS && runFinal(run.state) && !workerEnded(run); reads += 1) {
    await pause(RUN_POLL_MS);
    if (!wanted()) return;
    try {
      run = await inspect(run.id);
    } catch {
      return;
    }
    if (!wanted()) return;
    onRun(run);
  }
}

/** Inspects a model pull until it is installed or failed, or the signal aborts. */
export async function pollModelPull(
  inspect: (model: string) => Promise<ModelPull>,
  model: string,
  onPull: (pull: ModelPull) => void,
  signal?: AbortSignal,
): Promise<void> {
  while (!signal?.aborted) {
    let pull: ModelPull;
    try {
      pull = await inspect(model);
    } catch {
      if (signal?.aborted) return;
      throw new Error(`Lost track of the ${model} install.`);
    }
    onPull(pull);
    if (!pullBusy(pull)) return;
    await pause(MODEL_PULL_POLL_MS, signal);
  }
}

// The two polling loops: a run until it ends, a model pull until it is installed or failed.

import { runFinal } from "../model/runs/states";
import type { ModelPull, OstrelRun } from "../model/records";

/** How often a watched run is inspected. */
export const RUN_POLL_MS = 350;
const MODEL_PULL_POLL_MS = 500;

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
    if (pull.state === "installed" || pull.state === "failed") return;
    await pause(MODEL_PULL_POLL_MS, signal);
  }
}

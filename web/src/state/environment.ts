// The start-up load of the runtime's environment: node catalog, executors, templates and the
// local model inventory, asked for together.

import type { TemplatesReply } from "../backend/replies";
import type { OstrelRuntime } from "../backend/runtime";
import { collectExecutorReferences } from "../model/graph";
import { installedModelSets } from "../model/models";
import type { CommandDocument } from "../model/records";
import type { Reporting } from "./reporting";
import type { Store } from "./store";
import type { WorkspaceState } from "./workspace-state";

/** The local model list; a failed call counts as no inventory and shows nothing. */
export async function readModelInventory(runtime: OstrelRuntime): Promise<CommandDocument | null> {
  try {
    return await runtime.models();
  } catch {
    return null;
  }
}

/** What the template catalog's reply sets: the list (empty without a document or result) and the tools flag. */
export function templateCatalogState(reply: TemplatesReply): Pick<WorkspaceState, "templates" | "workflowToolsAvailable"> {
  return { templates: reply.document?.result?.templates ?? [], workflowToolsAvailable: reply.available };
}

export function createEnvironmentLoader(store: Store<WorkspaceState>, runtime: OstrelRuntime, report: Reporting) {
  let generation = 0;

  return async function loadEnvironment(): Promise<void> {
    const current = ++generation;
    store.setState({ health: "connecting" });
    const [catalog, executors, templates, models] = await Promise.allSettled([
      runtime.catalog(),
      runtime.executors(),
      runtime.templates(),
      readModelInventory(runtime),
    ]);
    // A reconnect started meanwhile answers for itself.
    if (current !== generation) return;

    // Each reply that arrived is applied, so one failing request (an undecodable template, say)
    // does not discard a catalog that came back fine; a failing one keeps its previous value.
    const patch: Partial<WorkspaceState> = {};
    const failures: unknown[] = [];
    let catalogFailedInRuntime = false;

    if (catalog.status === "fulfilled") {
      patch.catalog = catalog.value.result?.nodes ?? [];
      catalogFailedInRuntime = catalog.value.exit_code !== 0;
    } else {
      failures.push(catalog.reason);
    }

    if (executors.status === "fulfilled") {
      const targets = ["local", ...collectExecutorReferences(executors.value.result ?? undefined)];
      const selected = store.getState().executor;
      patch.executors = targets;
      patch.executor = targets.includes(selected) ? selected : targets[0];
      const inventory = models.status === "fulfilled" ? models.value : null;
      Object.assign(patch, installedModelSets(executors.value.result ?? undefined, inventory?.result ?? null));
    } else {
      failures.push(executors.reason);
    }

    if (templates.status === "fulfilled") {
      Object.assign(patch, templateCatalogState(templates.value));
    } else {
      failures.push(templates.reason);
    }

    patch.health = failures.length > 0 || catalogFailedInRuntime ? "error" : "ready";
    store.setState(patch);

    if (catalog.status === "fulfilled" && catalogFailedInRuntime) {
      report.showError("Catalog unavailable", catalog.value.stderr);
    }
    for (const failure of failures) report.showError("CLI unavailable", failure);
  };
}

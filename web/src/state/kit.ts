// What every operation module is built from; the workspace assembles it once.

import type { OstrelRuntime } from "../backend/runtime";
import type { KeyValueStorage } from "../model/history";
import type { DocumentOperations } from "./document";
import type { Reporting } from "./reporting";
import type { Store } from "./store";
import type { WorkspaceState } from "./workspace-state";

export interface WorkspaceKit {
  store: Store<WorkspaceState>;
  runtime: OstrelRuntime;
  storage: KeyValueStorage | null;
  report: Reporting;
  document: DocumentOperations;
}

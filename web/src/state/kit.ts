// What every operation module is built from; the workspace assembles it once.

import type { OstrelRuntime } from "../backend/runtime";
import type { OstrelDocument } from "../model/documents";
import type { CardBox } from "../model/editing/placement";
import type { KeyValueStorage } from "../model/history";
import type { DocumentOperations } from "./document";
import type { Reporting } from "./reporting";
import type { SelectionOperations } from "./selection";
import type { Store } from "./store";
import type { WorkspaceState } from "./workspace-state";

export interface WorkspaceKit {
  store: Store<WorkspaceState>;
  runtime: OstrelRuntime;
  storage: KeyValueStorage | null;
  report: Reporting;
  document: DocumentOperations;
  selection: SelectionOperations;
  cardBoxes: CardBoxes;
}

/** The cards the canvas draws for a document, as the workspace's state shows them; none without a canvas. */
export type CardBoxes = (state: WorkspaceState, document: OstrelDocument) => readonly CardBox[];

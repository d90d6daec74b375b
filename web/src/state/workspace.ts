// Assembles one workspace: its store, opened on the recovered or a new document, and the
// operations every view calls.

import type { OstrelRuntime } from "../backend/runtime";
import { loadRecoveryCopy, startHistory, type KeyValueStorage } from "../model/history";
import { createAppSettingsOperations, type AppSettingsOperations } from "./app-settings";
import { createCheckOperations, type CheckOperations } from "./checks";
import { createDocumentOperations, newDocument, type DocumentOperations } from "./document";
import { createEditingOperations, type EditingOperations } from "./editing";
import { createEnvironmentLoader } from "./environment";
import { createFrameOperations, type FrameOperations } from "./frame";
import type { CardBoxes, WorkspaceKit } from "./kit";
import { createJsonViewOperations, type JsonViewOperations } from "./json-view";
import { createModelOperations, type ModelOperations } from "./model-installs";
import { createProgramOperations, type ProgramOperations } from "./program";
import { createProjectOperations, type ProjectOperations } from "./projects";
import { createReporting, type Reporting } from "./reporting";
import { createRunOperations, type RunOperations } from "./runs";
import { createSelectionOperations, type SelectionOperations } from "./selection";
import { LEFT_COLLAPSED_KEY, RIGHT_COLLAPSED_KEY, loadCanvasFocus, loadStoredMode, readFlag } from "./storage";
import { Store } from "./store";
import { createVariationOperations, type VariationOperations } from "./variations";
import { initialWorkspaceState, type WorkspaceState } from "./workspace-state";

/** The operations every view calls, grouped by the module that owns them: `ops.editing.addNode`. */
export interface WorkspaceOperations {
  readonly report: Reporting;
  readonly document: DocumentOperations;
  readonly selection: SelectionOperations;
  readonly editing: EditingOperations;
  readonly appSettings: AppSettingsOperations;
  readonly frame: FrameOperations;
  readonly jsonView: JsonViewOperations;
  readonly checks: CheckOperations;
  readonly runs: RunOperations;
  readonly program: ProgramOperations;
  readonly projects: ProjectOperations;
  readonly modelInstalls: ModelOperations;
  readonly variations: VariationOperations;
  readonly environment: { loadEnvironment(): Promise<void> };
}

export interface Workspace {
  store: Store<WorkspaceState>;
  kit: WorkspaceKit;
  ops: WorkspaceOperations;
}

const NO_CARD_BOXES: CardBoxes = () => [];

export function createWorkspace(runtime: OstrelRuntime, storage: KeyValueStorage | null, cardBoxes = NO_CARD_BOXES): Workspace {
  // A document from the recovery copy opens dirty and without a project path: its first save
  // asks where to put it.
  const copy = loadRecoveryCopy(storage);
  const recovered = copy.kind === "document" ? copy.document : undefined;
  const history = startHistory(recovered ?? newDocument(), recovered === undefined);
  const store = new Store<WorkspaceState>(
    initialWorkspaceState(history, {
      mode: loadStoredMode(storage),
      leftCollapsed: readFlag(storage, LEFT_COLLAPSED_KEY),
      rightCollapsed: readFlag(storage, RIGHT_COLLAPSED_KEY),
      focusCanvas: loadCanvasFocus(storage),
      // The editing operations load the preset library, keeping what they cannot read.
      presets: [],
    }),
  );
  const report = createReporting(store);
  if (copy.kind === "unreadable") {
    report.pushToast(
      "error",
      "The last session's unsaved workflow could not be opened",
      copy.keptAside ? "Its recovery copy is kept in browser storage as it was." : "Browser storage could not keep its recovery copy.",
    );
  }
  const document = createDocumentOperations(store, storage, report, recovered !== undefined);
  const selection = createSelectionOperations(store);
  // What was selected belongs to the document that gave way.
  document.onReplace(selection.clearSelection);
  const kit: WorkspaceKit = { store, runtime, storage, report, document, selection, cardBoxes };
  const ops: WorkspaceOperations = {
    report,
    document,
    selection,
    editing: createEditingOperations(kit),
    appSettings: createAppSettingsOperations(kit),
    frame: createFrameOperations(store, storage, report),
    jsonView: createJsonViewOperations(store, document, report),
    checks: createCheckOperations(store, runtime, report),
    runs: createRunOperations(kit),
    program: createProgramOperations(kit),
    projects: createProjectOperations(kit),
    modelInstalls: createModelOperations(kit),
    variations: createVariationOperations(kit),
    environment: { loadEnvironment: createEnvironmentLoader(store, runtime, report) },
  };
  return { store, kit, ops };
}

// Assembles one workspace: its store, opened on the recovered or a new document, and the
// operations every view calls.

import type { OstrelRuntime } from "../backend/runtime";
import { loadRecoveredDocument, startHistory, type KeyValueStorage } from "../model/history";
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
import { LEFT_COLLAPSED_KEY, RIGHT_COLLAPSED_KEY, loadCanvasFocus, loadStoredMode, readFlag } from "./storage";
import { Store } from "./store";
import { createVariationOperations, type VariationOperations } from "./variations";
import { initialWorkspaceState, type WorkspaceState } from "./workspace-state";

export type WorkspaceOperations = Reporting &
  DocumentOperations &
  EditingOperations &
  AppSettingsOperations &
  FrameOperations &
  JsonViewOperations &
  CheckOperations &
  RunOperations &
  ProgramOperations &
  ProjectOperations &
  ModelOperations &
  VariationOperations & {
    loadEnvironment(): Promise<void>;
  };

export interface Workspace {
  store: Store<WorkspaceState>;
  kit: WorkspaceKit;
  ops: WorkspaceOperations;
}

const NO_CARD_BOXES: CardBoxes = () => [];

export function createWorkspace(runtime: OstrelRuntime, storage: KeyValueStorage | null, cardBoxes = NO_CARD_BOXES): Workspace {
  // A document from the recovery copy opens dirty and without a project path: its first save
  // asks where to put it.
  const recovered = loadRecoveredDocument(storage);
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
  const document = createDocumentOperations(store, storage, report, recovered !== undefined);
  const kit: WorkspaceKit = { store, runtime, storage, report, document, cardBoxes };
  const ops: WorkspaceOperations = {
    ...report,
    ...document,
    ...createEditingOperations(kit),
    ...createAppSettingsOperations(kit),
    ...createFrameOperations(store, storage, report),
    ...createJsonViewOperations(store, document, report),
    ...createCheckOperations(store, runtime, report),
    ...createRunOperations(kit),
    ...createProgramOperations(kit),
    ...createProjectOperations(kit),
    ...createModelOperations(kit),
    ...createVariationOperations(kit),
    loadEnvironment: createEnvironmentLoader(store, runtime, report),
  };
  return { store, kit, ops };
}

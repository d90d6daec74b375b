// Projects, project packages, templates, Comfy import and program compilation: every operation
// that saves the document, brings in a whole new one, or turns one into a graph elsewhere.

import { downloadFile, savedFileText } from "../host/download";
import type { InputValues, OstrelDocument } from "../model/documents";
import { commandDiagnostics } from "../model/diagnostics";
import { autoLayoutGraph } from "../model/editing/layout";
import { withCardsPlaced } from "../model/editing/placement";
import { parseJsonValue, type JsonValue } from "../model/json";
import { missingModels } from "../model/models";
import {
  REPLACEMENT_SAVED,
  firstSavePath,
  missingModelsNotice,
  packageFileName,
  packageText,
  publication,
  publishDefaults,
  replacementDocument,
  type PublishDraft,
  type Replacement,
} from "../model/projects";
import { templateCatalogState } from "./environment";
import type { WorkspaceKit } from "./kit";
import { documentOf, type WorkspaceState } from "./workspace-state";

export interface ProjectOperations {
  /** Saves at the project path; without one it opens the save dialog with the first-save path. */
  saveWorkflow(): Promise<void>;
  /** Saves at the given path, else at the project path, else asks for one. */
  saveProject(path?: string | null): Promise<void>;
  setSavePath(path: string): void;
  /** The save dialog's "Save": closes it and saves at the typed path, unchecked. */
  submitSaveDialog(): Promise<void>;

  /** Lists the projects and opens the open dialog. */
  openWorkflow(): Promise<void>;
  loadProject(path: string): Promise<void>;

  /** Imports the project package file chosen in the project file picker. */
  importProjectFile(file: File): Promise<void>;
  /** Downloads the current document as a project package file. */
  exportProject(): Promise<void>;

  /** Prepares a template and opens the template dialog over it. */
  loadTemplate(templateId: string): Promise<void>;
  setTemplateInputs(inputs: InputValues): void;
  /** The template dialog's "Create workflow". */
  applyTemplate(): void;
  openPublishTemplate(): void;
  setPublishDraft(draft: PublishDraft): void;
  publishTemplate(): Promise<void>;

  /** Inspects the Comfy workflow chosen in the Comfy file picker and opens the import dialog. */
  chooseComfyWorkflow(file: File): Promise<void>;
  setComfyModel(model: string): void;
  importComfy(): Promise<void>;

  /** Replaces the graph by the compilation of the document's program, as one undo step. */
  compileProgram(): Promise<void>;
}

async function readJsonFile(file: File): Promise<JsonValue> {
  return parseJsonValue(await file.text(), file.name);
}

export function createProjectOperations(kit: WorkspaceKit): ProjectOperations {
  const { store, runtime, report, document } = kit;

  const success = (drawerTitle: string, title: string, message: string, patch: Partial<WorkspaceState> = {}) =>
    store.setState({ ...patch, diagnosticTitle: drawerTitle, diagnostics: [{ severity: "success", title, message }] });

  const replaceDocument = (kind: Replacement, source: OstrelDocument, projectPath: string | null) => {
    let next = replacementDocument(kind, source);
    // What comes from elsewhere may lack card places: the canvas's defaults can lay one card over
    // another. An opened project stays as it was saved.
    if (kind !== "open") next = { ...next, sidecar: withCardsPlaced(next, kit.cardBoxes(store.getState(), next)) };
    document.replace(next, REPLACEMENT_SAVED[kind], projectPath);
  };

  const saveProject = async (path?: string | null) => {
    const state = store.getState();
    const target = path ?? state.history.projectPath;
    if (!target) {
      store.setState({ savePath: firstSavePath(documentOf(state).graph.name), dialog: "save" });
      return;
    }
    await report.withBusy("Saving", async () => {
      // Edits made while the save runs keep the document dirty: only what was sent counts as saved.
      const sent = documentOf(store.getState());
      try {
        await runtime.saveProject({ path: target, ...sent });
      } catch (error) {
        report.showError("Save failed", error);
        return;
      }
      document.markSaved(sent, target);
      success("Saved", "Project saved", target);
      report.pushToast("success", "Workflow saved", target);
    });
  };

  return {
    saveWorkflow: () => saveProject(),
    saveProject,
    setSavePath: (savePath) => store.setState({ savePath }),
    submitSaveDialog() {
      const { savePath } = store.getState();
      store.setState({ dialog: null });
      return saveProject(savePath);
    },

    async openWorkflow() {
      try {
        const { projects } = await runtime.projects();
        store.setState({ projects, dialog: "open" });
      } catch (error) {
        report.showError("Could not load the project list", error);
      }
    },

    loadProject: (path) =>
      report.withBusy("Opening", async () => {
        try {
          const project = await runtime.loadProject(path);
          replaceDocument("open", project, path);
          store.setState({ dialog: null });
          report.pushToast("success", "Workflow opened", path);
        } catch (error) {
          report.showError("Open failed", error);
        }
      }),

    importProjectFile: (file) =>
      report.withBusy("Importing", async () => {
        let imported: OstrelDocument;
        try {
          imported = await runtime.importProject(await readJsonFile(file));
        } catch (error) {
          report.showError("Import failed", error);
          return;
        }
        replaceDocument("import", imported, null);
        success("Imported", "Project imported", file.name, { view: "canvas" });
        report.pushToast("success", "Project imported", file.name);
        // With no model inventory at all nothing counts as missing.
        const { availableModels } = store.getState();
        if (availableModels.length > 0) {
          const notice = missingModelsNotice(missingModels(imported.graph, availableModels));
          if (notice) report.pushToast("info", notice.title, notice.message);
        }
      }),

    exportProject: () =>
      report.withBusy("Exporting", async () => {
        const current = documentOf(store.getState());
        try {
          const projectPackage = await runtime.exportProject(current);
          const fileName = packageFileName(current.graph.name);
          const savedAt = await downloadFile(fileName, new Blob([packageText(projectPackage)], { type: "application/json" }));
          // Where the desktop says: the name it was saved under (numbered when taken) and its folder.
          const saved = savedAt === null ? fileName : savedFileText(savedAt);
          success("Exported", "Project exported", saved);
          report.pushToast("success", "Project exported", saved);
        } catch (error) {
          report.showError("Export failed", error);
        }
      }),

    loadTemplate: (templateId) =>
      report.withBusy("Loading template", async () => {
        try {
          const { graph, inputs, sidecar } = await runtime.loadTemplate(templateId);
          store.setState({ templateDraft: { id: templateId, graph, inputs, sidecar }, dialog: "template" });
        } catch (error) {
          report.showError("Could not load the template", error);
        }
      }),

    setTemplateInputs(inputs) {
      const { templateDraft } = store.getState();
      if (templateDraft) store.setState({ templateDraft: { ...templateDraft, inputs } });
    },

    applyTemplate() {
      const { templateDraft } = store.getState();
      if (!templateDraft) return;
      // The prepared template stays until the next load.
      replaceDocument("template", templateDraft, null);
      success("Template loaded", "Template loaded", templateDraft.id, { dialog: null });
      report.pushToast("success", "Template loaded", templateDraft.graph.name);
    },

    openPublishTemplate() {
      store.setState({ publishDraft: publishDefaults(documentOf(store.getState()).graph), dialog: "publish" });
    },

    setPublishDraft: (publishDraft) => store.setState({ publishDraft }),

    publishTemplate: () =>
      report.withBusy("Publishing template", async () => {
        const state = store.getState();
        const { graph, inputs } = documentOf(state);
        const fields = publication(state.publishDraft);
        try {
          await runtime.publishTemplate(graph, inputs, fields);
        } catch (error) {
          report.showError("Template publishing failed", error);
          return;
        }
        success("Template published", "Template published", fields.template_id, { dialog: null });
        report.pushToast("success", "Template published", fields.title);
        // The template is published whatever the refresh says; a failing refresh is its own error.
        try {
          store.setState(templateCatalogState(await runtime.templates()));
        } catch (error) {
          report.showError("Could not refresh the templates", error);
        }
      }),

    chooseComfyWorkflow: (file) =>
      report.withBusy("Inspecting import", async () => {
        try {
          const workflow = await readJsonFile(file);
          // A failed inspection still shows what it reported: the exit code is not examined.
          const inspection = await runtime.inspectComfy(workflow);
          store.setState({ comfyWorkflow: workflow, comfyReport: inspection.result, dialog: "comfy" });
        } catch (error) {
          report.showError("ComfyUI inspection failed", error);
        }
      }),

    setComfyModel: (comfyModel) => store.setState({ comfyModel }),

    async importComfy() {
      const { comfyWorkflow, comfyModel } = store.getState();
      if (comfyWorkflow === null) return;
      await report.withBusy("Importing workflow", async () => {
        try {
          const imported = await runtime.importComfy(comfyWorkflow, comfyModel);
          replaceDocument("comfy", imported, null);
          store.setState({
            diagnosticTitle: "Comfy import",
            diagnostics: commandDiagnostics(imported.document, "Comfy import"),
            drawerOpen: true,
            dialog: null,
          });
          report.pushToast("success", "ComfyUI workflow imported", "Review the import report in diagnostics.");
        } catch (error) {
          report.showError("ComfyUI import failed", error);
        }
      });
    },

    async compileProgram() {
      const { program } = documentOf(store.getState());
      if (!program) return;
      await report.withBusy("Compiling program", async () => {
        try {
          const { graph, report: compileReport } = await runtime.compileProgram(program);
          document.commit((present) => ({ ...present, graph, sidecar: autoLayoutGraph(graph, present.sidecar) }));
          success("Program compiled", "Program compiled", JSON.stringify(compileReport), { drawerOpen: true, view: "canvas" });
        } catch (error) {
          report.showError("Program compilation failed", error);
        }
      });
    },
  };
}

// Operations that other parts of the workspace add as they are built. Until one exists the
// controls that call it are shown disabled; each part adds its operation to `ops` and removes
// its line here.


export interface LaterOperations {
  // Projects, packages, templates and imports.
  /** Saves at the project path; without one it opens the save dialog. */
  saveWorkflow(): void;
  /** Lists the projects and opens the open dialog. */
  openWorkflow(): void;
  /** Imports the project file chosen in the frame's project file picker. */
  importProjectFile(file: File): void;
  exportProject(): void;
  loadTemplate(templateId: string): void;
  /** Fills the publish form with its defaults and opens the publish dialog. */
  openPublishTemplate(): void;
  /** Inspects the Comfy workflow chosen in the frame's Comfy file picker. */
  chooseComfyWorkflow(file: File): void;

  // Runs.
  runGraph(): void;
  refreshRuns(): void;
}

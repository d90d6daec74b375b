import { useMemo } from "react";
import { useOperations, useWorkspace, useWorkspaceStore } from "../../state/WorkspaceContext";
import { useFilePickers } from "../workspace/FilePickers";
import { paletteGroups } from "./palette-groups";
import type { PaletteGroup } from "./palette-items";
import { useChordHint } from "./PlatformContext";

const NO_GROUPS: PaletteGroup[] = [];

/** The palette's groups from the workspace of the moment; built only while the palette is open. */
export function usePaletteGroups(open: boolean): PaletteGroup[] {
  const ops = useOperations();
  const store = useWorkspaceStore();
  const pickers = useFilePickers();
  const hint = useChordHint();
  const scope = useWorkspace((state) => state.paletteScope);
  const mode = useWorkspace((state) => state.mode);
  const catalog = useWorkspace((state) => state.catalog);
  const templates = useWorkspace((state) => state.templates);
  const executor = useWorkspace((state) => state.executor);

  return useMemo(() => {
    if (!open) return NO_GROUPS;
    const { addNode } = ops.editing;
    const { loadTemplate } = ops.projects;
    return paletteGroups({
      scope,
      mode,
      catalog,
      templates,
      executor,
      hint,
      actions: {
        runGraph: () => void ops.runs.runGraph(),
        showView: ops.frame.setView,
        validate: () => void ops.checks.checkGraph("validate"),
        preflight: () => void ops.checks.checkGraph("preflight"),
        save: () => void ops.projects.saveWorkflow(),
        open: () => void ops.projects.openWorkflow(),
        importProject: pickers.projectFile,
        exportProject: () => void ops.projects.exportProject(),
        newWorkflow: ops.editing.newWorkflow,
        undo: ops.document.undo,
        redo: ops.document.redo,
        switchMode: ops.frame.switchMode,
        openHelp: ops.frame.openHelp,
      },
      // A node picked in a palette opened at a canvas point lands there, else where it would by default.
      addNode: (entry) => {
        const position = store.getState().palettePosition;
        if (position) addNode(entry, position);
        else addNode(entry);
      },
      loadTemplate: (id) => void loadTemplate(id),
    });
  }, [open, ops, store, pickers, hint, scope, mode, catalog, templates, executor]);
}

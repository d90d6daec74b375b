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
    const { addNode, loadTemplate } = ops;
    return paletteGroups({
      scope,
      mode,
      catalog,
      templates,
      executor,
      hint,
      actions: {
        runGraph: () => void ops.runGraph(),
        showView: ops.setView,
        validate: () => void ops.checkGraph("validate"),
        preflight: () => void ops.checkGraph("preflight"),
        save: () => void ops.saveWorkflow(),
        open: () => void ops.openWorkflow(),
        importProject: pickers.projectFile,
        exportProject: () => void ops.exportProject(),
        newWorkflow: ops.newWorkflow,
        undo: ops.undo,
        redo: ops.redo,
        switchMode: ops.switchMode,
        openHelp: ops.openHelp,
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

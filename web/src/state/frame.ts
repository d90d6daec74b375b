// The frame's own state changes: mode, view, the panel flags and their stored copies, the
// palette, the help overlay, the drawer, the dialogs and the execution target.

import type { CanvasPosition } from "../model/graph";
import type { KeyValueStorage } from "../model/history";
import { coerceViewForMode, type OstrelMode, type OstrelView } from "../model/modes";
import type { Reporting } from "./reporting";
import { CANVAS_FOCUS_KEY, LEFT_COLLAPSED_KEY, RIGHT_COLLAPSED_KEY, storeMode, writeFlag } from "./storage";
import type { Store } from "./store";
import type { PaletteScope, WorkspaceDialog, WorkspaceState } from "./workspace-state";

export interface FrameOperations {
  switchMode(mode: OstrelMode): void;
  setView(view: OstrelView): void;
  setLeftCollapsed(collapsed: boolean): void;
  setRightCollapsed(collapsed: boolean): void;
  setFocusCanvas(focus: boolean): void;
  setExecutor(executor: string): void;

  openPalette(scope?: PaletteScope, position?: CanvasPosition | null): void;
  /** Closes the palette and forgets the canvas point it was opened at. */
  closePalette(): void;
  openHelp(): void;
  closeHelp(): void;
  toggleHelp(): void;

  setDrawerOpen(open: boolean): void;
  toggleDrawer(): void;

  openDialog(dialog: WorkspaceDialog): void;
  closeDialog(): void;
  /** Names the preset after the one selected node (else "Saved group") and opens its dialog. */
  openPresetDialog(): void;
  setPresetName(name: string): void;
}

const MODE_TOASTS: Record<OstrelMode, [string, string]> = {
  easy: ["Easy mode", "The editor shows essential settings. Your workflow stays the same."],
  pro: ["Pro mode", "The editor shows all workflow and execution settings."],
};

export function createFrameOperations(
  store: Store<WorkspaceState>,
  storage: KeyValueStorage | null,
  report: Reporting,
): FrameOperations {
  // The flags are written once when the workspace opens, then whenever they change.
  const opened = store.getState();
  writeFlag(storage, LEFT_COLLAPSED_KEY, opened.leftCollapsed);
  writeFlag(storage, RIGHT_COLLAPSED_KEY, opened.rightCollapsed);
  writeFlag(storage, CANVAS_FOCUS_KEY, opened.focusCanvas);

  const flag = (key: string, member: "leftCollapsed" | "rightCollapsed" | "focusCanvas") => (value: boolean) => {
    if (store.getState()[member] === value) return;
    store.setState({ [member]: value });
    writeFlag(storage, key, value);
  };

  return {
    switchMode(mode) {
      const state = store.getState();
      if (state.mode === mode) return;
      storeMode(storage, mode);
      store.setState({ mode, view: coerceViewForMode(state.view, mode) });
      report.pushToast("info", ...MODE_TOASTS[mode]);
    },
    setView: (view) => store.setState({ view }),
    setLeftCollapsed: flag(LEFT_COLLAPSED_KEY, "leftCollapsed"),
    setRightCollapsed: flag(RIGHT_COLLAPSED_KEY, "rightCollapsed"),
    setFocusCanvas: flag(CANVAS_FOCUS_KEY, "focusCanvas"),
    setExecutor: (executor) => store.setState({ executor }),

    openPalette: (scope = "all", position = null) => store.setState({ paletteOpen: true, paletteScope: scope, palettePosition: position }),
    closePalette: () => store.setState({ paletteOpen: false, palettePosition: null }),
    openHelp: () => store.setState({ helpOpen: true }),
    closeHelp: () => store.setState({ helpOpen: false }),
    toggleHelp: () => store.setState((state) => ({ helpOpen: !state.helpOpen })),

    setDrawerOpen: (drawerOpen) => store.setState({ drawerOpen }),
    toggleDrawer: () => store.setState((state) => ({ drawerOpen: !state.drawerOpen })),

    openDialog: (dialog) => store.setState({ dialog }),
    closeDialog: () => store.setState({ dialog: null }),
    openPresetDialog() {
      const { selectedNodeIds } = store.getState();
      store.setState({ presetName: selectedNodeIds.length === 1 ? selectedNodeIds[0] : "Saved group", dialog: "preset" });
    },
    setPresetName: (presetName) => store.setState({ presetName }),
  };
}

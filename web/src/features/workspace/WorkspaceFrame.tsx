import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import { CommandPalette } from "../palette/CommandPalette";
import { HelpOverlay } from "../palette/HelpOverlay";
import { ToastStack } from "../palette/ToastStack";
import { usePaletteGroups } from "../palette/usePaletteGroups";
import { WorkspaceDiagnosticsDrawer } from "./DiagnosticsDrawer";
import { FilePickers } from "./FilePickers";
import { InspectorColumn, LibraryColumn } from "./SidePanels";
import { TopBar } from "./TopBar";
import { WorkspaceColumn } from "./WorkspaceColumn";
import { InstallSheetHost } from "../models/InstallSheetHost";
import { WorkspaceDialogs } from "./WorkspaceDialogs";
import "./workspace.css";

/** The shell's grid: top bar, library, workspace column, inspector and drawer, with the overlays. */
export function WorkspaceFrame({ onOpenSettings }: { onOpenSettings?: () => void }) {
  const shellClass = useWorkspace((state) => {
    const classes = ["app-shell", state.mode === "pro" ? "mode-pro" : "mode-easy"];
    if (state.leftCollapsed) classes.push("left-collapsed");
    if (state.rightCollapsed) classes.push("right-collapsed");
    if (state.view === "canvas" && state.mode === "easy" && state.focusCanvas) classes.push("canvas-focused");
    const selected =
      state.selectedNodeIds.length > 0 ||
      state.selectedInputName !== null ||
      state.selectedOutputName !== null ||
      state.selectedEditorItemId !== null;
    if (selected) classes.push("canvas-has-selection");
    return classes.join(" ");
  });

  return (
    <FilePickers>
      <div className={shellClass}>
        <TopBar onOpenSettings={onOpenSettings} />
        <LibraryColumn />
        <WorkspaceColumn />
        <InspectorColumn />
        <div className="drawer-row">
          <WorkspaceDiagnosticsDrawer />
          <Toasts />
        </div>
        <Overlays />
      </div>
    </FilePickers>
  );
}

// Toasts stand just above the drawer, however tall it is.
function Toasts() {
  const ops = useOperations();
  const toasts = useWorkspace((state) => state.toasts);
  return <ToastStack toasts={toasts} onDismiss={ops.report.dismissToast} />;
}

function Overlays() {
  const ops = useOperations();
  const mode = useWorkspace((state) => state.mode);
  const helpOpen = useWorkspace((state) => state.helpOpen);
  const paletteOpen = useWorkspace((state) => state.paletteOpen);
  const scope = useWorkspace((state) => state.paletteScope);
  const groups = usePaletteGroups(paletteOpen);
  return (
    <>
      <CommandPalette
        open={paletteOpen}
        placeholder={scope === "nodes" ? "Search nodes" : "Search actions, nodes, and templates"}
        groups={groups}
        onClose={ops.frame.closePalette}
      />
      <HelpOverlay open={helpOpen} mode={mode} onClose={ops.frame.closeHelp} />
      <WorkspaceDialogs />
      <InstallSheetHost />
    </>
  );
}

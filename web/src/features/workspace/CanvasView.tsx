import {
  AlignCenterHorizontal,
  AlignCenterVertical,
  BookmarkPlus,
  BoxSelect,
  Group,
  LayoutGrid,
  ListChecks,
  Maximize2,
  Minimize2,
  Network,
  Plus,
  StickyNote,
} from "lucide-react";
import { useMemo } from "react";
import { connectionCount, countLabel } from "../../model/connection-count";
import type { OstrelMode } from "../../model/modes";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import { IconButton } from "../../ui/IconButton";
import { GraphCanvas } from "../canvas/GraphCanvas";
import { WorkspaceRunBar } from "../runs/CanvasRunBar";

const ICON = { size: 16, "aria-hidden": true } as const;

/** The canvas and its chrome: run bar, context line, Pro layout tools and the empty-canvas help. */
export function CanvasView() {
  const mode = useWorkspace((state) => state.mode);
  const empty = useWorkspace((state) => state.history.present.graph.nodes.length === 0);
  return (
    <div className="canvas-view">
      <WorkspaceRunBar />
      <ContextLine />
      {mode === "pro" && <LayoutToolstrip />}
      <div className="canvas-stage">
        <GraphCanvas />
        {empty && <EmptyCanvas mode={mode} />}
      </div>
    </div>
  );
}

function ContextLine() {
  const ops = useOperations();
  const mode = useWorkspace((state) => state.mode);
  const focus = useWorkspace((state) => state.focusCanvas);
  const graph = useWorkspace((state) => state.history.present.graph);
  const nodes = graph.nodes.length;
  const connections = useMemo(() => connectionCount(graph), [graph]);
  return (
    <div className="context-line">
      <span>
        {countLabel(nodes, "node")} · {countLabel(connections, "connection")}
      </span>
      <div className="context-actions">
        <CanvasFocusToggle mode={mode} focus={focus} onToggle={() => ops.frame.setFocusCanvas(!focus)} />
        <button type="button" className="secondary-button" onClick={() => ops.frame.openPalette("nodes")}>
          <Plus {...ICON} />
          Add node
        </button>
      </div>
    </div>
  );
}

export interface CanvasFocusToggleProps {
  mode: OstrelMode;
  focus: boolean;
  onToggle(): void;
}

/** Easy mode only: gives the canvas the whole width, or brings the panels back. */
export function CanvasFocusToggle({ mode, focus, onToggle }: CanvasFocusToggleProps) {
  if (mode !== "easy") return null;
  return (
    <button type="button" className="secondary-button" aria-pressed={focus} onClick={onToggle}>
      {focus ? <Minimize2 {...ICON} /> : <Maximize2 {...ICON} />}
      {focus ? "Show panels" : "Focus canvas"}
    </button>
  );
}

function LayoutToolstrip() {
  const ops = useOperations();
  const nodes = useWorkspace((state) => state.history.present.graph.nodes);
  const selected = useWorkspace((state) => state.selectedNodeIds.length);
  const { alignSelection, layoutSelection, autoLayout, groupSelection, addNote, saveSelection } = ops.editing;
  const none = selected === 0;
  return (
    <div className="layout-toolstrip" role="toolbar" aria-label="Canvas layout">
      <IconButton
        title="Select all nodes"
        icon={<BoxSelect {...ICON} />}
        disabled={nodes.length === 0}
        onClick={ops.selection.selectAllNodes}
      />
      <IconButton
        title="Align horizontally"
        icon={<AlignCenterHorizontal {...ICON} />}
        disabled={selected < 2}
        onClick={() => alignSelection("horizontal")}
      />
      <IconButton
        title="Align vertically"
        icon={<AlignCenterVertical {...ICON} />}
        disabled={selected < 2}
        onClick={() => alignSelection("vertical")}
      />
      <IconButton title="Arrange selection" icon={<LayoutGrid {...ICON} />} disabled={none} onClick={layoutSelection} />
      <IconButton title="Group selection" icon={<Group {...ICON} />} disabled={none} onClick={groupSelection} />
      <IconButton title="Add note" icon={<StickyNote {...ICON} />} onClick={addNote} />
      <IconButton title="Save selection" icon={<ListChecks {...ICON} />} disabled={none} onClick={saveSelection} />
      <button
        type="button"
        className="secondary-button"
        title="Save selected nodes as a reusable preset"
        disabled={none}
        onClick={ops.frame.openPresetDialog}
      >
        <BookmarkPlus {...ICON} />
        Save preset
      </button>
      <IconButton title="Auto layout" icon={<Network {...ICON} />} disabled={nodes.length === 0} onClick={autoLayout} />
    </div>
  );
}

function EmptyCanvas({ mode }: { mode: OstrelMode }) {
  const ops = useOperations();
  return (
    <div className="empty-canvas">
      <h2>{mode === "easy" ? "Create a workflow" : "Build your workflow"}</h2>
      <p>
        To build a workflow, add nodes and connect their inputs and outputs. In the desktop app, you can also drop files onto the
        canvas.
      </p>
      <div className="empty-canvas-actions">
        <button type="button" className="primary-button" onClick={() => ops.frame.openPalette("nodes")}>
          Add node
        </button>
        <button type="button" className="secondary-button" onClick={() => ops.frame.openPalette("all")}>
          Commands
        </button>
      </div>
    </div>
  );
}

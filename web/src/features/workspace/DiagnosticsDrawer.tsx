import { useMemo, useState } from "react";
import { ChevronDown, ChevronUp, CircleCheck, CircleHelp, Info, OctagonAlert, TriangleAlert } from "lucide-react";
import { connectionCount, countLabel } from "../../model/connection-count";
import { diagnosticCounts, drawerState, visibleDiagnostics, type Diagnostic, type DiagnosticFilter } from "../../model/diagnostics";
import type { OstrelMode } from "../../model/modes";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import { IconButton } from "../../ui/IconButton";
import { useChordHint } from "../palette/PlatformContext";

const SEVERITY_ICONS: Record<Diagnostic["severity"], typeof Info> = {
  blocker: OctagonAlert,
  warning: TriangleAlert,
  info: Info,
  success: CircleCheck,
};

export interface DiagnosticsDrawerProps {
  diagnostics: readonly Diagnostic[];
  title: string;
  open: boolean;
  mode: OstrelMode;
  nodeCount: number;
  connectionCount: number;
  target: string;
  onToggle(): void;
  /** Opens the drawer, for a count chip. */
  onOpen(): void;
  onSelectNode(nodeId: string): void;
  onHelp(): void;
}

/** The drawer as the workspace shows it. */
export function WorkspaceDiagnosticsDrawer() {
  const ops = useOperations();
  const diagnostics = useWorkspace((state) => state.diagnostics);
  const title = useWorkspace((state) => state.diagnosticTitle);
  const open = useWorkspace((state) => state.drawerOpen);
  const mode = useWorkspace((state) => state.mode);
  const graph = useWorkspace((state) => state.history.present.graph);
  const target = useWorkspace((state) => state.executor);
  const connections = useMemo(() => connectionCount(graph), [graph]);
  return (
    <DiagnosticsDrawer
      diagnostics={diagnostics}
      title={title}
      open={open}
      mode={mode}
      nodeCount={graph.nodes.length}
      connectionCount={connections}
      target={target}
      onToggle={ops.frame.toggleDrawer}
      onOpen={() => ops.frame.setDrawerOpen(true)}
      onSelectNode={(nodeId) => {
        ops.frame.setView("canvas");
        ops.selection.revealNode(nodeId);
      }}
      onHelp={ops.frame.openHelp}
    />
  );
}

const FILTERS: { filter: DiagnosticFilter; label: string; count: "total" | "blockers" | "warnings" | "info" }[] = [
  { filter: "all", label: "All", count: "total" },
  { filter: "blocker", label: "Blockers", count: "blockers" },
  { filter: "warning", label: "Warnings", count: "warnings" },
  { filter: "info", label: "Info", count: "info" },
];

/** The findings of the last report, with counts always in view along the bottom edge. */
export function DiagnosticsDrawer(props: DiagnosticsDrawerProps) {
  const { diagnostics, title, open, mode, onToggle, onOpen, onSelectNode, onHelp } = props;
  const hint = useChordHint();
  // Kept by the drawer itself: it survives closing, reopening and new diagnostics.
  const [filter, setFilter] = useState<DiagnosticFilter>("all");
  const counts = diagnosticCounts(diagnostics);
  const state = drawerState(diagnostics);
  const rows = visibleDiagnostics(diagnostics, filter);

  const chip = (chipFilter: DiagnosticFilter, count: number, label: string) => (
    <button
      type="button"
      className={`drawer-chip drawer-chip-${chipFilter}`}
      onClick={() => {
        setFilter(chipFilter);
        onOpen();
      }}
    >
      {count} {label}
    </button>
  );

  return (
    <section className={`diagnostics-drawer${open ? " open" : ""}`} aria-label="Diagnostics">
      <div className="drawer-bar">
        {/* The name ends with the title the toggle shows, so that it contains the visible text. */}
        <button type="button" className="drawer-toggle" aria-label={`${open ? "Hide" : "Show"} diagnostics, ${title}`} aria-expanded={open} onClick={onToggle}>
          <span className={`drawer-dot drawer-state-${state}`} data-state={state} aria-hidden="true" />
          <span className="drawer-title">{title}</span>
          {open ? <ChevronDown size={15} aria-hidden="true" /> : <ChevronUp size={15} aria-hidden="true" />}
        </button>
        {counts.blockers > 0 && chip("blocker", counts.blockers, counts.blockers === 1 ? "blocker" : "blockers")}
        {counts.warnings > 0 && chip("warning", counts.warnings, counts.warnings === 1 ? "warning" : "warnings")}
        <span className="drawer-stat">{countLabel(props.nodeCount, "node")}</span>
        <span className="drawer-stat">{countLabel(props.connectionCount, "connection")}</span>
        <span className="drawer-spacer" />
        {mode === "pro" && <span className="drawer-stat drawer-target">{props.target}</span>}
        <span className="drawer-mode">{mode === "pro" ? "Pro mode" : "Easy mode"}</span>
        <kbd className="drawer-hint">{hint("mod+k")}</kbd>
        <IconButton title="Shortcuts and tips" icon={<CircleHelp size={15} aria-hidden="true" />} onClick={onHelp} />
      </div>
      {open && (
        <div className="drawer-list">
          <div className="drawer-filters" role="group" aria-label="Filter diagnostics">
            {FILTERS.map((option) => (
              <button
                key={option.filter}
                type="button"
                aria-pressed={filter === option.filter}
                className={filter === option.filter ? "active" : undefined}
                onClick={() => setFilter(option.filter)}
              >
                {option.label} ({counts[option.count]})
              </button>
            ))}
          </div>
          {rows.length === 0 ? (
            <p className="drawer-empty">No diagnostics match this filter.</p>
          ) : (
            <ul className="drawer-rows">
              {rows.map((diagnostic, index) => {
                const Icon = SEVERITY_ICONS[diagnostic.severity];
                return (
                  <li key={index} className={`drawer-row severity-${diagnostic.severity}`}>
                    <Icon size={15} aria-label={diagnostic.severity} role="img" className="drawer-row-icon" />
                    <div>
                      <strong>{diagnostic.title}</strong>
                      <p>{diagnostic.message}</p>
                    </div>
                    {diagnostic.nodeId !== undefined && (
                      <button type="button" className="node-link" onClick={() => onSelectNode(diagnostic.nodeId!)}>
                        {diagnostic.nodeId}
                      </button>
                    )}
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}
    </section>
  );
}

import { Download, FilePlus, FolderOpen, Play, Redo2, RefreshCw, Save, Settings, Undo2, Upload } from "lucide-react";
import { canRedo, canUndo, historyDirty } from "../../model/history";
import type { OstrelMode } from "../../model/modes";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import type { Health } from "../../state/workspace-state";
import { IconButton } from "../../ui/IconButton";
import { useChordHint } from "../palette/PlatformContext";
import { useFilePickers } from "./FilePickers";

const ICON = { size: 17, "aria-hidden": true } as const;

const HEALTH_WORDS: Record<Health, string> = { ready: "Ready", error: "Error", connecting: "Connecting" };

export function TopBar({ onOpenSettings }: { onOpenSettings?: () => void }) {
  const busy = useWorkspace((state) => state.busy);
  return (
    <header className="topbar">
      <Brand />
      <WorkflowCommands />
      <div className="topbar-side">
        {onOpenSettings && <IconButton title="Desktop settings" icon={<Settings {...ICON} />} onClick={onOpenSettings} />}
        <ModeSwitch />
        <HealthChip />
      </div>
      {busy !== null && <div className="busy-bar" aria-hidden="true" />}
    </header>
  );
}

function Brand() {
  return (
    <div className="brand">
      <img src="/brand/mark.svg" alt="" className="brand-mark" width={30} height={30} />
      <div className="brand-text">
        <span className="brand-name">
          Graph Ostrel<span className="brand-period">.</span>
        </span>
        <span className="brand-byline">by vorn.run</span>
      </div>
    </div>
  );
}

function WorkflowCommands() {
  const ops = useOperations();
  const pickers = useFilePickers();
  const hint = useChordHint();
  const mode = useWorkspace((state) => state.mode);
  const busy = useWorkspace((state) => state.busy !== null);
  const dirty = useWorkspace((state) => historyDirty(state.history));
  const undoable = useWorkspace((state) => canUndo(state.history));
  const redoable = useWorkspace((state) => canRedo(state.history));
  const executors = useWorkspace((state) => state.executors);
  const executor = useWorkspace((state) => state.executor);
  const { runGraph } = ops.runs;

  return (
    <div className="toolbar" role="toolbar" aria-label="Workflow commands">
      <div className="toolbar-icons">
        <IconButton title="New workflow" icon={<FilePlus {...ICON} />} onClick={ops.editing.newWorkflow} />
        <IconButton title="Open workflow" icon={<FolderOpen {...ICON} />} onClick={() => void ops.projects.openWorkflow()} />
        <IconButton
          title={`Save workflow (${hint("mod+s")})`}
          icon={<Save {...ICON} />}
          className={dirty ? "attention" : undefined}
          onClick={() => void ops.projects.saveWorkflow()}
        />
        <IconButton
          title="Import project file"
          icon={<Upload {...ICON} />}
          className="toolbar-wide-only"
          onClick={pickers.projectFile}
        />
        <IconButton
          title="Export project file"
          icon={<Download {...ICON} />}
          className="toolbar-wide-only"
          onClick={() => void ops.projects.exportProject()}
        />
        <IconButton title={`Undo (${hint("mod+z")})`} icon={<Undo2 {...ICON} />} disabled={!undoable} onClick={ops.document.undo} />
        <IconButton title={`Redo (${hint("shift+mod+z")})`} icon={<Redo2 {...ICON} />} disabled={!redoable} onClick={ops.document.redo} />
      </div>
      <button type="button" className="secondary-button" disabled={busy} onClick={() => void ops.checks.checkGraph("validate")}>
        {mode === "pro" ? "Validate" : "Check"}
      </button>
      {mode === "pro" && (
        <button type="button" className="secondary-button" disabled={busy} onClick={() => void ops.checks.checkGraph("preflight")}>
          Preflight
        </button>
      )}
      <label className="target-picker" title={`Execution target: ${executor}`}>
        <span className="target-caption">Target</span>
        <select aria-label="Executor" value={executor} onChange={(event) => ops.frame.setExecutor(event.target.value)}>
          {executors.map((target) => (
            <option key={target} value={target}>
              {target}
            </option>
          ))}
        </select>
      </label>
      <button type="button" className="primary-button" disabled={busy} onClick={() => void runGraph()}>
        <Play size={15} aria-hidden="true" />
        Run
      </button>
    </div>
  );
}

const MODES: { mode: OstrelMode; label: string; title: string }[] = [
  { mode: "easy", label: "Easy", title: "Easy mode" },
  { mode: "pro", label: "Pro", title: "Pro mode" },
];

function ModeSwitch() {
  const ops = useOperations();
  const mode = useWorkspace((state) => state.mode);
  return (
    <div className="mode-switch" role="radiogroup" aria-label="Editor mode">
      {MODES.map((option) => (
        <button
          key={option.mode}
          type="button"
          role="radio"
          aria-checked={mode === option.mode}
          title={option.title}
          className={mode === option.mode ? "active" : undefined}
          onClick={() => ops.frame.switchMode(option.mode)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

function HealthChip() {
  const ops = useOperations();
  const health = useWorkspace((state) => state.health);
  const busy = useWorkspace((state) => state.busy);
  return (
    <>
      <span className={`health-chip health-${health}`} title={busy ?? health}>
        <span className="health-dot" aria-hidden="true" />
        <span className="health-word">{busy ?? HEALTH_WORDS[health]}</span>
      </span>
      {health === "error" && busy === null && (
        <IconButton
          title="Reconnect and reload the catalog"
          label="Reconnect"
          icon={<RefreshCw {...ICON} />}
          onClick={() => void ops.environment.loadEnvironment()}
        />
      )}
    </>
  );
}

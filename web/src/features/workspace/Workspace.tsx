import { Settings } from "lucide-react";
import "../setup/setup.css";
import type { OstrelRuntime } from "../../backend/runtime";

export interface WorkspaceProps {
  runtime: OstrelRuntime;
  onOpenSettings?: () => void;
}

/** The editor frame shown once setup is complete; the editor itself fills it. */
export function Workspace({ onOpenSettings }: WorkspaceProps) {
  return (
    <main className="workspace" aria-label="Workspace">
      <header className="workspace-topbar">
        <span className="workspace-title">Graph Ostrel</span>
        {onOpenSettings && (
          <button type="button" className="icon-button" title="Desktop settings" aria-label="Desktop settings" onClick={onOpenSettings}>
            <Settings size={18} aria-hidden="true" />
          </button>
        )}
      </header>
    </main>
  );
}

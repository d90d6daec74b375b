import { PanelLeftClose, PanelLeftOpen, PanelRightClose, PanelRightOpen } from "lucide-react";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import { IconButton } from "../../ui/IconButton";

const ICON = { size: 16, "aria-hidden": true } as const;

// The two side columns. Their content is the library's and the inspector's; until those land each
// shows its collapse control and one line.

export function LibraryColumn() {
  const ops = useOperations();
  const collapsed = useWorkspace((state) => state.leftCollapsed);
  return (
    <aside className="side-panel library-column" aria-label="Library">
      {collapsed ? (
        <div className="panel-rail">
          <IconButton title="Expand library" icon={<PanelLeftOpen {...ICON} />} onClick={() => ops.setLeftCollapsed(false)} />
        </div>
      ) : (
        <div className="panel-body">
          <div className="panel-head">
            <h2>Node library</h2>
            <IconButton title="Collapse library" icon={<PanelLeftClose {...ICON} />} onClick={() => ops.setLeftCollapsed(true)} />
          </div>
          <p className="panel-placeholder">The node library is not available yet.</p>
        </div>
      )}
    </aside>
  );
}

export function InspectorColumn() {
  const ops = useOperations();
  const collapsed = useWorkspace((state) => state.rightCollapsed);
  return (
    <aside className="side-panel inspector-column" aria-label="Inspector">
      {collapsed ? (
        <div className="panel-rail">
          <IconButton title="Expand inspector" icon={<PanelRightOpen {...ICON} />} onClick={() => ops.setRightCollapsed(false)} />
        </div>
      ) : (
        <div className="panel-body">
          <div className="panel-head">
            <h2>Inspector</h2>
            <IconButton title="Collapse inspector" icon={<PanelRightClose {...ICON} />} onClick={() => ops.setRightCollapsed(true)} />
          </div>
          <p className="panel-placeholder">The inspector is not available yet.</p>
        </div>
      )}
    </aside>
  );
}

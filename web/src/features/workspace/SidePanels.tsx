import type { ReactNode } from "react";
import { PanelRightClose, PanelRightOpen } from "lucide-react";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import { IconButton } from "../../ui/IconButton";

export { LibraryColumn } from "../library/Library";

const ICON = { size: 16, "aria-hidden": true } as const;

// The two side columns. Their content is the library's and the inspector's; until those land each
// shows its collapse control and one line.

interface PanelFrameProps {
  name: "Library" | "Inspector";
  heading: string;
  collapsed: boolean;
  onCollapsedChange(collapsed: boolean): void;
  expandIcon: ReactNode;
  collapseIcon: ReactNode;
  placeholder: string;
}

function PanelFrame({ name, heading, collapsed, onCollapsedChange, expandIcon, collapseIcon, placeholder }: PanelFrameProps) {
  const noun = name.toLowerCase();
  return (
    <aside className={`side-panel ${noun === "library" ? "library-column" : "inspector-column"}`} aria-label={name}>
      {collapsed ? (
        <div className="panel-rail">
          <IconButton title={`Expand ${noun}`} icon={expandIcon} onClick={() => onCollapsedChange(false)} />
        </div>
      ) : (
        <div className="panel-body">
          <div className="panel-head">
            <h2>{heading}</h2>
            <IconButton title={`Collapse ${noun}`} icon={collapseIcon} onClick={() => onCollapsedChange(true)} />
          </div>
          <p className="panel-placeholder">{placeholder}</p>
        </div>
      )}
    </aside>
  );
}

export function InspectorColumn() {
  const ops = useOperations();
  const collapsed = useWorkspace((state) => state.rightCollapsed);
  return (
    <PanelFrame
      name="Inspector"
      heading="Inspector"
      collapsed={collapsed}
      onCollapsedChange={ops.setRightCollapsed}
      expandIcon={<PanelRightOpen {...ICON} />}
      collapseIcon={<PanelRightClose {...ICON} />}
      placeholder="The inspector is not available yet."
    />
  );
}

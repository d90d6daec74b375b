// What the canvas asks of the widget once and for all: its zoom range and grid, and the widget's
// own keys, selection and accessibility handling switched off where the canvas has its own.

import type { ReactFlowProps } from "@xyflow/react";
import type { CanvasCard } from "./card-nodes";
import type { CanvasEdge } from "./edges";
import { SNAP_GRID } from "./moves";
import { MAX_ZOOM, MIN_ZOOM } from "./viewport";

export const WIDGET_OPTIONS = {
  minZoom: MIN_ZOOM,
  maxZoom: MAX_ZOOM,
  snapToGrid: true,
  snapGrid: SNAP_GRID,
  deleteKeyCode: null,
  selectionKeyCode: null,
  multiSelectionKeyCode: ["Meta", "Control", "Shift"],
  zoomOnDoubleClick: false,
  selectNodesOnDrag: false,
  elevateNodesOnSelect: false,
  disableKeyboardA11y: true,
  colorMode: "dark",
  proOptions: { hideAttribution: true },
} as const satisfies Partial<ReactFlowProps<CanvasCard, CanvasEdge>>;

// What the canvas asks of the widget once and for all: its zoom range and grid, how edges stack
// and which of their ends can be dragged, and the widget's own keys, selection and accessibility
// handling switched off where the canvas has its own.

import type { ReactFlowProps } from "@xyflow/react";
import type { CanvasCard } from "./card-nodes";
import type { CanvasEdge } from "./edges";
import { SNAP_GRID } from "./moves";
import { MAX_ZOOM, MIN_ZOOM } from "./viewport";

/**
 * Every edge: stacked over the group frames and under the notes and cards (STACKING in
 * card-nodes.ts; the widget draws its cards after its edges, so the notes win the tie), so that a
 * wire inside a frame takes its own clicks and the frame those its wires leave. The end at the
 * input can be dragged to another input or off onto the canvas.
 */
const EDGE_OPTIONS = { zIndex: 1, reconnectable: "target" } as const;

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
  defaultEdgeOptions: EDGE_OPTIONS,
  disableKeyboardA11y: true,
  colorMode: "dark",
  proOptions: { hideAttribution: true },
} as const satisfies Partial<ReactFlowProps<CanvasCard, CanvasEdge>>;

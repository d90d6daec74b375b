import { ViewportPortal } from "@xyflow/react";
import { memo } from "react";
import type { CanvasPosition } from "../../model/graph";

const GAP = 22;
// Far larger than any view; placed around the view again whenever a move ends.
const REACH = 40000;

/**
 * The dotted background, drawn inside the view's transform: a pan moves it together with the
 * cards instead of painting a background anew on every frame.
 */
export const CanvasDots = memo(function CanvasDots({ around }: { around: CanvasPosition }) {
  const left = Math.round((around.x - REACH) / GAP) * GAP;
  const top = Math.round((around.y - REACH) / GAP) * GAP;
  return (
    <ViewportPortal>
      <div className="canvas-dots" style={{ left, top, width: 2 * REACH, height: 2 * REACH }} />
    </ViewportPortal>
  );
});

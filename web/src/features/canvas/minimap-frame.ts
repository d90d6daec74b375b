// Where the minimap draws: the canvas's cards and the view, fitted into the minimap's size.

export interface MinimapFrame {
  /** Minimap pixels per canvas unit, and where the canvas origin lies in the minimap. */
  scale: number;
  offsetX: number;
  offsetY: number;
  /** The view in minimap pixels. */
  view: { x: number; y: number; width: number; height: number };
}

interface Placed {
  hidden?: boolean;
  internals: { positionAbsolute: { x: number; y: number } };
  measured: { width?: number; height?: number };
  width?: number;
  height?: number;
}

const PADDING = 0.05;

/**
 * The frame is fitted to the cards alone (to the view when there are none), so that it stays put
 * while the view moves and only the view's rectangle follows; a view beyond the cards runs off it.
 */
export function minimapFrame(
  nodes: Iterable<Placed>,
  [tx, ty, zoom]: readonly [number, number, number],
  viewWidth: number,
  viewHeight: number,
  width: number,
  height: number,
): MinimapFrame {
  const view = { x: -tx / zoom, y: -ty / zoom, width: viewWidth / zoom, height: viewHeight / zoom };
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const node of nodes) {
    if (node.hidden) continue;
    const { x, y } = node.internals.positionAbsolute;
    left = Math.min(left, x);
    top = Math.min(top, y);
    right = Math.max(right, x + (node.measured.width ?? node.width ?? 0));
    bottom = Math.max(bottom, y + (node.measured.height ?? node.height ?? 0));
  }
  if (left === Infinity) [left, top, right, bottom] = [view.x, view.y, view.x + view.width, view.y + view.height];
  const spanX = Math.max(right - left, 1) * (1 + 2 * PADDING);
  const spanY = Math.max(bottom - top, 1) * (1 + 2 * PADDING);
  const scale = Math.min(width / spanX, height / spanY);
  const offsetX = width / 2 - ((left + right) / 2) * scale;
  const offsetY = height / 2 - ((top + bottom) / 2) * scale;
  return {
    scale,
    offsetX,
    offsetY,
    view: { x: offsetX + view.x * scale, y: offsetY + view.y * scale, width: view.width * scale, height: view.height * scale },
  };
}

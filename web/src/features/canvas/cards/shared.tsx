import type { NodeHandle, NodeProps } from "@xyflow/react";

/**
 * Cards draw nothing from their position, so a move re-renders the widget's wrapper only, not the
 * card; a card renders again only when its data, selection or size changed.
 */
export function sameCardProps(a: NodeProps, b: NodeProps): boolean {
  return (
    a.id === b.id &&
    a.data === b.data &&
    a.selected === b.selected &&
    a.width === b.width &&
    a.height === b.height &&
    // A card dragged unselected leaves the low-detail layer for the drag's time.
    (a.dragging && !a.selected) === (b.dragging && !b.selected)
  );
}

/**
 * The handles of a card drawn in low detail: bare boxes where its ports are, so that the widget,
 * should it measure the card now, still finds every edge's end. They take no connections.
 */
export function PlainHandles({ nodeId, handles }: { nodeId: string; handles: readonly NodeHandle[] }) {
  return (
    <>
      {handles.map((handle) => (
        <div
          key={`${handle.type}:${handle.id}`}
          className={`react-flow__handle plain-handle ${handle.type} react-flow__handle-${handle.position}`}
          data-handleid={handle.id ?? undefined}
          data-nodeid={nodeId}
          data-handlepos={handle.position}
          style={{ left: handle.x, top: handle.y, width: handle.width, height: handle.height }}
        />
      ))}
    </>
  );
}

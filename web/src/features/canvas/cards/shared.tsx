import type { NodeHandle, NodeProps } from "@xyflow/react";
import { memo, type ReactNode } from "react";
import { shallowEqual } from "../../../state/store";
import type { CanvasCard } from "../card-nodes";
import { heldCard } from "../low-detail-layer";

/**
 * A card view, memoised on exactly what it reads: `read` takes that from the widget's props, and
 * the body is given nothing else, so no prop can change without the card rendering again. Cards
 * read nothing of their position, so a move renders the widget's wrapper only, not the card.
 */
export function cardView<T extends CanvasCard, P extends object>(read: (props: NodeProps<T>) => P, body: (props: P) => ReactNode) {
  // The body is called, not made an element of its own: each card stays one component.
  const Card = (props: NodeProps<T>) => body(read(props));
  Card.displayName = body.name;
  return memo(Card, (a, b) => shallowEqual(read(a), read(b)));
}

/**
 * What a card that the low-detail layer may paint reads: it is held by the widget while selected
 * or dragged (a card dragged unselected leaves the layer for the drag's time).
 */
export const readHeld = <T extends CanvasCard>({ id, data, selected, dragging }: NodeProps<T>) => ({ id, data, selected, held: heldCard({ selected, dragging }) });

export type HeldCardProps<T extends CanvasCard> = ReturnType<typeof readHeld<T>>;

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

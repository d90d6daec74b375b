import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import type { NodeProps } from "@xyflow/react";
import type { GraphOutputCard } from "../card-nodes";
import { cardView, readHeld } from "./shared";

afterEach(cleanup);

const data = { name: "out", reference: { $ref: "nodes.a.outputs.text" } };
const props = (changes: Partial<NodeProps<GraphOutputCard>> = {}): NodeProps<GraphOutputCard> => ({
  id: "graph-output:out",
  type: "graph-output",
  data,
  selected: false,
  dragging: false,
  isConnectable: true,
  zIndex: 3,
  positionAbsoluteX: 0,
  positionAbsoluteY: 0,
  draggable: true,
  selectable: true,
  deletable: true,
  ...changes,
});

describe("cardView", () => {
  // A card that reads whether it is connectable, and counts its renders.
  function counted() {
    let renders = 0;
    const Card = cardView(
      ({ isConnectable }: NodeProps<GraphOutputCard>) => ({ isConnectable }),
      ({ isConnectable }) => {
        renders += 1;
        return <span>{isConnectable ? "open" : "closed"}</span>;
      },
    );
    return { Card, renders: () => renders };
  }

  it("renders a card again when a prop it reads changes", () => {
    const { Card, renders } = counted();
    const { rerender } = render(<Card {...props()} />);
    rerender(<Card {...props({ isConnectable: false })} />);
    expect(screen.getByText("closed")).toBeTruthy();
    expect(renders()).toBe(2);
  });

  it("leaves a card alone when only props it does not read change (a move, a drag)", () => {
    const { Card, renders } = counted();
    const { rerender } = render(<Card {...props()} />);
    rerender(<Card {...props({ positionAbsoluteX: 40, positionAbsoluteY: 80, dragging: true, selected: true, data: { ...data } })} />);
    expect(renders()).toBe(1);
  });

  it.each<[string, Partial<NodeProps<GraphOutputCard>>, Partial<NodeProps<GraphOutputCard>>, number]>([
    ["selected", { selected: false }, { selected: true }, 2],
    ["dragged while unselected, leaving the low-detail layer", { dragging: false }, { dragging: true }, 2],
    ["dragged while selected, already the widget's", { selected: true, dragging: false }, { selected: true, dragging: true }, 1],
  ])("a card the layer may paint, %s, renders %i times", (_case, before, after, count) => {
    let renders = 0;
    const Card = cardView(readHeld<GraphOutputCard>, ({ held }) => {
      renders += 1;
      return <span>{held ? "held" : "resting"}</span>;
    });
    const { rerender } = render(<Card {...props(before)} />);
    rerender(<Card {...props(after)} />);
    expect(renders).toBe(count);
  });
});

import { useStore } from "@xyflow/react";
import { useEffect, useMemo } from "react";
import { startEdgeFlow } from "./edge-flow";

/** Moves the dashes of the widget's animated edges (see edge-flow.ts) while any is drawn. */
export function EdgeFlow() {
  const edges = useStore((state) => state.edges);
  const root = useStore((state) => state.domNode);
  const flowing = useMemo(() => edges.some((edge) => edge.animated), [edges]);
  useEffect(() => {
    if (!flowing || !root) return;
    // On the edges' own container: a property set higher up would restyle every card at each step.
    return startEdgeFlow(() => root.querySelector<HTMLElement>(".react-flow__edges"));
  }, [flowing, root]);
  return null;
}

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
    // On the animated edges themselves: a property set on a container restyles all it holds at each step.
    return startEdgeFlow(() => root.querySelectorAll<SVGGElement>(".react-flow__edge.animated"));
  }, [flowing, root]);
  return null;
}

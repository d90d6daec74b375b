import { describe, expect, it } from "vitest";
import { withGraphName, withParallelNodes } from "./settings";
import { graphOf } from "../../testing/editing-fixtures";

describe("graph settings", () => {
  it("sets the parallel node count, creating the execution object, and removes it for none", () => {
    const bare = graphOf([], { execution: undefined });
    expect(withParallelNodes(bare, 4).execution).toEqual({ max_parallel_nodes: 4 });
    expect(withParallelNodes(graphOf([], { execution: { max_parallel_nodes: 2 } }), undefined).execution).toEqual({});
    expect(withParallelNodes(bare, undefined)).toBe(bare);
  });

  it("renames the graph, and gives back the same graph for its own name", () => {
    const graph = graphOf([], { name: "Portraits" });
    expect(withGraphName(graph, "Landscapes").name).toBe("Landscapes");
    expect(withGraphName(graph, "Portraits")).toBe(graph);
  });
});

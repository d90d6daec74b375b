import { describe, expect, it } from "vitest";
import { alignEditorNodes, autoLayoutGraph } from "./layout";
import { deleteNode, renameNode } from "./nodes";
import { withoutKeys } from "./records";
import { frozen, graphOf, node, sidecarOf } from "../../testing/editing-fixtures";

describe("members named __proto__", () => {
  // A decoded document keeps such a member as its own; copies must not turn it into a prototype.
  const positions = JSON.parse('{"__proto__": {"x": 1, "y": 2}, "a": {"x": 0, "y": 0}, "b": {"x": 5, "y": 5}}');
  const graph = graphOf([node("a"), node("b")]);
  it.each([
    ["renameNode", () => renameNode(graph, sidecarOf(positions), "a", "c").sidecar.nodes],
    ["deleteNode", () => deleteNode(graph, sidecarOf(positions), "a").sidecar.nodes],
    ["alignEditorNodes", () => alignEditorNodes(sidecarOf(positions), ["a", "b"], "vertical").nodes],
    ["autoLayoutGraph", () => autoLayoutGraph(graph, sidecarOf(positions)).nodes],
  ])("%s keeps it an own member", (_, run) => {
    const result = run();
    expect(Object.getPrototypeOf(result)).toBe(Object.prototype);
    expect(Object.getOwnPropertyDescriptor(result, "__proto__")?.value).toEqual({ x: 1, y: 2 });
  });
});

describe("withoutKeys", () => {
  const record = frozen({ a: 1, b: 2, c: 3 });

  it("drops the keys named and keeps the others in order", () => {
    const kept = withoutKeys(record, new Set(["b", "z"]));
    expect(kept).toEqual({ a: 1, c: 3 });
    expect(Object.keys(kept)).toEqual(["a", "c"]);
  });

  it.each([[new Set<string>()], [new Set(["z"])]])("gives back the very record when it holds none of %j", (keys) => {
    expect(withoutKeys(record, keys)).toBe(record);
  });

  it("passes an absent record through", () => {
    expect(withoutKeys(undefined, new Set(["a"]))).toBeUndefined();
  });
});

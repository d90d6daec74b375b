import { describe, expect, it } from "vitest";
import { EditRefusal } from "../errors";
import { sameJsonText } from "../history";
import type { JsonValue } from "../json";
import { deleteNode, renameNode, withArgument, withNodeArgument } from "./nodes";
import { graphOf, node, ref, sidecarOf } from "../../testing/editing-fixtures";

describe("renameNode", () => {
  const graph = graphOf(
    [
      node("a", { deep: { list: [ref("nodes.b.outputs.text")] } }),
      node("b", { text: "x" }),
      node("c", { prompt: ref("nodes.b.outputs.text"), near: ref("nodes.bb.outputs.text") }, { depends_on: ["b", "a"] }),
      node("bb"),
    ],
    { outputs: { out: ref("nodes.b.outputs.text"), other: ref("nodes.a.outputs.image") } },
  );
  const sidecar = sidecarOf(
    { b: { x: 1, y: 2, color: "red" }, a: { x: 0, y: 0 }, c: { x: 5, y: 5 } },
    {
      promotions: {
        first: { consumer_id: "b", argument_name: "p", consumer_position: { x: 0, y: 0 } },
        b: { consumer_id: "c", argument_name: "q", consumer_position: { x: 0, y: 0 } },
        last: { consumer_id: "a", argument_name: "r", consumer_position: { x: 0, y: 0 } },
      },
      groups: { g: { x: 0, y: 0, title: "G", width: 1, height: 1, node_ids: ["a", "b"] } },
      selection_sets: { s: { node_ids: ["b"] }, t: { node_ids: ["a"] } },
    },
  );

  it("renames the node and every reference, dependency and sidecar entry", () => {
    const result = renameNode(graph, sidecar, "b", "source");
    expect(result.graph.nodes).toEqual([
      node("a", { deep: { list: [ref("nodes.source.outputs.text")] } }),
      node("source", { text: "x" }),
      node("c", { prompt: ref("nodes.source.outputs.text"), near: ref("nodes.bb.outputs.text") }, { depends_on: ["source", "a"] }),
      node("bb"),
    ]);
    expect(result.graph.nodes[3]).toBe(graph.nodes[3]);
    expect(result.graph.outputs).toEqual({ out: ref("nodes.source.outputs.text"), other: ref("nodes.a.outputs.image") });
    expect(Object.entries(result.sidecar.nodes)).toEqual([
      ["a", { x: 0, y: 0 }],
      ["c", { x: 5, y: 5 }],
      ["source", { x: 1, y: 2, color: "red" }],
    ]);
    expect(Object.keys(result.sidecar.promotions!)).toEqual(["first", "source", "last"]);
    expect(result.sidecar.promotions!.first!.consumer_id).toBe("source");
    expect(result.sidecar.promotions!.last).toBe(sidecar.promotions!.last);
    expect(result.sidecar.groups!.g!.node_ids).toEqual(["a", "source"]);
    expect(result.sidecar.selection_sets).toEqual({ s: { node_ids: ["source"] }, t: { node_ids: ["a"] } });
    expect(result.sidecar.selection_sets!.t).toBe(sidecar.selection_sets!.t);
    expect(result.sidecar.viewport).toBe(sidecar.viewport);
  });

  it("accepts an id of 64 characters and its own id", () => {
    const long = `a${"-".repeat(63)}`;
    expect(renameNode(graph, sidecar, "bb", long).graph.nodes[3]!.id).toBe(long);
    expect(renameNode(graph, sidecar, "bb", "bb").graph.nodes).toEqual(graph.nodes);
  });

  it.each([
    ["an upper-case id", "b", "Source", "Use a lowercase ID with letters, numbers, and hyphens."],
    ["an id starting with a digit", "b", "1b", "Use a lowercase ID with letters, numbers, and hyphens."],
    ["an id of 65 characters", "b", `a${"b".repeat(64)}`, "Use a lowercase ID with letters, numbers, and hyphens."],
    ["an empty id", "b", "", "Use a lowercase ID with letters, numbers, and hyphens."],
    ["the id of another node", "b", "a", "That node ID is already in use."],
    ["a bad id for a missing node", "zz", "Bad", "Use a lowercase ID with letters, numbers, and hyphens."],
    ["a missing node", "zz", "yy", "Unknown node: zz"],
  ])("refuses %s", (_, from, to, message) => {
    expect(() => renameNode(graph, sidecar, from, to)).toThrow(new EditRefusal(message));
  });

  it("refuses a graph with an output that is not a pure reference", () => {
    const odd = graphOf([node("a")], { outputs: { fine: ref("nodes.a.outputs.x"), odd: { $ref: "nodes.a.outputs.x", label: "y" } } });
    expect(() => renameNode(odd, sidecarOf({}), "a", "b")).toThrow(new EditRefusal("Invalid graph output reference: odd"));
  });
});

describe("deleteNode", () => {
  const graph = graphOf(
    [
      node("a"),
      node("b", { whole: ref("nodes.a.outputs.image"), nested: [ref("nodes.a.outputs.image"), ref("nodes.ab.outputs.x")] }, { depends_on: ["a"] }),
      node("c", { keep: 1 }, { depends_on: ["a", "b"] }),
      node("d", {}, { depends_on: [] }),
      node("e", { fine: ref("inputs.prompt") }),
    ],
    { outputs: { on_a: ref("nodes.a.outputs.image"), on_b: ref("nodes.b.outputs.image") } },
  );
  const sidecar = sidecarOf(
    { a: { x: 0, y: 0 }, b: { x: 1, y: 1 } },
    {
      promotions: {
        a: { consumer_id: "b", argument_name: "p", consumer_position: { x: 0, y: 0 } },
        v: { consumer_id: "a", argument_name: "q", consumer_position: { x: 0, y: 0 } },
        w: { consumer_id: "b", argument_name: "r", consumer_position: { x: 0, y: 0 } },
      },
      groups: { only_a: { x: 0, y: 0, title: "A", width: 1, height: 1, node_ids: ["a"] } },
      selection_sets: { only_a: { node_ids: ["a"] }, empty: { node_ids: [] }, both: { node_ids: ["a", "b"] } },
    },
  );

  it("removes the node and every trace of it", () => {
    const result = deleteNode(graph, sidecar, "a");
    expect(result.graph.nodes).toEqual([
      node("b", { nested: [null, ref("nodes.ab.outputs.x")] }),
      node("c", { keep: 1 }, { depends_on: ["b"] }),
      node("d"),
      node("e", { fine: ref("inputs.prompt") }),
    ]);
    expect(result.graph.nodes[3]).toBe(graph.nodes[4]);
    expect(result.graph.outputs).toEqual({ on_b: ref("nodes.b.outputs.image") });
    expect(result.sidecar.nodes).toEqual({ b: { x: 1, y: 1 } });
    expect(result.sidecar.promotions).toEqual({ w: sidecar.promotions!.w });
    expect(result.sidecar.groups).toEqual({ only_a: { x: 0, y: 0, title: "A", width: 1, height: 1, node_ids: [] } });
    expect(result.sidecar.selection_sets).toEqual({ both: { node_ids: ["b"] } });
  });

  it("only tidies when the id is missing", () => {
    const result = deleteNode(graph, sidecar, "zz");
    expect(result.graph.nodes.map((entry) => entry.depends_on)).toEqual([undefined, ["a"], ["a", "b"], undefined, undefined]);
    expect(result.graph.nodes[1]).toBe(graph.nodes[1]);
    expect(result.graph.outputs).toBe(graph.outputs);
    expect(result.sidecar.selection_sets).toEqual({ only_a: { node_ids: ["a"] }, both: { node_ids: ["a", "b"] } });
    expect(result.sidecar.nodes).toBe(sidecar.nodes);
  });

  it("gives back the very documents when there is nothing to tidy", () => {
    const clean = graphOf([node("a", { x: ref("inputs.p") })]);
    const plain = sidecarOf({ a: { x: 0, y: 0 } });
    const result = deleteNode(clean, plain, "zz");
    expect(result.graph).toBe(clean);
    expect(result.sidecar).toBe(plain);
  });
});

describe("argument edits", () => {
  const resize = node("resize", { width: 512, prompt_text: "cat" });

  it("replaces an argument with a value and removes it with none, leaving the node as it was", () => {
    const frozenNode = graphOf([resize]).nodes[0]!;
    expect(withArgument(frozenNode, "width", 768).arguments).toEqual({ width: 768, prompt_text: "cat" });
    expect(Object.keys(withArgument(frozenNode, "width", 768).arguments)).toEqual(["width", "prompt_text"]);
    expect(withArgument(frozenNode, "height", 10).arguments).toEqual({ width: 512, prompt_text: "cat", height: 10 });
    expect(withArgument(frozenNode, "width", undefined).arguments).toEqual({ prompt_text: "cat" });
    expect(withArgument(frozenNode, "height", undefined)).toBe(frozenNode);
    expect(frozenNode.arguments).toEqual({ width: 512, prompt_text: "cat" });
  });

  it("keeps a name such as __proto__ as the argument's own member", () => {
    const edited = withArgument(resize, "__proto__", "x");
    expect(Object.prototype.hasOwnProperty.call(edited.arguments, "__proto__")).toBe(true);
    expect(Object.getPrototypeOf(edited.arguments)).toBe(Object.prototype);
  });

  it("edits the named node of a graph, and gives the same graph back without it", () => {
    const graph = graphOf([node("a", { prompt: "x" }), node("b")]);
    const edited = withNodeArgument(graph, "a", "prompt", "y");
    expect(edited.nodes[0]!.arguments).toEqual({ prompt: "y" });
    expect(edited.nodes[1]).toBe(graph.nodes[1]);
    expect(withNodeArgument(graph, "zz", "prompt", "y")).toBe(graph);
  });
});

describe("withNodeArgument compared with the graphs it came from", () => {
  const start = graphOf([node("a", { text: "x" }), node("b", { text: "y", n: 1 }), node("c")]);

  // The comparison looks only at the replaced nodes: it must agree with the texts at every pair.
  it.each([
    ["one key typed", [["a", "text", "xy"]]],
    ["typed and taken back", [["a", "text", "xy"], ["a", "text", "x"]]],
    ["the value it held", [["b", "n", 1]]],
    ["two nodes, one of them back", [["a", "text", "z"], ["b", "n", 2], ["a", "text", "x"]]],
    ["an argument added and removed", [["c", "new", "v"], ["c", "new", undefined]]],
    ["a node that is not there", [["gone", "text", "v"]]],
  ] as [string, [string, string, JsonValue | undefined][]][])("%s", (_, edits) => {
    const graphs = [start];
    for (const [id, name, value] of edits) graphs.push(withNodeArgument(graphs.at(-1)!, id, name, value));
    for (const earlier of graphs) {
      for (const later of graphs) {
        expect([earlier, later, sameJsonText(earlier, later)]).toEqual([earlier, later, JSON.stringify(earlier) === JSON.stringify(later)]);
      }
    }
  });
});

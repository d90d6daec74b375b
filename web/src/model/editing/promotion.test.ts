import { describe, expect, it } from "vitest";
import { EditRefusal } from "../errors";
import type { CatalogEntry } from "../catalog";
import type { JsonValue } from "../json";
import { inlineMaterialNode, promoteNodeArgument } from "./promotion";
import { field, frozen, graphOf, node, ref, sidecarOf } from "../../testing/editing-fixtures";

const catalog: CatalogEntry[] = frozen([
  {
    kind: "image.generate",
    title: "Generate",
    inputs: [
      field("prompt_text", "string"),
      field("seed", "number"),
      field("steps", "integer"),
      field("scale", "number"),
      field("enabled", "boolean"),
      field("mode", "enum", { values: ["fast", "slow"] }),
      field("style", "enum"),
      field("options", "json"),
      field("image", "asset"),
      field("frames", "asset_array"),
      field("api_key", "string", { secret: true }),
    ],
    outputs: [field("image", "asset")],
  },
]);

describe("promoteNodeArgument", () => {
  const consumerAt = (x: number, y: number) => ({
    graph: graphOf([node("gen", { prompt_text: "a cat" })]),
    sidecar: sidecarOf({ gen: { x, y, collapsed: true } }),
  });

  it("puts a value node left of a consumer near the edge and pushes the consumer right", () => {
    const { graph, sidecar } = consumerAt(200, 100);
    const result = promoteNodeArgument(graph, sidecar, catalog, "gen", "prompt_text");
    expect(result.materialNodeId).toBe("gen-prompt-text");
    expect(result.graph.nodes).toEqual([
      { id: "gen-prompt-text", kind: "text.value", arguments: { value: "a cat" } },
      node("gen", { prompt_text: ref("nodes.gen-prompt-text.outputs.text") }),
    ]);
    expect(result.sidecar.nodes).toEqual({ gen: { x: 540, y: 100 }, "gen-prompt-text": { x: 200, y: 100 } });
    expect(result.sidecar.promotions).toEqual({
      "gen-prompt-text": { consumer_id: "gen", argument_name: "prompt_text", consumer_position: { x: 200, y: 100 } },
    });
  });

  it.each([
    ["a consumer far enough right stays", { gen: { x: 800, y: 100, collapsed: true } }, { x: 460, y: 100 }, { x: 800, y: 100 }],
    ["a consumer without a position is taken at (360, 120)", {}, { x: 20, y: 120 }, { x: 360, y: 120 }],
  ])("%s", (_, positions, valueAt, recorded) => {
    const graph = graphOf([node("gen", { prompt_text: "a cat" })]);
    const result = promoteNodeArgument(graph, sidecarOf(positions), catalog, "gen", "prompt_text");
    expect(result.sidecar.nodes).toEqual({ ...positions, "gen-prompt-text": valueAt });
    expect(result.sidecar.promotions?.["gen-prompt-text"]?.consumer_position).toEqual(recorded);
  });

  it.each<[string, JsonValue, string, Record<string, JsonValue>, string]>([
    ["seed", 7, "seed.value", { seed: 7 }, "seed"],
    ["seed", 1.5, "number.value", { value: 1.5 }, "value"],
    ["prompt_text", "hi", "text.value", { value: "hi" }, "text"],
    ["mode", "slow", "choice.value", { options: ["fast", "slow"], selected: "slow" }, "value"],
    ["style", "noir", "choice.value", { options: ["noir"], selected: "noir" }, "value"],
    ["steps", 20, "integer.value", { value: 20 }, "value"],
    ["scale", 2.5, "number.value", { value: 2.5 }, "value"],
    ["scale", 3, "number.value", { value: 3 }, "value"],
    ["enabled", false, "boolean.value", { value: false }, "value"],
    ["options", { a: [1] }, "json.value", { value: { a: [1] } }, "value"],
  ])("%s = %j becomes a %s node", (argument, value, kind, args, output) => {
    const graph = graphOf([node("gen", { [argument]: value })]);
    const result = promoteNodeArgument(graph, sidecarOf({}), catalog, "gen", argument);
    const id = `gen-${argument.replace(/_/g, "-")}`;
    expect(result.graph.nodes[0]).toEqual({ id, kind, arguments: args });
    expect(result.graph.nodes[1]!.arguments[argument]).toEqual(ref(`nodes.${id}.outputs.${output}`));
  });

  it("inserts the value node directly before its consumer with a fresh id", () => {
    const graph = graphOf([node("first"), node("gen-seed"), node("gen", { seed: 3 }), node("last")]);
    const result = promoteNodeArgument(graph, sidecarOf({}), catalog, "gen", "seed");
    expect(result.graph.nodes.map((entry) => entry.id)).toEqual(["first", "gen-seed", "gen-seed-2", "gen", "last"]);
    expect(result.graph.nodes[0]).toBe(graph.nodes[0]);
    expect(result.graph.nodes[4]).toBe(graph.nodes[3]);
  });

  it.each([
    ["an unknown node", "missing", "seed", "Unknown node: missing"],
    ["an argument without a field", "gen", "extra", "Only constant, non-secret arguments can be promoted."],
    ["a field without a value", "gen", "enabled", "Only constant, non-secret arguments can be promoted."],
    ["a referenced argument", "gen", "style", "Only constant, non-secret arguments can be promoted."],
    ["a secret argument", "gen", "api_key", "Only constant, non-secret arguments can be promoted."],
    ["a referenced asset", "gen", "frames", "Only constant, non-secret arguments can be promoted."],
    ["an asset", "gen", "image", "Asset arguments remain direct media bindings."],
    ["a boolean in a string field", "gen", "prompt_text", "Argument 'prompt_text' cannot be promoted as a material value."],
    ["a fraction in an integer field", "gen", "steps", "Argument 'steps' cannot be promoted as a material value."],
  ])("refuses %s", (_, nodeId, argument, message) => {
    const graph = graphOf([
      node("gen", {
        extra: 1,
        prompt_text: true,
        style: ref("inputs.style"),
        api_key: { $secret: "key" },
        frames: ref("inputs.frames"),
        image: "assets/a.png",
        steps: 1.5,
      }),
    ]);
    expect(() => promoteNodeArgument(graph, sidecarOf({}), catalog, nodeId, argument)).toThrow(new EditRefusal(message));
  });
});

describe("inlineMaterialNode", () => {
  // gen's seed was promoted from (200, 100); other also uses the value, deep inside an array.
  function promoted() {
    const start = graphOf([node("gen", { seed: 9 }), node("other", { list: [1, { inner: 0 }] })]);
    const { graph, sidecar } = promoteNodeArgument(start, sidecarOf({ gen: { x: 200, y: 100 }, other: { x: 900, y: 0 } }), catalog, "gen", "seed");
    const shared = {
      ...graph,
      nodes: graph.nodes.map((entry) =>
        entry.id === "other" ? node("other", { list: [1, { inner: ref("nodes.gen-seed.outputs.seed") }], loose: { $ref: "nodes.gen-seed.outputs.seed", note: 1 } }) : entry,
      ),
    };
    return { graph: frozen(shared), sidecar: frozen(sidecar) };
  }

  it("inlines into one consumer and keeps the node while another still uses it", () => {
    const { graph, sidecar } = promoted();
    const result = inlineMaterialNode(graph, sidecar, "gen-seed", "gen");
    expect(result.deleted).toBe(false);
    expect(result.graph.nodes.map((entry) => entry.id)).toEqual(["gen-seed", "gen", "other"]);
    expect(result.graph.nodes[1]!.arguments).toEqual({ seed: 9 });
    expect(result.graph.nodes[2]).toBe(graph.nodes[2]);
    expect(result.sidecar).toBe(sidecar);
  });

  it("inlines everywhere, removes the node and puts the consumer back", () => {
    const { graph, sidecar } = promoted();
    expect(sidecar.nodes.gen).toEqual({ x: 540, y: 100 });
    const result = inlineMaterialNode(graph, sidecar, "gen-seed");
    expect(result.deleted).toBe(true);
    expect(result.graph.nodes).toEqual([
      node("gen", { seed: 9 }),
      // A reference with further members is a constant and stays.
      node("other", { list: [1, { inner: 9 }], loose: { $ref: "nodes.gen-seed.outputs.seed", note: 1 } }),
    ]);
    expect(result.sidecar.nodes).toEqual({ gen: { x: 200, y: 100 }, other: { x: 900, y: 0 } });
    expect(result.sidecar.promotions).toEqual({});
  });

  it("does not restore a consumer that has lost its position", () => {
    const { graph, sidecar } = promoted();
    const moved = frozen({ ...sidecar, nodes: { "gen-seed": sidecar.nodes["gen-seed"]! } });
    const result = inlineMaterialNode(graph, moved, "gen-seed");
    expect(result.sidecar.nodes).toEqual({});
  });

  it("keeps the node while a graph output uses it", () => {
    const { graph, sidecar } = promoted();
    const withOutput = frozen({ ...graph, outputs: { seed: ref("nodes.gen-seed.outputs.seed") } });
    expect(() => inlineMaterialNode(withOutput, sidecar, "gen-seed")).toThrow(
      new EditRefusal("Remove or reconnect the graph output before inlining this material everywhere."),
    );
    const intoOne = inlineMaterialNode(withOutput, sidecar, "gen-seed", "other");
    expect(intoOne.deleted).toBe(false);
    expect(intoOne.graph.nodes[2]!.arguments.list).toEqual([1, { inner: 9 }]);
  });

  it.each([
    ["a missing node", "missing", undefined, "Only literal material nodes can be inlined."],
    ["a node of another kind", "gen", undefined, "Only literal material nodes can be inlined."],
    ["a value node holding a reference", "linked", undefined, "Only literal material nodes can be inlined."],
    ["a value node without its value", "empty", undefined, "Only literal material nodes can be inlined."],
    ["an unknown consumer", "text", "nobody", "Unknown consumer node: nobody"],
  ])("refuses %s", (_, nodeId, consumer, message) => {
    const graph = graphOf([
      node("gen"),
      { id: "linked", kind: "text.value", arguments: { value: ref("inputs.prompt") } },
      { id: "empty", kind: "choice.value", arguments: { value: "x" } },
      { id: "text", kind: "text.value", arguments: { value: "x" } },
    ]);
    expect(() => inlineMaterialNode(graph, sidecarOf({}), nodeId, consumer)).toThrow(new EditRefusal(message));
  });
});

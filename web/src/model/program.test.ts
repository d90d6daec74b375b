import { describe, expect, it } from "vitest";
import type { CatalogEntry } from "./catalog";
import { type WorkflowGraph, type WorkflowNode, type WorkflowProgram, type WorkflowProgramStep, decodeWorkflowProgram } from "./documents";
import { clone, createGraph } from "./graph";
import {
  addModuleFromSelection,
  addProgramStep,
  createProgramFromGraph,
  removeProgramStep,
  replaceProgramStep,
  stepBranchMode,
  withBranchMode,
  withMapItem,
  withMapValues,
  withStepArgument,
  withStepCondition,
  withStepMap,
} from "./program";

const graphWith = (nodes: WorkflowNode[], extra: Partial<WorkflowGraph> = {}): WorkflowGraph => ({
  ...createGraph(),
  nodes,
  ...extra,
});

const entry = (kind: string, outputs: string[]): CatalogEntry => ({
  kind,
  title: kind,
  inputs: [],
  outputs: outputs.map((name) => ({ name, type: "string" })),
});

const catalog = [entry("text.value", ["text"]), entry("text.join", ["text", "Parts"])];

describe("createProgramFromGraph", () => {
  const graph = graphWith([{ id: "a", kind: "text.value", arguments: { value: { $ref: "inputs.prompt" } } }], {
    name: "Cats",
    inputs: { prompt: { type: "string", required: true }, seed: { type: "integer" } },
    outputs: { text: { $ref: "nodes.a.outputs.text" } },
  });

  it("makes one module and one step of the whole graph", () => {
    const program = createProgramFromGraph(graph);
    expect(program).toEqual({
      schema_version: 1,
      kind: "vorn.run/workflow-program",
      name: "Cats",
      inputs: graph.inputs,
      variables: {},
      modules: {
        workflow: {
          parameters: ["prompt", "seed"],
          nodes: [{ id: "a", kind: "text.value", arguments: { value: { $param: "prompt" } } }],
          outputs: { text: { $ref: "nodes.a.outputs.text" } },
        },
      },
      steps: [
        {
          id: "workflow",
          module: "workflow",
          arguments: { prompt: { $ref: "inputs.prompt" }, seed: { $ref: "inputs.seed" } },
        },
      ],
      outputs: { text: { $ref: "steps.workflow.outputs.text" } },
      execution: { max_parallel_nodes: 1 },
      metadata: { source: "vorn-run-graph-ostrel" },
    });
    // Members in the order of the document format, so saved programs read the same everywhere.
    expect(Object.keys(program)).toEqual(Object.keys(decodeWorkflowProgram(program)));
  });

  it("copies the graph's execution and shares nothing with the graph", () => {
    const source = { ...clone(graph), execution: { max_parallel_nodes: 4 } };
    const program = createProgramFromGraph(source);
    expect(program.execution).toEqual({ max_parallel_nodes: 4 });
    program.execution!.max_parallel_nodes = 9;
    program.inputs.prompt!.required = false;
    program.modules.workflow!.outputs.text!.$ref = "changed";
    expect(source).toEqual({ ...graph, execution: { max_parallel_nodes: 4 } });
  });

  it("gives a graph without execution one node at a time", () => {
    const { execution: _, ...withoutExecution } = graph;
    expect(createProgramFromGraph(withoutExecution).execution).toEqual({ max_parallel_nodes: 1 });
  });

  it("replaces input references at any depth and keeps every other reference", () => {
    const node: WorkflowNode = {
      id: "b",
      kind: "text.join",
      arguments: {
        parts: ["x", { $ref: "inputs.prompt" }, { deep: [{ $ref: "nodes.a.outputs.text" }] }],
        upper: { $ref: "inputs.Prompt" },
        step: { $ref: "steps.s.outputs.text" },
        constant: { $ref: "inputs.prompt", note: 1 },
        secret: { $secret: "key" },
      },
      depends_on: ["a"],
    };
    const program = createProgramFromGraph(graphWith([graph.nodes[0]!, node], { inputs: graph.inputs }));
    const copied = program.modules.workflow!.nodes[1]!;
    expect(copied).toEqual({
      ...node,
      arguments: { ...node.arguments, parts: ["x", { $param: "prompt" }, { deep: [{ $ref: "nodes.a.outputs.text" }] }] },
    });
    expect(copied.arguments.step).not.toBe(node.arguments.step);
  });

  it("refuses a reference to a node the graph does not have", () => {
    const broken = graphWith([{ id: "a", kind: "text.value", arguments: { v: { $ref: "nodes.gone.outputs.text" } } }]);
    expect(() => createProgramFromGraph(broken)).toThrow(new Error("Selection depends on node outside the module: gone"));
  });
});

describe("addModuleFromSelection", () => {
  const graph = graphWith([
    { id: "a", kind: "text.value", arguments: { value: { $ref: "inputs.b" } } },
    { id: "b", kind: "text.join", arguments: { x: { $ref: "inputs.a" }, y: { $ref: "nodes.a.outputs.text" } } },
    { id: "c", kind: "text.value", arguments: {}, depends_on: ["a"] },
    { id: "d", kind: "image.unknown", arguments: {} },
  ]);
  const program = createProgramFromGraph(graphWith([]));

  it("makes a module of the selected nodes in graph order with sorted parameters", () => {
    const before = clone(program);
    const added = addModuleFromSelection(program, graph, catalog, ["b", "a"]);
    expect(added.moduleId).toBe("module");
    expect(added.program.modules.module).toEqual({
      parameters: ["a", "b"],
      nodes: [
        { id: "a", kind: "text.value", arguments: { value: { $param: "b" } } },
        { id: "b", kind: "text.join", arguments: { x: { $param: "a" }, y: { $ref: "nodes.a.outputs.text" } } },
      ],
      outputs: {
        "a-text": { $ref: "nodes.a.outputs.text" },
        "b-text": { $ref: "nodes.b.outputs.text" },
        "b-parts": { $ref: "nodes.b.outputs.Parts" },
      },
    });
    expect(Object.keys(added.program.modules)).toEqual(["workflow", "module"]);
    expect(program).toEqual(before);
    expect(addModuleFromSelection(added.program, graph, catalog, ["a"]).moduleId).toBe("module-2");
  });

  it("keeps output names apart when node and output names run together", () => {
    const joined = graphWith([
      { id: "a", kind: "x.one", arguments: {} },
      { id: "a-b", kind: "x.two", arguments: {} },
    ]);
    const added = addModuleFromSelection(program, joined, [entry("x.one", ["b-c"]), entry("x.two", ["c"])], ["a", "a-b"]);
    expect(added.program.modules.module!.outputs).toEqual({
      "a-b-c": { $ref: "nodes.a.outputs.b-c" },
      "a-b-c-2": { $ref: "nodes.a-b.outputs.c" },
    });
  });

  it("takes outputs only from nodes whose kind the catalog knows", () => {
    const added = addModuleFromSelection(program, graph, catalog, ["a", "d"]);
    expect(Object.keys(added.program.modules.module!.outputs)).toEqual(["a-text"]);
    expect(added.program.modules.module!.nodes.map((node) => node.id)).toEqual(["a", "d"]);
  });

  it.each<[string, string[], string]>([
    ["an argument referring to an unselected node", ["b"], "Selection depends on node outside the module: a"],
    ["an ordering dependency on an unselected node", ["c"], "Selection has an ordering dependency outside the module: a"],
    ["no node", [], "Select at least one node to create a module."],
    ["only ids the graph does not have", ["zz"], "Select at least one node to create a module."],
    ["kinds the catalog does not know", ["d"], "Selected nodes do not expose catalog outputs."],
  ])("refuses %s", (_name, ids, message) => {
    expect(() => addModuleFromSelection(program, graph, catalog, ids)).toThrow(new Error(message));
  });
});

describe("addProgramStep", () => {
  const program: WorkflowProgram = {
    ...createProgramFromGraph(graphWith([])),
    inputs: { a: { type: "string" } },
    modules: { pair: { parameters: ["a", "z"], nodes: [], outputs: {} } },
    steps: [],
  };

  it("passes the program's inputs by name and leaves other parameters null", () => {
    const next = addProgramStep(program, "pair");
    expect(next.steps).toEqual([{ id: "pair", module: "pair", arguments: { a: { $ref: "inputs.a" }, z: null } }]);
    expect(addProgramStep(next, "pair").steps.map((step) => step.id)).toEqual(["pair", "pair-2"]);
    expect(program.steps).toEqual([]);
  });

  it("numbers a second step of the whole-graph module", () => {
    const whole = createProgramFromGraph(graphWith([]));
    expect(addProgramStep(whole, "workflow").steps.map((step) => step.id)).toEqual(["workflow", "workflow-2"]);
  });

  it.each(["missing", "constructor"])("refuses the unknown module %s", (id) => {
    expect(() => addProgramStep(program, id)).toThrow(new Error(`Unknown module: ${id}`));
  });
});

describe("program steps", () => {
  const step: WorkflowProgramStep = { id: "s", module: "m", arguments: { name: "Ada" } };

  it.each([
    [{}, "always"],
    [{ when: true }, "include"],
    [{ when: false }, "exclude"],
    [{ when: null }, "expression"],
    [{ when: { equals: [1, 2] } }, "expression"],
  ] as [Partial<WorkflowProgramStep>, string][])("%j is branch mode %s", (changes, mode) => {
    expect(stepBranchMode({ ...step, ...changes })).toBe(mode);
  });

  it("replaces an expression by include, and starts expressions afresh", () => {
    const edited = { ...step, when: { equals: [3, 4] } };
    expect(withBranchMode(edited, "include")).toEqual({ ...step, when: true });
    expect(withBranchMode(withBranchMode(edited, "include"), "expression").when).toEqual({ equals: [1, 1] });
    expect(withBranchMode(edited, "always")).toEqual(step);
    expect(withStepCondition(step, { equals: [2, 2] })).toEqual({ ...step, when: { equals: [2, 2] } });
  });

  it("maps a step: on, item and values each keeping the other, off", () => {
    const mapped = withStepMap(step, true);
    expect(mapped.map).toEqual({ item: "item", values: [] });
    expect(withMapValues(withMapItem(mapped, "name"), ["a", "b"]).map).toEqual({ item: "name", values: ["a", "b"] });
    expect(withMapValues(step, [1]).map).toEqual({ item: "item", values: [1] });
    expect(withStepMap(mapped, false)).toEqual(step);
  });

  it("sets an argument, replaces and removes steps by index", () => {
    const program = { ...createProgramFromGraph(createGraph()), steps: [step, { ...step, id: "t" }] };
    const changed = replaceProgramStep(program, 1, withStepArgument(program.steps[1]!, "name", null));
    expect(changed.steps.map((entry) => entry.arguments)).toEqual([{ name: "Ada" }, { name: null }]);
    expect(removeProgramStep(changed, 0).steps.map((entry) => entry.id)).toEqual(["t"]);
    expect(program.steps[1]!.arguments).toEqual({ name: "Ada" });
  });
});

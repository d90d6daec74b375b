// Workflow programs built from the graph being edited: a program with the whole graph as its one
// module, modules made of selected nodes, and steps that call a module. The workflow tools compile
// a program back into a graph.

import type { CatalogEntry } from "./catalog";
import {
  WORKFLOW_PROGRAM_KIND,
  type GraphReference,
  type WorkflowGraph,
  type WorkflowModule,
  type WorkflowNode,
  type WorkflowProgram,
  type WorkflowProgramStep,
} from "./documents";
import { catalogEntryFor, clone, isGraphReference, uniqueId } from "./graph";
import { type JsonObject, type JsonValue, setMember } from "./json";

const WHOLE_GRAPH_ID = "workflow";
const PROGRAM_SOURCE = "vorn-run-graph-ostrel";

const INPUT_REFERENCE = /^inputs\.([a-z][a-z0-9-]*)$/;
const NODE_OUTPUT_REFERENCE = /^nodes\.([a-z][a-z0-9-]*)\.outputs\./;

const hasOwn = (object: object, key: string) => Object.prototype.hasOwnProperty.call(object, key);

// Inside a module a graph input becomes a parameter placeholder; a reference to a node outside
// the module cannot be expressed and refuses the whole operation.
function parameterise(value: JsonValue, selected: ReadonlySet<string>, parameters: Set<string>): JsonValue {
  if (Array.isArray(value)) return value.map((item) => parameterise(item, selected, parameters));
  if (value === null || typeof value !== "object") return value;
  if (isGraphReference(value)) {
    const input = INPUT_REFERENCE.exec(value.$ref);
    if (input) {
      parameters.add(input[1]!);
      return { $param: input[1]! };
    }
    const node = NODE_OUTPUT_REFERENCE.exec(value.$ref);
    if (node && !selected.has(node[1]!)) throw new Error(`Selection depends on node outside the module: ${node[1]}`);
    return { $ref: value.$ref };
  }
  const copy: JsonObject = {};
  for (const key of Object.keys(value)) setMember(copy, key, parameterise(value[key]!, selected, parameters));
  return copy;
}

function moduleNode(node: WorkflowNode, selected: ReadonlySet<string>, parameters: Set<string>): WorkflowNode {
  const copy = clone({ ...node, arguments: {} });
  for (const name of Object.keys(node.arguments)) {
    setMember(copy.arguments, name, parameterise(node.arguments[name]!, selected, parameters));
  }
  return copy;
}

function reference(text: string): GraphReference {
  return { $ref: text };
}

export function createProgramFromGraph(graph: WorkflowGraph): WorkflowProgram {
  const parameters = Object.keys(graph.inputs);
  const selected = new Set(graph.nodes.map((node) => node.id));
  // The parameters are the graph's inputs; references to undeclared inputs add nothing to them.
  const referenced = new Set<string>();
  const module: WorkflowModule = {
    parameters,
    nodes: graph.nodes.map((node) => moduleNode(node, selected, referenced)),
    outputs: clone(graph.outputs),
  };
  const stepArguments: Record<string, JsonValue> = {};
  for (const name of parameters) setMember(stepArguments, name, reference(`inputs.${name}`));
  const outputs: Record<string, GraphReference> = {};
  for (const name of Object.keys(module.outputs)) {
    setMember(outputs, name, reference(`steps.${WHOLE_GRAPH_ID}.outputs.${name}`));
  }
  return {
    schema_version: 1,
    kind: WORKFLOW_PROGRAM_KIND,
    name: graph.name,
    inputs: clone(graph.inputs),
    variables: {},
    modules: { [WHOLE_GRAPH_ID]: module },
    steps: [{ id: WHOLE_GRAPH_ID, module: WHOLE_GRAPH_ID, arguments: stepArguments }],
    outputs,
    execution: graph.execution ? clone(graph.execution) : { max_parallel_nodes: 1 },
    metadata: { source: PROGRAM_SOURCE },
  };
}

export function withProgramName(program: WorkflowProgram, name: string): WorkflowProgram {
  return { ...program, name };
}

export function addModuleFromSelection(
  program: WorkflowProgram,
  graph: WorkflowGraph,
  catalog: readonly CatalogEntry[],
  nodeIds: Iterable<string>,
): { program: WorkflowProgram; moduleId: string } {
  const moduleId = uniqueId("module", Object.keys(program.modules));
  const selected = new Set(nodeIds);
  const parameters = new Set<string>();
  const nodes: WorkflowNode[] = [];
  for (const node of graph.nodes) {
    if (!selected.has(node.id)) continue;
    const outside = node.depends_on?.find((id) => !selected.has(id));
    if (outside !== undefined) throw new Error(`Selection has an ordering dependency outside the module: ${outside}`);
    nodes.push(moduleNode(node, selected, parameters));
  }
  if (nodes.length === 0) throw new Error("Select at least one node to create a module.");

  const outputs: Record<string, GraphReference> = {};
  const outputNames = new Set<string>();
  for (const node of nodes) {
    for (const output of catalogEntryFor(node, catalog)?.outputs ?? []) {
      const name = uniqueId(`${node.id}-${output.name}`, outputNames);
      outputNames.add(name);
      setMember(outputs, name, reference(`nodes.${node.id}.outputs.${output.name}`));
    }
  }
  if (outputNames.size === 0) throw new Error("Selected nodes do not expose catalog outputs.");

  const modules = { ...program.modules };
  setMember(modules, moduleId, { parameters: [...parameters].sort(), nodes, outputs });
  return { program: { ...program, modules }, moduleId };
}

export function addProgramStep(program: WorkflowProgram, moduleId: string): WorkflowProgram {
  const module = hasOwn(program.modules, moduleId) ? program.modules[moduleId] : undefined;
  if (!module) throw new Error(`Unknown module: ${moduleId}`);
  const id = uniqueId(moduleId, program.steps.map((step) => step.id));
  const stepArguments: Record<string, JsonValue> = {};
  for (const name of module.parameters) {
    setMember(stepArguments, name, hasOwn(program.inputs, name) ? reference(`inputs.${name}`) : null);
  }
  return { ...program, steps: [...program.steps, { id, module: moduleId, arguments: stepArguments }] };
}

export type BranchMode = "always" | "include" | "exclude" | "expression";

export const BRANCH_MODES: readonly BranchMode[] = ["always", "include", "exclude", "expression"];

export function stepBranchMode(step: WorkflowProgramStep): BranchMode {
  if (!hasOwn(step, "when") || step.when === undefined) return "always";
  if (step.when === true) return "include";
  if (step.when === false) return "exclude";
  return "expression";
}

/** The step under a branch mode; choosing expression always starts from a condition that holds. */
export function withBranchMode(step: WorkflowProgramStep, mode: BranchMode): WorkflowProgramStep {
  const { when: _dropped, ...rest } = step;
  if (mode === "always") return rest;
  return { ...rest, when: mode === "include" ? true : mode === "exclude" ? false : { equals: [1, 1] } };
}

/** The step under an expression of its own. */
export function withStepCondition(step: WorkflowProgramStep, when: JsonValue): WorkflowProgramStep {
  return { ...step, when };
}

export function withStepMap(step: WorkflowProgramStep, on: boolean): WorkflowProgramStep {
  const { map: _dropped, ...rest } = step;
  return on ? { ...rest, map: { item: "item", values: [] } } : rest;
}

export function withMapItem(step: WorkflowProgramStep, item: string): WorkflowProgramStep {
  return { ...step, map: { values: step.map?.values ?? [], item } };
}

export function withMapValues(step: WorkflowProgramStep, values: JsonValue): WorkflowProgramStep {
  return { ...step, map: { item: step.map?.item ?? "item", values } };
}

export function withStepArgument(step: WorkflowProgramStep, name: string, value: JsonValue): WorkflowProgramStep {
  const stepArguments = { ...step.arguments };
  setMember(stepArguments, name, value);
  return { ...step, arguments: stepArguments };
}

export function replaceProgramStep(program: WorkflowProgram, index: number, step: WorkflowProgramStep): WorkflowProgram {
  return { ...program, steps: program.steps.map((current, at) => (at === index ? step : current)) };
}

export function removeProgramStep(program: WorkflowProgram, index: number): WorkflowProgram {
  return { ...program, steps: program.steps.filter((_, at) => at !== index) };
}

import { describe, expect, it } from "vitest";
import type { OstrelRuntime } from "../backend/runtime";
import type { CatalogEntry } from "../model/catalog";
import type { OstrelDocument, WorkflowProgram } from "../model/documents";
import { createGraph, createSidecar } from "../model/graph";
import { canUndo } from "../model/history";
import { memoryStorage } from "../testing/memory-storage";
import { createWorkspace } from "./workspace";
import { openOn } from "../testing/workspace-fixture";

const catalog: CatalogEntry[] = [{ kind: "text.value", title: "Text", category: "text", inputs: [], outputs: [{ name: "text", type: "string" }] }];
const graph = { ...createGraph(), nodes: [{ id: "a", kind: "text.value", arguments: {} }] };

function open(program?: WorkflowProgram) {
  const workspace = createWorkspace({} as OstrelRuntime, memoryStorage());
  const document: OstrelDocument = { graph, inputs: {}, sidecar: createSidecar(), ...(program ? { program } : {}) };
  openOn(workspace, document);
  workspace.store.setState({ catalog });
  const program$ = () => workspace.store.getState().history.present.program;
  const drawer = () => workspace.store.getState().diagnostics.map((diagnostic) => [diagnostic.title, diagnostic.message]);
  return { ...workspace, program$, drawer };
}

describe("program edits", () => {
  it("creates the program from the graph, then names it, adds a step and edits that step, each one step", () => {
    const { ops, program$, store } = open();
    ops.program.createProgram();
    ops.program.setProgramName("Nightly");
    ops.program.addProgramStep("workflow");
    ops.program.setStepMap(1, true);
    ops.program.setStepMapItem(1, "name");
    ops.program.setStepMapValues(1, ["x"]);
    ops.program.setStepBranch(1, "expression");
    ops.program.setStepCondition(1, { equals: [2, 2] });
    ops.program.setStepArgument(1, "seed", 7);
    const { name, steps } = program$()!;
    expect({ name, step: steps[1] }).toEqual({
      name: "Nightly",
      step: { id: "workflow-2", module: "workflow", arguments: { seed: 7 }, map: { item: "name", values: ["x"] }, when: { equals: [2, 2] } },
    });
    expect(store.getState().history.past).toHaveLength(9);
    ops.program.removeProgramStep(0);
    expect(program$()!.steps.map((step) => step.id)).toEqual(["workflow-2"]);
  });

  it("makes a module of the selected nodes", () => {
    const { ops, program$ } = open();
    ops.program.createProgram();
    ops.selection.selectNodes(["a"]);
    ops.program.addProgramModule();
    expect(Object.keys(program$()!.modules)).toEqual(["workflow", "module"]);
  });

  it.each<[string, (ops: ReturnType<typeof open>["ops"]) => void, string, string]>([
    ["a module without selected nodes", (ops) => ops.program.addProgramModule(), "Module creation failed", "Select at least one node to create a module."],
    ["a step of an unknown module", (ops) => ops.program.addProgramStep("missing"), "Step creation failed", "Unknown module: missing"],
  ])("reports %s and commits nothing", (_name, edit, title, message) => {
    const { ops, store, drawer } = open();
    ops.program.createProgram();
    const before = store.getState().history;
    edit(ops);
    expect(store.getState().history).toBe(before);
    expect(drawer()).toEqual([[title, message]]);
  });

  it("leaves a document without a program as it is, and a program without the step", () => {
    const { ops, store, program$ } = open();
    ops.program.setProgramName("x");
    ops.program.addProgramStep("workflow");
    ops.program.setStepArgument(0, "seed", 1);
    ops.program.createProgram();
    ops.program.setStepArgument(5, "seed", 1);
    ops.document.undo();
    expect([canUndo(store.getState().history), program$()]).toEqual([false, undefined]);
  });
});

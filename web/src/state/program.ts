// Edits of the document's workflow program: creating it from the graph, its name, modules made of
// the node selection, and its steps. Each edit is one commit; a refused one is reported and
// commits nothing.

import type { WorkflowProgram, WorkflowProgramStep } from "../model/documents";
import { withChanges } from "../model/editing/records";
import type { JsonValue } from "../model/json";
import {
  addModuleFromSelection,
  addProgramStep,
  createProgramFromGraph,
  removeProgramStep,
  replaceProgramStep,
  withBranchMode,
  withMapItem,
  withMapValues,
  withProgramName,
  withStepArgument,
  withStepCondition,
  withStepMap,
  type BranchMode,
} from "../model/program";
import type { WorkspaceKit } from "./kit";

export interface ProgramOperations {
  /** The program made from the graph, in place of any program the document has. */
  createProgram(): void;
  setProgramName(name: string): void;
  /** A module of the selected nodes. */
  addProgramModule(): void;
  addProgramStep(moduleId: string): void;
  removeProgramStep(index: number): void;
  setStepBranch(index: number, mode: BranchMode): void;
  setStepCondition(index: number, when: JsonValue): void;
  setStepMap(index: number, on: boolean): void;
  setStepMapItem(index: number, item: string): void;
  setStepMapValues(index: number, values: JsonValue): void;
  setStepArgument(index: number, name: string, value: JsonValue): void;
}

export function createProgramOperations({ store, report, document: doc }: Pick<WorkspaceKit, "store" | "report" | "document">): ProgramOperations {
  const present = () => store.getState().history.present;

  // Edits the program the document has at the time of the commit; without one nothing happens.
  const editProgram = (edit: (program: WorkflowProgram) => WorkflowProgram) =>
    doc.commit((current) => (current.program ? withChanges(current, { program: edit(current.program) }) : current));
  const editStep = (index: number, edit: (step: WorkflowProgramStep) => WorkflowProgramStep) =>
    editProgram((program) => {
      const step = program.steps[index];
      return step ? replaceProgramStep(program, index, edit(step)) : program;
    });

  // An edit that may be refused: its message goes to showError under the title.
  const attempt = (title: string, edit: (program: WorkflowProgram) => WorkflowProgram) => {
    const { program } = present();
    if (!program) return;
    let next: WorkflowProgram;
    try {
      next = edit(program);
    } catch (error) {
      report.showError(title, error);
      return;
    }
    doc.commit((current) => withChanges(current, { program: next }));
  };

  return {
    createProgram: () => doc.commit((current) => withChanges(current, { program: createProgramFromGraph(current.graph) })),
    setProgramName: (name) => editProgram((program) => withProgramName(program, name)),
    addProgramModule: () =>
      attempt("Module creation failed", (program) => {
        const { catalog, selectedNodeIds } = store.getState();
        return addModuleFromSelection(program, present().graph, catalog, selectedNodeIds).program;
      }),
    addProgramStep: (moduleId) => attempt("Step creation failed", (program) => addProgramStep(program, moduleId)),
    removeProgramStep: (index) => editProgram((program) => removeProgramStep(program, index)),
    setStepBranch: (index, mode) => editStep(index, (step) => withBranchMode(step, mode)),
    setStepCondition: (index, when) => editStep(index, (step) => withStepCondition(step, when)),
    setStepMap: (index, on) => editStep(index, (step) => withStepMap(step, on)),
    setStepMapItem: (index, item) => editStep(index, (step) => withMapItem(step, item)),
    setStepMapValues: (index, values) => editStep(index, (step) => withMapValues(step, values)),
    setStepArgument: (index, name, value) => editStep(index, (step) => withStepArgument(step, name, value)),
  };
}

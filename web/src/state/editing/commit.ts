// The sequence most edits follow: compute the change on the present document, show a refusal
// under the command's title, commit the parts of the document it returns as one undo step, then
// select what it made. Every editing module is built from the workspace's kit through `editsOf`.

import type { EditorSidecar, OstrelDocument, WorkflowGraph } from "../../model/documents";
import { withChanges } from "../../model/editing/records";
import type { WorkspaceKit } from "../kit";

/** The parts of the document an edit returns, beside what else it reports (a new name, the nodes it added). */
export type DocumentParts = Partial<Pick<OstrelDocument, "graph" | "inputs" | "sidecar">>;

export interface Edits {
  present(): OstrelDocument;
  /** Runs `work`; what it throws is shown under `title` and nothing is returned. */
  attempt<T>(title: string, work: () => T): T | undefined;
  /** Commits the parts an edit of the present document returns as one undo step, then hands them to `then`. */
  commitEdit<T extends DocumentParts>(edit: (present: OstrelDocument) => T, then?: (done: T) => void): T;
  /** `commitEdit` for an edit the model may refuse: the refusal is shown under `title` and nothing is committed. */
  attemptEdit<T extends DocumentParts>(title: string, edit: (present: OstrelDocument) => T, then?: (done: T) => void): T | undefined;
  editGraph(edit: (graph: WorkflowGraph) => WorkflowGraph): void;
  editSidecar(edit: (sidecar: EditorSidecar) => EditorSidecar): void;
}

export function editsOf({ store, report, document: doc }: Pick<WorkspaceKit, "store" | "report" | "document">): Edits {
  const present = () => store.getState().history.present;

  const attempt = <T,>(title: string, work: () => T): T | undefined => {
    try {
      return work();
    } catch (error) {
      report.showError(title, error);
      return undefined;
    }
  };

  const commitEdit = <T extends DocumentParts>(edit: (present: OstrelDocument) => T, then?: (done: T) => void): T => {
    const done = edit(present());
    doc.commit((current) => withChanges(current, { graph: done.graph, inputs: done.inputs, sidecar: done.sidecar }));
    then?.(done);
    return done;
  };

  return {
    present,
    attempt,
    commitEdit,
    attemptEdit: (title, edit, then) => {
      const done = attempt(title, () => edit(present()));
      if (done === undefined) return undefined;
      return commitEdit(() => done, then);
    },
    editGraph: (edit) => doc.commit((current) => withChanges(current, { graph: edit(current.graph) })),
    editSidecar: (edit) => doc.commit((current) => withChanges(current, { sidecar: edit(current.sidecar) })),
  };
}

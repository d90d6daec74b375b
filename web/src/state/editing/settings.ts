// The workflow as a whole: its name, how many nodes run at once, and starting a new one.

import { withGraphName, withParallelNodes } from "../../model/editing/settings";
import { newDocument } from "../document";
import type { WorkspaceKit } from "../kit";
import { editsOf } from "./commit";

export interface SettingsEditing {
  setGraphName(name: string): void;
  /** At most this many nodes at once; none leaves the runtime's default. */
  setParallelNodes(count: number | undefined): void;
  newWorkflow(): void;
}

export function createSettingsEditing(kit: WorkspaceKit): SettingsEditing {
  const { editGraph } = editsOf(kit);
  return {
    setGraphName: (name) => editGraph((graph) => withGraphName(graph, name)),
    setParallelNodes: (count) => editGraph((graph) => withParallelNodes(graph, count)),
    newWorkflow() {
      kit.document.replace(newDocument(), true, null);
      kit.store.setState({ view: "canvas" });
    },
  };
}

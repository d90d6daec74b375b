// Graph inputs and outputs: adding, renaming and removing them, the inspectors' and forms' edits
// of their definitions, values and sources, and the asset inputs a drop of files creates.

import type { GraphInputDefinition } from "../../model/documents";
import {
  MAX_DROPPED_FILES,
  TOO_MANY_DROPPED_FILES,
  addAssetInputs,
  addGraphInput,
  addGraphOutput,
  makeRoomForInputs,
  removeGraphInputs,
  removeOutputsFrom,
  renameGraphInput,
  renameGraphOutput,
  renamedInputPosition,
  withInputDefinition,
  withInputPosition,
  withInputValue,
  withOutputSource,
  withoutOutput,
} from "../../model/editing/io";
import type { CanvasPosition } from "../../model/graph";
import type { JsonValue } from "../../model/json";
import type { WorkspaceKit } from "../kit";
import { editsOf } from "./commit";

export interface IoEditing {
  addInput(): void;
  renameInput(name: string, newName: string): void;
  deleteInputs(names: readonly string[]): void;
  deleteInput(name: string): void;
  importDroppedFiles(paths: readonly string[], position: CanvasPosition): Promise<void>;
  exposeOutput(nodeId: string, outputName: string): void;
  renameOutput(name: string, newName: string): void;
  removeOutputs(names: readonly string[]): void;
  removeOutput(name: string): void;

  setInputDefinition(name: string, changes: Partial<GraphInputDefinition>): void;
  /** Sets an input's value, or removes it when the value is absent. */
  setInputValue(name: string, value: JsonValue | undefined): void;
  setOutputSource(name: string, reference: string): void;
  /** The graph without the output; unlike `removeOutputs`, its stored position stays in the sidecar. */
  removeGraphOutput(name: string): void;
}

export function createIoEditing(kit: WorkspaceKit): IoEditing {
  const { store, runtime, report, document: doc, selection } = kit;
  const { commitEdit, attemptEdit, editGraph } = editsOf(kit);

  const deleteInputs = (names: readonly string[]) => {
    if (names.length === 0) return;
    doc.commit((current) => removeGraphInputs(current, names));
    selection.clearSelection();
  };

  const removeOutputs = (names: readonly string[]) => {
    if (names.length === 0) return;
    doc.commit((current) => removeOutputsFrom(current, names));
    selection.deselect({ outputNames: names });
  };

  return {
    addInput() {
      commitEdit(
        (current) => {
          const added = addGraphInput(current.graph, current.inputs);
          const index = Object.keys(added.graph.inputs).length - 1;
          const roomy = index === 0 ? makeRoomForInputs(current.sidecar) : current.sidecar;
          return { ...added, sidecar: withInputPosition(roomy, added.name, { x: 32, y: 64 + index * 150 }) };
        },
        (added) => {
          selection.selectInput(added.name);
          store.setState({ view: "canvas" });
        },
      );
    },

    renameInput(name, newName) {
      attemptEdit(
        "Could not rename the item",
        (current) => ({ ...renameGraphInput(current.graph, current.inputs, name, newName), sidecar: renamedInputPosition(current.sidecar, name, newName) }),
        () => selection.selectInput(newName),
      );
    },

    deleteInputs,
    deleteInput: (name) => deleteInputs([name]),

    async importDroppedFiles(paths, position) {
      try {
        if (paths.length > MAX_DROPPED_FILES) throw new Error(TOO_MANY_DROPPED_FILES);
        const { assets } = await runtime.importAssets([...paths]);
        if (assets.length === 0) return;
        let names: string[] = [];
        doc.commit((current) => {
          const added = addAssetInputs(current, assets, position);
          names = added.names;
          return added.document;
        });
        selection.selectInput(names[0]);
        report.pushToast(
          "success",
          assets.length === 1 ? "Media added to the graph" : `${assets.length} files added to the graph`,
          "Each file is a graph input and can be wired into compatible nodes.",
        );
      } catch (error) {
        report.showError("File import failed", error);
      }
    },

    exposeOutput(nodeId, outputName) {
      commitEdit(({ graph, sidecar }) => addGraphOutput(graph, sidecar, nodeId, outputName), (added) => selection.selectOutput(added.name));
    },

    renameOutput(name, newName) {
      attemptEdit("Could not rename the item", ({ graph, sidecar }) => renameGraphOutput(graph, sidecar, name, newName), () => selection.selectOutput(newName));
    },

    removeOutputs,
    removeOutput: (name) => removeOutputs([name]),

    setInputDefinition: (name, changes) => editGraph((graph) => withInputDefinition(graph, name, changes)),
    setInputValue: (name, value) => commitEdit((current) => ({ inputs: withInputValue(current.inputs, name, value) })),
    setOutputSource: (name, reference) => editGraph((graph) => withOutputSource(graph, name, reference)),
    removeGraphOutput: (name) => editGraph((graph) => withoutOutput(graph, name)),
  };
}

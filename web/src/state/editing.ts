// The workspace's editing commands: each computes the new document with one model operation on
// the present document, commits it as one undo step, sets the selection (and sometimes the view)
// and reports through a toast or showError.

import type { CatalogEntry } from "../model/catalog";
import type {
  EditorBoardItem,
  EditorGroupState,
  EditorNoteState,
  EditorSidecar,
  EditorViewport,
  GraphInputDefinition,
  OstrelDocument,
  WorkflowGraph,
  WorkflowNode,
} from "../model/documents";
import { removeBoardOutput, saveBoardOutput } from "../model/board";
import {
  addEditorGroup,
  addEditorNote,
  removeEditorItemsFrom,
  saveEditorSelection,
  withEditorItemSize,
  withGroup,
  withNote,
  withoutSelectionSet,
} from "../model/editing/annotations";
import { disconnectEdges, withConnection, type EdgeDisconnection, type GraphConnection } from "../model/editing/connections";
import {
  MAX_DROPPED_FILES,
  TOO_MANY_DROPPED_FILES,
  addAssetInputs,
  addGraphInput,
  addGraphOutput,
  fileStem,
  makeRoomForInputs,
  removeGraphInputs,
  removeOutputsFrom,
  renameGraphInput,
  renameGraphOutput,
  renamedInputPosition,
  withAssetInput,
  withInputDefinition,
  withInputPosition,
  withInputValue,
  withOutputSource,
  withoutOutput,
} from "../model/editing/io";
import {
  alignEditorNodes,
  autoLayoutGraph,
  besideNodeCard,
  layoutEditorNodes,
  sidecarWithMovedCards,
  withViewport,
  type MovedCard,
} from "../model/editing/layout";
import { firstFreePlace } from "../model/editing/placement";
import { removeNodesFrom, renameNode, withNode, withNodeArgument } from "../model/editing/nodes";
import { withChanges } from "../model/editing/records";
import { inlineMaterialNode, promoteNodeArgument } from "../model/editing/promotion";
import { withGraphName, withParallelNodes } from "../model/editing/settings";
import {
  addCatalogNode,
  editorGroupNodeId,
  editorNoteNodeId,
  graphInputNodeId,
  uniqueId,
  type CanvasPosition,
} from "../model/graph";
import type { JsonValue } from "../model/json";
import { capturePreset, insertPreset, loadPresetLibrary, storePresetLibrary, type PresetLibrary, type SavedPreset } from "../model/presets";
import type { NodeRunPreview, NodeRunPreviewItem } from "../model/runs/node-preview";
import { newDocument } from "./document";
import type { WorkspaceKit } from "./kit";

export type AlignAxis = "horizontal" | "vertical";

export interface EditingOperations {
  addNode(entry: CatalogEntry, position?: CanvasPosition): void;
  removeNodes(ids: readonly string[]): void;
  removeNode(id: string): void;
  updateNode(node: WorkflowNode): void;
  /** Sets a node's argument, or removes it when the value is absent, by the one argument rule. */
  setArgument(nodeId: string, name: string, value: JsonValue | undefined): void;
  /** A group's or note's size at the end of a resize. */
  resizeEditorItem(id: string, width: number, height: number): void;
  /** The positions one drag of cards ended on, in one commit. */
  moveCards(cards: readonly MovedCard[]): void;
  /** The view's pan and zoom at the end of a move of the view. */
  setViewport(viewport: EditorViewport): void;
  /** Makes one connection; one the graph operation refuses changes nothing and shows nothing. */
  connect(connection: GraphConnection): void;
  promoteArgument(nodeId: string, argumentName: string): void;
  inlineMaterial(valueNodeId: string, consumerNodeId?: string): void;
  renameSelectedNode(nodeId: string, newId: string): void;
  addInput(): void;
  renameInput(name: string, newName: string): void;
  deleteInputs(names: readonly string[]): void;
  deleteInput(name: string): void;
  importDroppedFiles(paths: readonly string[], position: CanvasPosition): Promise<void>;
  saveOutput(nodeId: string, preview: NodeRunPreview, item: NodeRunPreviewItem): void;
  applyBoardOutput(item: EditorBoardItem): Promise<void>;
  useOutput(nodeId: string, preview: NodeRunPreview, item: NodeRunPreviewItem): Promise<void>;
  saveReusablePreset(): void;
  addPreset(preset: SavedPreset, position?: CanvasPosition): void;
  /** A preset dropped on the canvas carries only its id. */
  addPresetById(id: string, position: CanvasPosition): void;
  removePreset(id: string): void;
  exposeOutput(nodeId: string, outputName: string): void;
  renameOutput(name: string, newName: string): void;
  removeOutputs(names: readonly string[]): void;
  removeOutput(name: string): void;
  removeEditorItems(ids: readonly string[]): void;
  /** One Delete press: every kind of selected canvas item removed in one undo step. */
  deleteCanvasItems(items: CanvasItems): void;
  alignSelection(axis: AlignAxis): void;
  layoutSelection(): void;
  autoLayout(): void;
  groupSelection(): void;
  addNote(): void;
  saveSelection(): void;
  newWorkflow(): void;

  // The inspectors' and forms' edits of one member of the document.
  setInputDefinition(name: string, changes: Partial<GraphInputDefinition>): void;
  /** Sets an input's value, or removes it when the value is absent. */
  setInputValue(name: string, value: JsonValue | undefined): void;
  setOutputSource(name: string, reference: string): void;
  /** The graph without the output; unlike `removeOutputs`, its stored position stays in the sidecar. */
  removeGraphOutput(name: string): void;
  updateGroup(name: string, changes: Partial<EditorGroupState>): void;
  updateNote(name: string, changes: Partial<EditorNoteState>): void;
  removeSelectionSet(name: string): void;
  removeBoardItem(id: string): void;
  setGraphName(name: string): void;
  /** At most this many nodes at once; none leaves the runtime's default. */
  setParallelNodes(count: number | undefined): void;
}

const PRESET_DEFAULT_POSITION: CanvasPosition = { x: 120, y: 120 };

/** What one Delete press on the canvas removes, of every kind at once. */
export interface CanvasItems {
  nodeIds: readonly string[];
  inputNames: readonly string[];
  outputNames: readonly string[];
  editorItemIds: readonly string[];
  /** Edges removed before the cards: the selected ones and those attached to removed cards. */
  edges?: readonly EdgeDisconnection[];
}

export function createEditingOperations(kit: WorkspaceKit): EditingOperations {
  const { store, runtime, storage, report, document: doc, selection: select } = kit;
  const present = () => store.getState().history.present;

  // The preset library as stored, with the elements this version cannot read kept beside it.
  let library: PresetLibrary = storage ? loadPresetLibrary(storage) : { presets: [], skipped: [], unreadable: false };
  store.setState({ presets: library.presets });
  if (library.skipped.length > 0) {
    const count = library.skipped.length;
    report.pushToast(
      "info",
      count === 1 ? "1 saved preset was skipped" : `${count} saved presets were skipped`,
      "They could not be read and are kept as they were.",
    );
  }

  const storePresets = (presets: SavedPreset[]) => {
    if (!storage) throw new Error("Browser storage is unavailable.");
    const next = { ...library, presets };
    storePresetLibrary(storage, next);
    library = { ...next, unreadable: false };
    store.setState({ presets });
  };

  // Runs a model operation; its refusal goes to showError with the command's title and nothing
  // is committed.
  const attempt = <T,>(title: string, work: () => T): T | undefined => {
    try {
      return work();
    } catch (error) {
      report.showError(title, error);
      return undefined;
    }
  };

  const commitGraphAndSidecar = (graph: WorkflowGraph, sidecar: EditorSidecar) => doc.commit((current) => ({ ...current, graph, sidecar }));

  const addPreset = (preset: SavedPreset, position: CanvasPosition = PRESET_DEFAULT_POSITION) => {
    const { graph, sidecar } = present();
    const inserted = attempt("Could not add preset", () => insertPreset(graph, sidecar, preset, position));
    if (!inserted) return;
    commitGraphAndSidecar(inserted.graph, inserted.sidecar);
    select.selectNodes(inserted.nodeIds);
    store.setState({ view: "canvas" });
    report.pushToast("success", "Preset added", preset.title);
  };

  const boardItemFor = (nodeId: string, preview: NodeRunPreview, item: NodeRunPreviewItem) => {
    const saved = saveBoardOutput(present().sidecar, nodeId, preview, item);
    if (saved.sidecar !== present().sidecar) doc.setSidecar(saved.sidecar);
    return saved.item;
  };

  // Where the new card `id` of `document`, asked for at `preferred`, covers no other card.
  const freePlace = (id: string, document: OstrelDocument, preferred: CanvasPosition) => {
    const boxes = kit.cardBoxes(store.getState(), document);
    const own = boxes.find((box) => box.id === id);
    return own ? firstFreePlace(preferred, own, boxes.filter((box) => box.id !== id)) : preferred;
  };

  const applyBoardOutput = (item: EditorBoardItem) =>
    report.withBusy("Importing output", async () => {
      try {
        const asset = await runtime.importRunArtifact(item.run_id, item.path);
        const current = present();
        const name = uniqueId(fileStem(asset.name), Object.keys(current.graph.inputs));
        const preferred = besideNodeCard(current.sidecar, item.node_id, 60);
        doc.commit((latest) => {
          const placed = withAssetInput(latest, name, asset.path, preferred);
          return withChanges(placed, { sidecar: withInputPosition(placed.sidecar, name, freePlace(graphInputNodeId(name), placed, preferred)) });
        });
        select.selectInput(name);
        store.setState({ view: "canvas" });
        report.pushToast("success", "Output added as input", "Connect it to a new node to refine or branch.");
      } catch (error) {
        report.showError("Could not use output", error);
      }
    });

  const dropFromSelection = (items: Partial<CanvasItems>) => {
    const state = store.getState();
    const nodes = new Set(items.nodeIds ?? []);
    const patch: Partial<typeof state> = {};
    if (state.selectedNodeIds.some((id) => nodes.has(id))) patch.selectedNodeIds = state.selectedNodeIds.filter((id) => !nodes.has(id));
    if (state.selectedInputName !== null && items.inputNames?.includes(state.selectedInputName)) patch.selectedInputName = null;
    if (state.selectedOutputName !== null && items.outputNames?.includes(state.selectedOutputName)) patch.selectedOutputName = null;
    if (state.selectedEditorItemId !== null && items.editorItemIds?.includes(state.selectedEditorItemId)) patch.selectedEditorItemId = null;
    store.setState(patch);
  };

  const removeNodes = (ids: readonly string[]) => {
    if (ids.length === 0) return;
    doc.commit((current) => removeNodesFrom(current, ids));
    dropFromSelection({ nodeIds: ids });
  };

  const deleteInputs = (names: readonly string[]) => {
    if (names.length === 0) return;
    doc.commit((current) => removeGraphInputs(current, names));
    select.clearSelection();
  };

  const removeOutputs = (names: readonly string[]) => {
    if (names.length === 0) return;
    doc.commit((current) => removeOutputsFrom(current, names));
    dropFromSelection({ outputNames: names });
  };

  const removeEditorItems = (ids: readonly string[]) => {
    doc.commit((current) => removeEditorItemsFrom(current, ids));
    dropFromSelection({ editorItemIds: ids });
  };

  const selectedNodes = () => store.getState().selectedNodeIds;

  const editGraph = (edit: (graph: WorkflowGraph) => WorkflowGraph) => doc.commit((current) => withChanges(current, { graph: edit(current.graph) }));
  const editSidecar = (edit: (sidecar: EditorSidecar) => EditorSidecar) =>
    doc.commit((current) => withChanges(current, { sidecar: edit(current.sidecar) }));

  return {
    addNode(entry, position) {
      const { graph, sidecar } = present();
      const added = addCatalogNode(graph, sidecar, entry);
      const placed = position
        ? { ...added.sidecar, nodes: { ...added.sidecar.nodes, [added.nodeId]: { x: Math.round(position.x), y: Math.round(position.y) } } }
        : added.sidecar;
      commitGraphAndSidecar(added.graph, placed);
      select.selectNode(added.nodeId);
      store.setState({ view: "canvas" });
    },

    removeNodes,
    removeNode: (id) => removeNodes([id]),

    updateNode: (node) => editGraph((graph) => withNode(graph, node)),
    setArgument: (nodeId, name, value) => editGraph((graph) => withNodeArgument(graph, nodeId, name, value)),
    resizeEditorItem: (id, width, height) => editSidecar((sidecar) => withEditorItemSize(sidecar, id, width, height)),
    moveCards: (cards) => editSidecar((sidecar) => sidecarWithMovedCards(sidecar, cards)),
    setViewport: (viewport) => editSidecar((sidecar) => withViewport(sidecar, viewport)),

    connect(connection) {
      doc.commit((current) => {
        try {
          return withChanges(current, { graph: withConnection(current.graph, connection) });
        } catch {
          return current;
        }
      });
    },

    promoteArgument(nodeId, argumentName) {
      const { graph, sidecar } = present();
      const promoted = attempt("Could not create a value node", () =>
        promoteNodeArgument(graph, sidecar, store.getState().catalog, nodeId, argumentName),
      );
      if (!promoted) return;
      commitGraphAndSidecar(promoted.graph, promoted.sidecar);
      select.selectNode(promoted.materialNodeId);
    },

    inlineMaterial(valueNodeId, consumerNodeId) {
      const { graph, sidecar } = present();
      const inlined = attempt("Could not replace the reference", () => inlineMaterialNode(graph, sidecar, valueNodeId, consumerNodeId));
      if (!inlined) return;
      commitGraphAndSidecar(inlined.graph, inlined.sidecar);
      select.selectNode(inlined.deleted ? (consumerNodeId ?? null) : valueNodeId);
    },

    renameSelectedNode(nodeId, newId) {
      const { graph, sidecar } = present();
      const renamed = attempt("Could not rename the item", () => renameNode(graph, sidecar, nodeId, newId));
      if (!renamed) return;
      commitGraphAndSidecar(renamed.graph, renamed.sidecar);
      select.selectNode(newId);
    },

    addInput() {
      const current = present();
      const added = addGraphInput(current.graph, current.inputs);
      const index = Object.keys(added.graph.inputs).length - 1;
      const roomy = index === 0 ? makeRoomForInputs(current.sidecar) : current.sidecar;
      const sidecar = withInputPosition(roomy, added.name, { x: 32, y: 64 + index * 150 });
      doc.commit({ ...current, graph: added.graph, inputs: added.inputs, sidecar });
      select.selectInput(added.name);
      store.setState({ view: "canvas" });
    },

    renameInput(name, newName) {
      const current = present();
      const renamed = attempt("Could not rename the item", () => renameGraphInput(current.graph, current.inputs, name, newName));
      if (!renamed) return;
      const sidecar = renamedInputPosition(current.sidecar, name, newName);
      doc.commit({ ...current, graph: renamed.graph, inputs: renamed.inputs, sidecar });
      select.selectInput(newName);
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
        select.selectInput(names[0]);
        report.pushToast(
          "success",
          assets.length === 1 ? "Media added to the graph" : `${assets.length} files added to the graph`,
          "Each file is a graph input and can be wired into compatible nodes.",
        );
      } catch (error) {
        report.showError("File import failed", error);
      }
    },

    saveOutput(nodeId, preview, item) {
      const saved = attempt("Could not save output", () => boardItemFor(nodeId, preview, item));
      if (saved) report.pushToast("success", "Saved to comparison board", saved.name);
    },

    applyBoardOutput,

    async useOutput(nodeId, preview, item) {
      const saved = attempt("Could not use output", () => boardItemFor(nodeId, preview, item));
      if (saved) await applyBoardOutput(saved);
    },

    saveReusablePreset() {
      const state = store.getState();
      const { graph, sidecar } = state.history.present;
      const saved = attempt("Could not save preset", () => {
        const preset = capturePreset(graph, sidecar, state.selectedNodeIds, state.presetName);
        storePresets([preset, ...state.presets]);
        return preset;
      });
      if (!saved) return;
      store.setState({ dialog: null });
      report.pushToast("success", "Preset saved", saved.title);
    },

    addPreset,

    addPresetById(id, position) {
      const preset = store.getState().presets.find((candidate) => candidate.id === id);
      if (preset) addPreset(preset, position);
    },

    removePreset(id) {
      attempt("Could not remove preset", () => storePresets(store.getState().presets.filter((preset) => preset.id !== id)));
    },

    exposeOutput(nodeId, outputName) {
      const { graph, sidecar } = present();
      const added = addGraphOutput(graph, sidecar, nodeId, outputName);
      commitGraphAndSidecar(added.graph, added.sidecar);
      select.selectOutput(added.name);
    },

    renameOutput(name, newName) {
      const { graph, sidecar } = present();
      const renamed = attempt("Could not rename the item", () => renameGraphOutput(graph, sidecar, name, newName));
      if (!renamed) return;
      commitGraphAndSidecar(renamed.graph, renamed.sidecar);
      select.selectOutput(newName);
    },

    removeOutputs,
    removeOutput: (name) => removeOutputs([name]),

    removeEditorItems,

    deleteCanvasItems(items) {
      const { nodeIds, inputNames, outputNames, editorItemIds, edges = [] } = items;
      if (nodeIds.length + inputNames.length + outputNames.length + editorItemIds.length + edges.length === 0) return;
      doc.commit((current) => {
        const disconnected = edges.length === 0 ? current : { ...current, graph: disconnectEdges(current.graph, edges) };
        return removeEditorItemsFrom(
          removeOutputsFrom(removeGraphInputs(removeNodesFrom(disconnected, nodeIds), inputNames), outputNames),
          editorItemIds,
        );
      });
      if (inputNames.length > 0) select.clearSelection();
      else dropFromSelection(items);
    },

    alignSelection: (axis) => doc.setSidecar(alignEditorNodes(present().sidecar, selectedNodes(), axis)),
    layoutSelection: () => doc.setSidecar(layoutEditorNodes(present().sidecar, selectedNodes())),
    autoLayout: () => doc.setSidecar(autoLayoutGraph(present().graph, present().sidecar)),

    groupSelection() {
      const grouped = attempt("Could not group the nodes", () => addEditorGroup(present().sidecar, selectedNodes()));
      if (!grouped) return;
      doc.setSidecar(grouped.sidecar);
      select.selectEditorItem(editorGroupNodeId(grouped.name));
    },

    addNote() {
      const added = addEditorNote(present().sidecar);
      doc.setSidecar(added.sidecar);
      select.selectEditorItem(editorNoteNodeId(added.name));
    },

    saveSelection() {
      const saved = attempt("Could not save the selection", () => saveEditorSelection(present().sidecar, selectedNodes()));
      if (!saved) return;
      doc.setSidecar(saved.sidecar);
      store.setState({ diagnosticTitle: "Selection saved", diagnostics: [{ severity: "success", title: "Selection saved", message: saved.name }] });
    },

    newWorkflow() {
      doc.replace(newDocument(), true);
      select.clearSelection();
      store.setState({ projectPath: null, view: "canvas" });
    },

    setInputDefinition: (name, changes) => editGraph((graph) => withInputDefinition(graph, name, changes)),
    setInputValue: (name, value) => doc.commit((current) => withChanges(current, { inputs: withInputValue(current.inputs, name, value) })),
    setOutputSource: (name, reference) => editGraph((graph) => withOutputSource(graph, name, reference)),
    removeGraphOutput: (name) => editGraph((graph) => withoutOutput(graph, name)),
    updateGroup: (name, changes) => editSidecar((sidecar) => withGroup(sidecar, name, changes)),
    updateNote: (name, changes) => editSidecar((sidecar) => withNote(sidecar, name, changes)),
    removeSelectionSet: (name) => editSidecar((sidecar) => withoutSelectionSet(sidecar, name)),
    removeBoardItem: (id) => editSidecar((sidecar) => removeBoardOutput(sidecar, id)),
    setGraphName: (name) => editGraph((graph) => withGraphName(graph, name)),
    setParallelNodes: (count) => editGraph((graph) => withParallelNodes(graph, count)),
  };
}

// Reusable presets: the library kept in browser storage (with the elements this version cannot
// read kept beside it), saving the selection as a preset, inserting one, removing one.

import { capturePreset, insertPreset, loadPresetLibrary, storePresetLibrary, type PresetLibrary, type SavedPreset } from "../../model/presets";
import type { CanvasPosition } from "../../model/graph";
import type { WorkspaceKit } from "../kit";
import { editsOf } from "./commit";

export interface PresetEditing {
  saveReusablePreset(): void;
  addPreset(preset: SavedPreset, position?: CanvasPosition): void;
  /** A preset dropped on the canvas carries only its id. */
  addPresetById(id: string, position: CanvasPosition): void;
  removePreset(id: string): void;
}

const PRESET_DEFAULT_POSITION: CanvasPosition = { x: 120, y: 120 };

export function createPresetEditing(kit: WorkspaceKit): PresetEditing {
  const { store, storage, report, selection } = kit;
  const { attempt, attemptEdit } = editsOf(kit);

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

  const addPreset = (preset: SavedPreset, position: CanvasPosition = PRESET_DEFAULT_POSITION) => {
    attemptEdit(
      "Could not add preset",
      ({ graph, sidecar }) => insertPreset(graph, sidecar, preset, position),
      (inserted) => {
        selection.selectNodes(inserted.nodeIds);
        store.setState({ view: "canvas" });
        report.pushToast("success", "Preset added", preset.title);
      },
    );
  };

  return {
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
  };
}

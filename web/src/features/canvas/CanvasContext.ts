import { createContext, useContext } from "react";
import type { JsonValue } from "../../model/json";

/** What cards report back; one stable object for the canvas's lifetime. */
export interface CardCallbacks {
  /** Sets a node's argument, or removes it when the value is absent, in one commit. */
  setArgument(nodeId: string, name: string, value: JsonValue | undefined): void;
  selectInput(name: string): void;
  selectOutput(name: string): void;
  selectEditorItem(id: string): void;
  /** A group's or note's new size at the end of a resize. */
  resizeEditorItem(id: string, width: number, height: number): void;
  /** Asks the widget to find a card's handles again; calls within one task are made as one. */
  updateHandles(nodeId: string): void;
  /** Opens or closes a card's "Edit prompt & model" disclosure. */
  toggleEdit(nodeId: string): void;
  /** Opens the install sheet of a model the selected target lacks. */
  onInstallModel(model: string): void;
  /** Runs the document once per model, the node's model set to each. */
  onRaceModels(nodeId: string, models: readonly string[]): void;
  /** The bytes of a workspace file for a preview; absent where nothing can be loaded. */
  inputAssetBlob?(path: string, contentType: string): Promise<Blob>;
}

const none = () => {};

export const CardCallbacksContext = createContext<CardCallbacks>({
  setArgument: none,
  selectInput: none,
  selectOutput: none,
  selectEditorItem: none,
  resizeEditorItem: none,
  updateHandles: none,
  toggleEdit: none,
  onInstallModel: none,
  onRaceModels: none,
});

export const useCardCallbacks = () => useContext(CardCallbacksContext);

/**
 * Set while the canvas is zoomed out so far that a card's text cannot be read: "layer" while the
 * low-detail layer paints the cards, whose wrappers then keep only what takes the pointer (the
 * card's box and its handles' places); "cards" while each card draws its own low-detail face.
 */
export const LowDetailContext = createContext<false | "cards" | "layer">(false);

/** Below this zoom the cards draw only their frame, colour and title. */
export const LOW_DETAIL_ZOOM = 0.5;

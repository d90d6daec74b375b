// Drops onto the canvas: the library's drag types, what a page drop asks for, and where a file
// dropped from the desktop lands.

import type { FileDropEvent } from "../../host/bridge";
import type { CatalogEntry } from "../../model/catalog";
import { catalogKey } from "../../model/graph";

export const NODE_DRAG_TYPE = "application/x-vorn-ostrel-node";
export const PRESET_DRAG_TYPE = "application/x-vorn-ostrel-preset";

/** Whether the canvas takes what is dragged over it (with the copy effect). */
export function acceptsDrag(types: readonly string[]): boolean {
  return types.includes(NODE_DRAG_TYPE) || types.includes(PRESET_DRAG_TYPE) || types.includes("Files");
}

export type PageDrop =
  | { kind: "preset"; id: string }
  | { kind: "node"; entry: CatalogEntry }
  | { kind: "unsupported-files" }
  | { kind: "none" };

/** The first case that matches: a preset, a catalog entry by its key, files, nothing. */
export function pageDrop(types: readonly string[], getData: (type: string) => string, catalog: readonly CatalogEntry[]): PageDrop {
  const preset = types.includes(PRESET_DRAG_TYPE) ? getData(PRESET_DRAG_TYPE) : "";
  if (preset !== "") return { kind: "preset", id: preset };
  const key = types.includes(NODE_DRAG_TYPE) ? getData(NODE_DRAG_TYPE) : "";
  if (key !== "") {
    const entry = catalog.find((candidate) => catalogKey(candidate) === key);
    return entry ? { kind: "node", entry } : { kind: "none" };
  }
  if (types.includes("Files")) return { kind: "unsupported-files" };
  return { kind: "none" };
}

export interface ClientRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * A desktop drop event's point in page pixels (its position divided by the scale factor), and
 * whether it lies over the canvas area, edges included.
 */
export function fileDropPoint(event: Pick<FileDropEvent, "position">, scale: number, area: ClientRect): { x: number; y: number; inside: boolean } {
  const factor = scale > 0 && Number.isFinite(scale) ? scale : 1;
  const x = event.position.x / factor;
  const y = event.position.y / factor;
  return { x, y, inside: x >= area.left && x <= area.right && y >= area.top && y <= area.bottom };
}

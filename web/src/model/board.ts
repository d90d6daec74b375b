// The comparison board: finished run outputs pinned into the document's sidecar.

import type { EditorBoardItem, EditorSidecar } from "./documents";
import { finalMediaItem, type NodeRunPreview, type NodeRunPreviewItem } from "./runs/node-preview";

export const MAX_BOARD_ITEMS = 100;

export function saveBoardOutput(
  sidecar: EditorSidecar,
  nodeId: string,
  preview: NodeRunPreview,
  previewItem: NodeRunPreviewItem,
  time?: string,
): { sidecar: EditorSidecar; item: EditorBoardItem } {
  if (!finalMediaItem(previewItem) || preview.intermediate || preview.state !== "finished") {
    throw new Error("Only completed media outputs can be saved to the board.");
  }
  const artifact = previewItem.artifact;
  const board = sidecar.board ?? [];
  const saved = board.find((item) => item.run_id === preview.runId && item.path === artifact.path);
  if (saved) return { sidecar, item: saved };
  if (board.length >= MAX_BOARD_ITEMS) throw new Error("The board can hold at most 100 outputs.");

  const { model, seed } = preview.context ?? {};
  const item: EditorBoardItem = {
    id: crypto.randomUUID(),
    node_id: nodeId,
    run_id: preview.runId,
    path: artifact.path,
    name: previewItem.outputName ?? artifact.name,
    created_at: time ?? new Date().toISOString(),
    ...(artifact.content_type !== undefined ? { content_type: artifact.content_type } : {}),
    ...(artifact.sha256 !== undefined ? { sha256: artifact.sha256 } : {}),
    ...(model !== undefined ? { model } : {}),
    ...(seed !== undefined ? { seed } : {}),
  };
  return { sidecar: { ...sidecar, board: [...board, item] }, item };
}

export function removeBoardOutput(sidecar: EditorSidecar, itemId: string): EditorSidecar {
  return { ...sidecar, board: (sidecar.board ?? []).filter((item) => item.id !== itemId) };
}

/**
 * The cards chosen for comparison after a press on one: a chosen card is unchosen, another joins
 * the most recently chosen card still on the board, so at most two stay chosen.
 */
export function chooseBoardCard(chosen: readonly string[], id: string, board: readonly EditorBoardItem[]): string[] {
  const present = new Set(board.map((item) => item.id));
  const kept = chosen.filter((entry) => present.has(entry));
  if (kept.includes(id)) return kept.filter((entry) => entry !== id);
  return [...kept.slice(-1), id];
}

/** The two items compared side by side, when exactly two chosen cards are on the board. */
export function comparedBoardItems(chosen: readonly string[], board: readonly EditorBoardItem[]): [EditorBoardItem, EditorBoardItem] | null {
  const items = chosen.map((id) => board.find((item) => item.id === id)).filter((item) => item !== undefined);
  return items.length === 2 ? [items[0]!, items[1]!] : null;
}

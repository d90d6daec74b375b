// What the canvas gives its cards to report with: the workspace's named commands, the widget's
// search for moved handles, and which cards have their "Edit prompt & model" disclosure open.

import { useUpdateNodeInternals } from "@xyflow/react";
import { useMemo, useState } from "react";
import { useRuntime } from "../../backend/RuntimeContext";
import { useOperations } from "../../state/WorkspaceContext";
import type { CardCallbacks } from "./CanvasContext";

// Each card's disclosure is its own, and all are closed when the canvas is shown.
const ALL_CLOSED: ReadonlySet<string> = new Set();

/** The cards' callbacks, one object for the canvas's life, and the cards whose disclosure is open. */
export function useCardCallbackSet(): { callbacks: CardCallbacks; openEdits: ReadonlySet<string> } {
  const ops = useOperations();
  const runtime = useRuntime();
  const updateNodeInternals = useUpdateNodeInternals();
  const [openEdits, setOpenEdits] = useState(ALL_CLOSED);

  const callbacks = useMemo<CardCallbacks>(() => {
    // Each call makes the widget update its whole store; many cards at once are one call.
    let pending: Set<string> | null = null;
    return {
      setArgument: (nodeId, name, value) => ops.editing.setArgument(nodeId, name, value),
      selectInput: (name) => ops.selection.selectInput(name),
      selectOutput: (name) => ops.selection.selectOutput(name),
      selectEditorItem: (id) => ops.selection.selectEditorItem(id),
      resizeEditorItem: (id, width, height) => ops.editing.resizeEditorItem(id, width, height),
      updateHandles(nodeId) {
        if (pending) {
          pending.add(nodeId);
          return;
        }
        pending = new Set([nodeId]);
        queueMicrotask(() => {
          const ids = [...pending!];
          pending = null;
          updateNodeInternals(ids);
        });
      },
      toggleEdit(nodeId) {
        setOpenEdits((current) => {
          const next = new Set(current);
          if (!next.delete(nodeId)) next.add(nodeId);
          return next;
        });
      },
      onInstallModel: (model) => ops.modelInstalls.beginInstall(model),
      onRaceModels: (nodeId, list) => void ops.variations.runModelRace(nodeId, list),
      inputAssetBlob: (path, contentType) => runtime.inputAssetBlob(path, contentType),
    };
  }, [ops, runtime, updateNodeInternals]);

  return { callbacks, openEdits };
}

// The canvas's handlers of drops (what each drop means is drops.ts'): library entries and saved
// presets dragged within the page, and files from the desktop, which come as the shell's events.

import { useReactFlow } from "@xyflow/react";
import { useEffect, useState, type DragEvent, type RefObject } from "react";
import { useOptionalHost } from "../../host/HostContext";
import { useOperations, useWorkspaceStore } from "../../state/WorkspaceContext";
import { acceptsDrag, fileDropPoint, pageDrop } from "./drops";

// Drop points are the pointer's own, rounded by the frame; only dragged cards snap.
export const UNSNAPPED = { snapToGrid: false };

/** The canvas element's handlers of library drops. */
export function useLibraryDrops() {
  const ops = useOperations();
  const store = useWorkspaceStore();
  const flow = useReactFlow();
  return {
    onDragOver(event: DragEvent) {
      if (!acceptsDrag([...event.dataTransfer.types])) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = "copy";
    },
    onDrop(event: DragEvent) {
      const types = [...event.dataTransfer.types];
      if (!acceptsDrag(types)) return;
      event.preventDefault();
      const drop = pageDrop(types, (type) => event.dataTransfer.getData(type), store.getState().catalog);
      const point = flow.screenToFlowPosition({ x: event.clientX, y: event.clientY }, UNSNAPPED);
      if (drop.kind === "preset") ops.editing.addPresetById(drop.id, point);
      else if (drop.kind === "node") ops.editing.addNode(drop.entry, point);
      // Files without either type: the desktop delivers them through its own drop events.
    },
  };
}

/** Listens to the desktop's file drops while the canvas is shown; answers whether the drop overlay shows. */
export function useDesktopFileDrops(stage: RefObject<HTMLElement | null>): boolean {
  const ops = useOperations();
  const host = useOptionalHost();
  const flow = useReactFlow();
  const [overlay, setOverlay] = useState(false);

  useEffect(() => {
    if (!host) return;
    let alive = true;
    // Each event is handled once the scale factor for it has been answered, in order.
    let queue = Promise.resolve();
    const stop = host.onFileDrop((event) => {
      queue = queue.then(async () => {
        if (!alive) return;
        if (event.kind === "leave") {
          setOverlay(false);
          return;
        }
        const scale = await host.scaleFactor().catch(() => 1);
        const area = stage.current?.getBoundingClientRect();
        if (!alive || !area) return;
        const point = fileDropPoint(event, scale, area);
        if (event.kind !== "drop") {
          setOverlay(point.inside);
          return;
        }
        setOverlay(false);
        if (point.inside && event.paths.length > 0) {
          void ops.editing.importDroppedFiles(event.paths, flow.screenToFlowPosition({ x: point.x, y: point.y }, UNSNAPPED));
        }
      });
    });
    return () => {
      alive = false;
      stop();
    };
  }, [host, ops, flow, stage]);

  return overlay;
}

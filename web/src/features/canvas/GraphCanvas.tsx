// The graph canvas: the document drawn as cards and edges on the canvas widget. What it draws is
// the scene's (scene.ts); this component wires the scene, the workspace's named commands and the
// widget's events together. It keeps no document state: every change is one of the commands.

import "@xyflow/react/dist/style.css";
import "./canvas.css";
import "./cards/cards.css";
import {
  Controls,
  ReactFlow,
  ReactFlowProvider,
  applyNodeChanges,
  useReactFlow,
  useStore,
  type Connection,
  type FinalConnectionState,
  type NodeChange,
  type NodeDimensionChange,
  type NodePositionChange,
} from "@xyflow/react";
import { useMemo, useReducer, useRef, useState, type MouseEvent } from "react";
import { shallowEqual } from "../../state/store";
import { useOperations, useWorkspace, useWorkspaceStore } from "../../state/WorkspaceContext";
import { modelsOnTarget } from "../../state/workspace-state";
import { CardCallbacksContext, LOW_DETAIL_ZOOM, LowDetailContext } from "./CanvasContext";
import { useCardCallbackSet } from "./card-callbacks";
import { CARD_PROPERTIES, type CardModels } from "./card-layout";
import type { CanvasCard } from "./card-nodes";
import { NODE_TYPES } from "./cards/node-types";
import { CanvasDots } from "./CanvasDots";
import { UNSNAPPED, useDesktopFileDrops, useLibraryDrops } from "./canvas-drops";
import { selectionOf, useCanvasSelection } from "./canvas-selection";
import { useCanvasView } from "./canvas-view";
import { connectionAllowed, connectionFor, type EntryOf } from "./connections";
import { EdgeFlow } from "./EdgeFlow";
import { edgeDeletion, edgeRemoval } from "./deletion";
import type { CanvasEdge } from "./edges";
import { LowDetailLayer, layerEdgeUnder } from "./LowDetailLayer";
import { useLayerAdmission, usePointerAdmission } from "./admission";
import { layerCardAt } from "./low-detail-layer";
import { CanvasMinimap } from "./Minimap";
import { carriedChanges, carriedPlaces, frameCarry, snapToGrid, type FrameCarry } from "./moves";
import { CanvasScene, type SceneFrame } from "./scene";
import { useStableHandlers } from "./stable-handlers";
import { FitViewButton, useCardReveal } from "./ViewMoves";
import { WIDGET_OPTIONS } from "./widget-options";

export function GraphCanvas() {
  return (
    <ReactFlowProvider>
      <CanvasSurface />
    </ReactFlowProvider>
  );
}

function CanvasSurface() {
  const ops = useOperations();
  const store = useWorkspaceStore();
  const flow = useReactFlow<CanvasCard, CanvasEdge>();
  const stage = useRef<HTMLElement>(null);

  const graph = useWorkspace((state) => state.history.present.graph);
  const inputs = useWorkspace((state) => state.history.present.inputs);
  const sidecar = useWorkspace((state) => state.history.present.sidecar);
  const catalog = useWorkspace((state) => state.catalog);
  const mode = useWorkspace((state) => state.mode);
  const installed = useWorkspace(modelsOnTarget);
  const execution = useWorkspace((state) => state.canvasExecution);
  const previews = useWorkspace((state) => state.canvasPreviews);
  const pins = useWorkspace((state) => state.canvasPins);
  const selection = useWorkspace(selectionOf, shallowEqual);
  const lowDetail = useStore((state) => state.transform[2] < LOW_DETAIL_ZOOM);
  const models = useMemo<CardModels>(() => ({ installed, canInstall: ops.modelInstalls.canInstallModels(), canRace: true }), [installed, ops]);

  const [scene] = useState(() => new CanvasScene());
  // The scene's frame of the last render, read by the widget's callbacks at event time.
  const latest = useRef<SceneFrame | null>(null);
  const cardsNow = () => latest.current?.cards ?? [];
  // The widget's own changes live in the scene; this draws them.
  const [, redraw] = useReducer((count: number) => count + 1, 0);

  // The member cards the group frames being dragged carry along.
  const carry = useRef<FrameCarry | null>(null);
  const { callbacks, openEdits } = useCardCallbackSet();
  const view = useCanvasView(stage, cardsNow);
  const layered = lowDetail && view.area !== null;
  const picks = useCanvasSelection({
    edges: () => latest.current?.edges ?? [],
    // A click on an edge the layer draws reaches the pane: found within the edge's reach in the widget.
    layerEdgeAt(event: MouseEvent) {
      const frame = latest.current;
      if (!layered || !frame) return undefined;
      const point = flow.screenToFlowPosition({ x: event.clientX, y: event.clientY }, UNSNAPPED);
      const id = layerEdgeUnder(frame.layerEdges, frame.layerCards, point, flow.getZoom());
      return frame.layerEdges.find((edge) => edge.id === id);
    },
  });
  const libraryDrops = useLibraryDrops();
  const overlay = useDesktopFileDrops(stage);

  const frame = scene.frame({
    graph,
    inputs,
    sidecar,
    catalog,
    mode,
    models,
    execution,
    previews,
    pins,
    openEdits,
    ...selection,
    selectedEdgeIds: picks.selectedEdgeIds,
    area: view.area,
    layered,
  });
  latest.current = frame;
  const admission = useLayerAdmission(frame, layered, view.opening !== null);
  usePointerAdmission(stage, admission, (event) => layerCardAt(latest.current?.layerCards ?? [], flow.screenToFlowPosition({ x: event.clientX, y: event.clientY }, UNSNAPPED)));

  const entryOf: EntryOf = (id) => latest.current?.entries.get(id);
  const presentGraph = () => store.getState().history.present.graph;
  const viewMoves = { cards: cardsNow, stage, onMove: view.markControlMove };
  useCardReveal(view.opening !== null, ops.selection.onReveal, viewMoves);

  const widgetHandlers = useStableHandlers({
    onNodesChange(changes: NodeChange<CanvasCard>[]) {
      // Selection is the workspace's; a card's measured size is known beforehand (its layout).
      const kept = changes.filter(
        (change): change is NodePositionChange | NodeDimensionChange => change.type === "position" || (change.type === "dimensions" && change.resizing !== undefined),
      );
      if (carry.current) kept.push(...carriedChanges(carry.current, kept));
      if (kept.length > 0 && scene.changeSomeCards(kept.map((change) => change.id), (cards) => applyNodeChanges(kept, cards))) redraw();
    },
    onNodeClick: picks.onNodeClick,
    onEdgeClick: picks.onEdgeClick,
    onPaneClick: picks.onPaneClick,
    isValidConnection: (connection: CanvasEdge | Connection) => connectionAllowed(presentGraph(), entryOf, connection),
    onConnect(ends: Connection) {
      const connection = connectionFor(presentGraph(), entryOf, ends);
      if (connection) ops.editing.connect(connection);
    },
    // An edge's input end dragged onto an input the rules accept moves the edge there; let go
    // where no input is, the edge comes off; an input the rules refuse leaves it where it was.
    onReconnect(edge: CanvasEdge, ends: Connection) {
      const connection = connectionFor(presentGraph(), entryOf, ends);
      if (connection) ops.editing.reconnect(edgeRemoval(edge), connection);
    },
    onReconnectEnd(_event: unknown, edge: CanvasEdge, _end: unknown, state: FinalConnectionState) {
      if (!state.toHandle) ops.editing.deleteCanvasItems(edgeDeletion(edge));
    },
    // A group frame carries its member cards: with it while dragged, and into the one commit of its place.
    onNodeDragStart(_event: unknown, _node: CanvasCard, dragged: CanvasCard[]) {
      carry.current = frameCarry(dragged, cardsNow());
    },
    onNodeDragStop(_event: unknown, _node: CanvasCard, moved: CanvasCard[]) {
      const placed = moved.map((card) => ({ id: card.id, position: snapToGrid(card.position) }));
      const carried = carry.current ? carriedPlaces(carry.current, new Map(placed.map((card) => [card.id, card.position]))) : [];
      carry.current = null;
      ops.editing.moveCards([...placed, ...carried]);
    },
    onMoveStart: view.onMoveStart,
    onMoveEnd: view.onMoveEnd,
    onDoubleClick(event: MouseEvent) {
      if (!(event.target instanceof Element) || !event.target.classList.contains("react-flow__pane")) return;
      ops.frame.openPalette("nodes", flow.screenToFlowPosition({ x: event.clientX, y: event.clientY }, UNSNAPPED));
    },
  });

  return (
    <section
      ref={stage}
      className={`graph-canvas${mode === "easy" ? " easy" : ""}${layered ? " layered" : ""}`}
      role="region"
      aria-label="Canvas"
      style={CARD_PROPERTIES}
      onKeyDown={picks.onKeyDown}
      onDragOver={libraryDrops.onDragOver}
      onDrop={libraryDrops.onDrop}
    >
      {view.opening && (
        <CardCallbacksContext.Provider value={callbacks}>
          <LowDetailContext.Provider value={lowDetail && (layered ? "layer" : "cards")}>
            <ReactFlow<CanvasCard, CanvasEdge>
              nodes={admission.cards}
              edges={frame.widgetEdges}
              nodeTypes={NODE_TYPES}
              {...widgetHandlers}
              defaultViewport={view.opening}
              // The view is the canvas's to hand to the widget's store (mouse-pan.ts); this
              // viewport is only where it opens.
              viewport={view.opening}
              onViewportChange={view.onViewportChange}
              {...WIDGET_OPTIONS}
            >
              {!lowDetail && <CanvasDots around={view.viewCentre} />}
              <EdgeFlow />
              {layered && <LowDetailLayer cards={frame.layerCards} edges={frame.layerEdges} area={view.area!} zoom={view.restZoom} />}
              <Controls
                position="bottom-left"
                orientation="horizontal"
                showInteractive={false}
                showFitView={false}
                onZoomIn={view.markControlMove}
                onZoomOut={view.markControlMove}
              >
                <FitViewButton {...viewMoves} />
              </Controls>
              {mode === "pro" && <CanvasMinimap cards={frame.cards} onMoved={view.onMinimapMoved} panSteps={view.panSteps} />}
            </ReactFlow>
          </LowDetailContext.Provider>
        </CardCallbacksContext.Provider>
      )}
      {overlay && (
        <div className="drop-overlay">
          <strong>Drop media into the graph</strong>
          <span>Each file becomes a visual, wireable input card.</span>
        </div>
      )}
    </section>
  );
}

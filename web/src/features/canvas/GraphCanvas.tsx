// The graph canvas: the document drawn as cards and edges on the canvas widget. Everything it
// changes goes back to the workspace as one commit; it keeps only the widget's own card list
// (positions while dragged), the edges clicked, and whether the drop overlay shows.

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
  useUpdateNodeInternals,
  type Connection,
  type Edge,
  type IsValidConnection,
  type NodeChange,
  type OnMoveEnd,
  type OnNodeDrag,
} from "@xyflow/react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent, type MouseEvent } from "react";
import { useRuntime } from "../../backend/RuntimeContext";
import { useOptionalHost } from "../../host/HostContext";
import type { CatalogEntry } from "../../model/catalog";
import type { EditorViewport } from "../../model/documents";
import { editorGroupName, editorNoteName, graphInputName, graphOutputName, type CanvasPosition } from "../../model/graph";
import { setMember } from "../../model/json";
import { shallowEqual } from "../../state/store";
import { useOperations, useWorkspace, useWorkspaceStore } from "../../state/WorkspaceContext";
import { modelsOnTarget, type WorkspaceState } from "../../state/workspace-state";
import { canvasDeletionAllowed, editableShortcutTarget } from "../palette/shortcuts";
import { CardCallbacksContext, LOW_DETAIL_ZOOM, LowDetailContext, type CardCallbacks } from "./CanvasContext";
import type { CardModels } from "./card-layout";
import { cardEntries, deriveCards, keepIfSame, mergeCards, placedCards, type CanvasCard, type CardCache, type CardSelection } from "./card-nodes";
import { NODE_TYPES } from "./cards/node-types";
import { CanvasDots } from "./CanvasDots";
import { CanvasMinimap } from "./Minimap";
import { connect, connectionAllowed, type EntryOf } from "./connections";
import { canvasDeletion } from "./deletion";
import { acceptsDrag, fileDropPoint, pageDrop } from "./drops";
import { EdgeFlow } from "./EdgeFlow";
import { createEdgeCache, deriveEdges, type CanvasEdge } from "./edges";
import { drawnArea, drawnIds, pickDrawn, type Area } from "./drawn-set";
import { LowDetailLayer, layerEdgeUnder, useLayerSplit } from "./LowDetailLayer";
import { SNAP_GRID, sidecarWithMovedCards, snapToGrid } from "./moves";
import { useStableHandlers } from "./stable-handlers";
import { FitViewButton, useCardReveal } from "./ViewMoves";
import { MAX_ZOOM, MIN_ZOOM, cardBounds, clampZoom, fittedViewport, openingViewport } from "./viewport";

const MULTI_SELECTION_KEYS = ["Meta", "Control", "Shift"];
const DELETE_KEYS: ReadonlySet<string> = new Set(["Backspace", "Delete"]);
const NO_EDGES: ReadonlySet<string> = new Set();
const PRO_OPTIONS = { hideAttribution: true };
// Drop points are the pointer's own, rounded by the frame; only dragged cards snap.
const UNSNAPPED = { snapToGrid: false };

const selectionOf = (state: WorkspaceState): CardSelection => ({
  selectedNodeIds: state.selectedNodeIds,
  selectedInputName: state.selectedInputName,
  selectedOutputName: state.selectedOutputName,
  selectedEditorItemId: state.selectedEditorItemId,
});

const multiKey = (event: { metaKey: boolean; ctrlKey: boolean; shiftKey: boolean }) => event.metaKey || event.ctrlKey || event.shiftKey;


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
  const runtime = useRuntime();
  const host = useOptionalHost();
  const flow = useReactFlow<CanvasCard, CanvasEdge>();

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
  const deletionAllowed = useWorkspace(canvasDeletionAllowed);
  const lowDetail = useStore((state) => state.transform[2] < LOW_DETAIL_ZOOM);

  const [selectedEdgeIds, setSelectedEdgeIds] = useState<ReadonlySet<string>>(NO_EDGES);
  const [overlay, setOverlay] = useState(false);
  // Which cards have their "Edit prompt & model" open: each card's own, all closed at first.
  const [openEdits, setOpenEdits] = useState<ReadonlySet<string>>(NO_EDGES);
  const models = useMemo<CardModels>(() => ({ installed, canInstall: ops.canInstallModels(), canRace: true }), [installed, ops]);
  const stage = useRef<HTMLElement>(null);

  // Cards, derived anew when a source changes, each unchanged card kept as the same object.
  const cardCache = useRef<CardCache>(new Map());
  const lastDerived = useRef<CanvasCard[]>([]);
  const derived = useMemo(() => {
    const sources = { graph, inputs, sidecar, catalog, mode, models, execution, previews, pins, openEdits, ...selection };
    const result = deriveCards(sources, cardCache.current);
    cardCache.current = result.cache;
    // A run update that changes no card (most of them) leaves the list itself as it was.
    return (lastDerived.current = keepIfSame(lastDerived.current, result.cards));
  }, [graph, inputs, sidecar, catalog, mode, models, execution, previews, pins, openEdits, selection]);

  // The widget's own list: positions while dragged and live resizes stay in it until committed.
  const [widget, setWidget] = useState(() => ({ derived, cards: derived }));
  let cards = widget.cards;
  if (widget.derived !== derived) {
    cards = mergeCards(widget.cards, widget.derived, derived);
    setWidget({ derived, cards });
  }

  const entryCache = useRef<ReadonlyMap<string, CatalogEntry | undefined>>(undefined);
  const entries = useMemo(() => (entryCache.current = cardEntries(derived, entryCache.current)), [derived]);
  const edgeCache = useRef<{ list: CanvasEdge[]; byId: Map<string, CanvasEdge> }>({ list: [], byId: new Map() });
  const edgesByNode = useRef(createEdgeCache());
  const edges = useMemo(() => {
    const next = keepIfSame(
      edgeCache.current.list,
      deriveEdges({ graph, entries, selectedNodeIds: selection.selectedNodeIds, selectedInputName: selection.selectedInputName, selectedEdgeIds }, edgeCache.current.byId, edgesByNode.current),
    );
    edgeCache.current = { list: next, byId: new Map(next.map((edge) => [edge.id, edge])) };
    return next;
  }, [graph, entries, selection, selectedEdgeIds]);

  // What the widget draws: the cards and edges around the view where the last move ended. The
  // set is chosen from the document's places, so a card dragged out of the area stays drawn.
  const [area, setArea] = useState<Area | null>(null);
  const drawn = useMemo(() => drawnIds(derived, edges, area), [derived, edges, area]);
  const drawnCardCache = useRef<CanvasCard[]>([]);
  const drawnCards = useMemo(() => (drawnCardCache.current = pickDrawn(cards, drawn.cards, drawnCardCache.current)), [cards, drawn]);
  const drawnEdgeCache = useRef<CanvasEdge[]>([]);
  const drawnEdges = useMemo(() => (drawnEdgeCache.current = pickDrawn(edges, drawn.edges, drawnEdgeCache.current)), [edges, drawn]);
  // Below the low-detail zoom one canvas layer paints the cards and the resting edges; the widget
  // keeps the cards' wrappers (to be clicked, dragged and focused) and the edges that stand out.
  const [restZoom, setRestZoom] = useState(1);
  const layered = lowDetail && area !== null;
  const { widgetEdges, layerCards, layerEdges } = useLayerSplit(layered, drawnCards, drawnEdges);
  const paneWidth = useStore((state) => state.width);
  const paneHeight = useStore((state) => state.height);
  const chooseDrawn = (viewport: EditorViewport) => {
    const box = stage.current?.getBoundingClientRect();
    if (!box || box.width <= 0) return;
    setArea(drawnArea(viewport, box.width, box.height));
    setRestZoom(viewport.zoom);
  };

  // Read at event time by the widget's callbacks, which stay the same functions.
  const latest = useRef({ cards, entries, edges, selectedEdgeIds });
  latest.current = { cards, entries, edges, selectedEdgeIds };
  const entryOf: EntryOf = (id) => latest.current.entries.get(id);
  const present = () => store.getState().history.present;

  // Where the canvas opens: computed once it knows its own size, before the widget first draws.
  const [opening, setOpening] = useState<EditorViewport | null>(null);
  const [viewCentre, setViewCentre] = useState<CanvasPosition>({ x: 0, y: 0 });
  const centreOf = (viewport: EditorViewport): CanvasPosition => {
    const box = stage.current?.getBoundingClientRect();
    return { x: ((box?.width ?? 0) / 2 - viewport.x) / viewport.zoom, y: ((box?.height ?? 0) / 2 - viewport.y) / viewport.zoom };
  };
  useLayoutEffect(() => {
    const state = store.getState();
    const { graph: openedGraph, sidecar: openedSidecar } = state.history.present;
    const { viewport, fit } = openingViewport(state.mode, window.innerWidth, openedGraph, openedSidecar);
    const rect = stage.current?.getBoundingClientRect();
    const bounds = cardBounds(cards);
    const opened = fit && bounds && rect && rect.width > 0 ? fittedViewport(bounds, rect.width, rect.height) : viewport;
    setOpening(opened);
    setViewCentre(centreOf(opened));
    chooseDrawn(opened);
    // Only at the canvas's creation: each showing of the canvas is a new one.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // A larger pane shows more than the area chosen for the smaller one.
  useEffect(() => {
    if (paneWidth > 0 && paneHeight > 0) chooseDrawn(flow.getViewport());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [paneWidth, paneHeight, flow]);

  // A document opened or replaced brings its own viewport; undo and redo leave the view alone.
  useEffect(
    () =>
      ops.onReplace(() => {
        const { x, y, zoom } = store.getState().history.present.sidecar.viewport;
        void flow.setViewport({ x, y, zoom: clampZoom(zoom) });
      }),
    [ops, store, flow],
  );

  const updateNodeInternals = useUpdateNodeInternals();
  const callbacks = useMemo<CardCallbacks>(() => {
    // Each call makes the widget update its whole store; many cards at once are one call.
    let pending: Set<string> | null = null;
    return {
      setArgument(nodeId, name, value) {
        const node = store.getState().history.present.graph.nodes.find((candidate) => candidate.id === nodeId);
        if (!node) return;
        const args = { ...node.arguments };
        if (value === undefined) delete args[name];
        else setMember(args, name, value);
        ops.updateNode({ ...node, arguments: args });
      },
      selectInput: (name) => ops.selectInput(name),
      selectOutput: (name) => ops.selectOutput(name),
      selectEditorItem: (id) => ops.selectEditorItem(id),
      resizeEditorItem(id, width, height) {
        const current = store.getState().history.present.sidecar;
        const group = editorGroupName(id);
        const note = editorNoteName(id);
        if (group !== undefined && current.groups?.[group]) {
          ops.setSidecar({ ...current, groups: { ...current.groups, [group]: { ...current.groups[group], width, height } } });
        } else if (note !== undefined && current.notes?.[note]) {
          ops.setSidecar({ ...current, notes: { ...current.notes, [note]: { ...current.notes[note], width, height } } });
        }
      },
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
      onInstallModel: (model) => ops.beginInstall(model),
      onRaceModels: (nodeId, list) => void ops.runModelRace(nodeId, list),
      inputAssetBlob: (path, contentType) => runtime.inputAssetBlob(path, contentType),
    };
  }, [ops, store, runtime, updateNodeInternals]);

  // ----- widget events

  const onNodesChange = (changes: NodeChange<CanvasCard>[]) => {
    // Selection is the workspace's; a card's measured size is known beforehand (its layout).
    const kept = changes.filter((change) => change.type === "position" || (change.type === "dimensions" && change.resizing !== undefined));
    if (kept.length > 0) setWidget((current) => ({ ...current, cards: placedCards(applyNodeChanges(kept, current.cards), current.cards) }));
  };

  const selectCard = (id: string, multi: boolean) => {
    const input = graphInputName(id);
    const output = graphOutputName(id);
    if (input !== undefined) ops.selectInput(input);
    else if (output !== undefined) ops.selectOutput(output);
    else if (editorGroupName(id) !== undefined || editorNoteName(id) !== undefined) ops.selectEditorItem(id);
    else if (multi) {
      const selected = store.getState().selectedNodeIds;
      ops.selectNodes(selected.includes(id) ? selected.filter((each) => each !== id) : [...selected, id]);
    } else ops.selectNode(id);
  };

  const onNodeClick = (event: MouseEvent, node: CanvasCard) => {
    const multi = multiKey(event);
    selectCard(node.id, multi && node.type === "workflow");
    if (!multi) setSelectedEdgeIds(NO_EDGES);
  };

  const onEdgeClick = (event: MouseEvent, edge: Edge) => {
    if (multiKey(event)) {
      setSelectedEdgeIds((current) => {
        const next = new Set(current);
        if (!next.delete(edge.id)) next.add(edge.id);
        return next;
      });
    } else {
      ops.clearSelection();
      setSelectedEdgeIds(new Set([edge.id]));
    }
  };

  // A click on an edge the layer draws reaches the pane: found within the edge's reach in the widget.
  const onPaneClick = (event: MouseEvent) => {
    const id = layered ? layerEdgeUnder(layerEdges, layerCards, flow.screenToFlowPosition({ x: event.clientX, y: event.clientY }, UNSNAPPED), flow.getZoom()) : undefined;
    const edge = id === undefined ? undefined : drawnEdges.find((each) => each.id === id);
    if (edge) return onEdgeClick(event, edge);
    ops.clearSelection();
    setSelectedEdgeIds(NO_EDGES);
  };

  const isValidConnection: IsValidConnection = (connection) => connectionAllowed(present().graph, entryOf, connection);

  const onConnect = (connection: Connection) => {
    const current = present().graph;
    const next = connect(current, entryOf, connection);
    if (next !== current) ops.setGraph(next);
  };

  const onNodeDragStop: OnNodeDrag<CanvasCard> = (_event, _node, moved) => {
    const positions = moved.map((card) => ({ id: card.id, position: snapToGrid(card.position) }));
    ops.setSidecar(sidecarWithMovedCards(present().sidecar, positions));
  };

  // Only the user's pans and zooms are written; the canvas's own moves (opening, a replaced
  // document) are not.
  const controlMove = useRef(false);
  const markControlMove = () => {
    controlMove.current = true;
  };
  const commitViewport = (viewport: EditorViewport) => {
    const current = present().sidecar;
    const { x, y, zoom } = current.viewport;
    if (x === viewport.x && y === viewport.y && zoom === viewport.zoom) return;
    ops.setSidecar({ ...current, viewport: { x: viewport.x, y: viewport.y, zoom: viewport.zoom } });
  };
  // While the view moves, the cards are one composited layer that is only moved, not repainted;
  // at rest they are painted again at the zoom reached, so text stays sharp.
  const onMoveStart = () => stage.current?.classList.add("moving");
  const onMoveEnd: OnMoveEnd = (event, viewport) => {
    stage.current?.classList.remove("moving");
    setViewCentre(centreOf(viewport));
    chooseDrawn(viewport);
    if (!event && !controlMove.current) return;
    controlMove.current = false;
    commitViewport(viewport);
  };
  const onMinimapMoved = () => commitViewport(flow.getViewport());
  const viewMoves = { cards: () => latest.current.cards, stage, onMove: markControlMove };
  useCardReveal(opening !== null, ops.onReveal, viewMoves);

  const onDoubleClick = (event: MouseEvent) => {
    if (!(event.target instanceof Element) || !event.target.classList.contains("react-flow__pane")) return;
    ops.openPalette("nodes", flow.screenToFlowPosition({ x: event.clientX, y: event.clientY }, UNSNAPPED));
  };

  const widgetHandlers = useStableHandlers({
    onNodesChange,
    onNodeClick,
    onEdgeClick,
    onPaneClick,
    onConnect,
    isValidConnection,
    onNodeDragStop,
    onMoveStart,
    onMoveEnd,
    onDoubleClick,
  });

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    const target = event.target;
    if (!(target instanceof HTMLElement) || !target.classList.contains("react-flow__node") || !target.dataset.id) return;
    event.preventDefault();
    selectCard(target.dataset.id, false);
    setSelectedEdgeIds(NO_EDGES);
  };

  const onDragOver = (event: DragEvent) => {
    if (!acceptsDrag([...event.dataTransfer.types])) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
  };

  const onDrop = (event: DragEvent) => {
    const types = [...event.dataTransfer.types];
    if (!acceptsDrag(types)) return;
    event.preventDefault();
    const drop = pageDrop(types, (type) => event.dataTransfer.getData(type), store.getState().catalog);
    const point = flow.screenToFlowPosition({ x: event.clientX, y: event.clientY }, UNSNAPPED);
    if (drop.kind === "preset") ops.addPresetById(drop.id, point);
    else if (drop.kind === "node") ops.addNode(drop.entry, point);
    // Files without either type: the desktop delivers them through its own drop events.
  };

  // ----- keys and desktop drops

  useEffect(() => {
    if (!deletionAllowed) return;
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (!DELETE_KEYS.has(event.key) || event.defaultPrevented || editableShortcutTarget(event.target)) return;
      const items = canvasDeletion(selectionOf(store.getState()), latest.current.edges, latest.current.selectedEdgeIds);
      const count = items.nodeIds.length + items.inputNames.length + items.outputNames.length + items.editorItemIds.length + (items.edges?.length ?? 0);
      if (count === 0) return;
      event.preventDefault();
      ops.deleteCanvasItems(items);
      setSelectedEdgeIds(NO_EDGES);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [deletionAllowed, ops, store]);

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
          void ops.importDroppedFiles(event.paths, flow.screenToFlowPosition({ x: point.x, y: point.y }, UNSNAPPED));
        }
      });
    });
    return () => {
      alive = false;
      stop();
    };
  }, [host, ops, flow]);

  return (
    <section
      ref={stage}
      className={`graph-canvas${mode === "easy" ? " easy" : ""}`}
      role="region"
      aria-label="Canvas"
      onKeyDown={onKeyDown}
      onDragOver={onDragOver}
      onDrop={onDrop}
    >
      {opening && (
        <CardCallbacksContext.Provider value={callbacks}>
          <LowDetailContext.Provider value={lowDetail && (layered ? "layer" : "cards")}>
            <ReactFlow<CanvasCard, CanvasEdge>
              nodes={drawnCards}
              edges={widgetEdges}
              nodeTypes={NODE_TYPES}
              onNodesChange={widgetHandlers.onNodesChange}
              onNodeClick={widgetHandlers.onNodeClick}
              onEdgeClick={widgetHandlers.onEdgeClick}
              onPaneClick={widgetHandlers.onPaneClick}
              onConnect={widgetHandlers.onConnect}
              isValidConnection={widgetHandlers.isValidConnection}
              onNodeDragStop={widgetHandlers.onNodeDragStop}
              onMoveStart={widgetHandlers.onMoveStart}
              onMoveEnd={widgetHandlers.onMoveEnd}
              onDoubleClick={widgetHandlers.onDoubleClick}
              defaultViewport={opening}
              minZoom={MIN_ZOOM}
              maxZoom={MAX_ZOOM}
              snapToGrid
              snapGrid={SNAP_GRID}
              deleteKeyCode={null}
              selectionKeyCode={null}
              multiSelectionKeyCode={MULTI_SELECTION_KEYS}
              zoomOnDoubleClick={false}
              selectNodesOnDrag={false}
              elevateNodesOnSelect={false}
              disableKeyboardA11y
              colorMode="dark"
              proOptions={PRO_OPTIONS}
            >
              {!lowDetail && <CanvasDots around={viewCentre} />}
              <EdgeFlow />
              {layered && <LowDetailLayer cards={layerCards} edges={layerEdges} area={area} zoom={restZoom} />}
              <Controls
                position="bottom-left"
                orientation="horizontal"
                showInteractive={false}
                showFitView={false}
                onZoomIn={markControlMove}
                onZoomOut={markControlMove}
              >
                <FitViewButton {...viewMoves} />
              </Controls>
              {mode === "pro" && <CanvasMinimap cards={cards} onMoved={onMinimapMoved} />}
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

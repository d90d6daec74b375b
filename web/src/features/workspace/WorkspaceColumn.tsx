import { Check, Circle } from "lucide-react";
import { Fragment, useLayoutEffect } from "react";
import { historyDirty } from "../../model/history";
import { coerceViewForWidth, viewAvailableAtWidth, type OstrelView } from "../../model/modes";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import { LazyPart, lazyPart } from "../../ui/LazyPart";
import { TabButton } from "../../ui/TabButton";
import { useWindowWidth } from "../../ui/useMediaQuery";
import { useChordHint, useChordKeys } from "../palette/PlatformContext";
import { AppView } from "../app/AppView";
import { InspectorPanel } from "../inspectors/InspectorPanel";
import { LibraryView } from "../library/Library";
import { CanvasView } from "./CanvasView";
import { PendingView } from "./PendingView";
import { WorkspacePrepareView } from "./PrepareView";

// Views most sessions never open: their code loads when one is first shown.
const BoardView = lazyPart(() => import("../app/BoardView").then((module) => module.BoardView));
const ProgramView = lazyPart(() => import("../app/ProgramView").then((module) => module.ProgramView));
const JsonView = lazyPart(() => import("./JsonView").then((module) => module.JsonView));
const WorkspaceRunsView = lazyPart(() => import("../runs/RunsView").then((module) => module.WorkspaceRunsView));

/** The middle column: the document's heading, the view tabs and the view shown. */
export function WorkspaceColumn() {
  useViewFitsWindow();
  return (
    <main className="workspace-column" aria-label="Workspace">
      <WorkspaceHeading />
      <ViewTabs />
      <ViewArea />
    </main>
  );
}

function WorkspaceHeading() {
  const ops = useOperations();
  const hint = useChordHint();
  const name = useWorkspace((state) => state.history.present.graph.name);
  const projectPath = useWorkspace((state) => state.history.projectPath);
  const dirty = useWorkspace((state) => historyDirty(state.history));
  return (
    <div className="workspace-heading">
      <div>
        <p className="workspace-eyebrow">
          Workspace <span aria-hidden="true">/</span> Workflow
        </p>
        <h1 title={projectPath ?? name}>{name}</h1>
      </div>
      <button
        type="button"
        className={`save-state${dirty ? " dirty" : ""}`}
        title={`Save workflow (${hint("mod+s")})`}
        onClick={() => void ops.projects.saveWorkflow()}
      >
        {dirty ? <Circle size={9} aria-hidden="true" className="save-state-dot" /> : <Check size={14} aria-hidden="true" />}
        {dirty ? "Unsaved changes" : "No changes"}
      </button>
    </div>
  );
}

// A window resized past the width where the shown view's tab goes (the inspector's, once its
// column is back) moves to a view that is there, so nothing is shown twice and a tab stays marked.
// Before paint, so the column and the view never show the same panel together.
function useViewFitsWindow() {
  const ops = useOperations();
  const view = useWorkspace((state) => state.view);
  const width = useWindowWidth();
  useLayoutEffect(() => {
    const fitted = coerceViewForWidth(view, width);
    if (fitted !== view) ops.frame.setView(fitted);
  }, [ops, view, width]);
}

interface TabSpec {
  view: OstrelView;
  label: string;
  title: string;
}

function ViewTabs() {
  const ops = useOperations();
  const keys = useChordKeys();
  const hint = useChordHint();
  const view = useWorkspace((state) => state.view);
  const pro = useWorkspace((state) => state.mode === "pro");
  const boardCount = useWorkspace((state) => state.history.present.sidecar.board?.length ?? 0);
  const width = useWindowWidth();

  const tabs: TabSpec[] = [
    { view: "app", label: "App", title: "Run as app" },
    { view: "canvas", label: "Canvas", title: "Canvas (1)" },
    { view: "board", label: boardCount > 0 ? `Board ${boardCount}` : "Board", title: "Comparison board" },
  ];
  if (pro) {
    tabs.push(
      { view: "program", label: "Program", title: "Program (2)" },
      { view: "json", label: "JSON", title: "Graph JSON (3)" },
      { view: "prepare", label: "Prepare", title: "Prepare (4)" },
    );
  }
  tabs.push({ view: "runs", label: "Runs", title: "Runs (5)" });
  if (viewAvailableAtWidth("catalog", width)) tabs.push({ view: "catalog", label: "Library", title: "Library" });
  if (viewAvailableAtWidth("inspector", width)) tabs.push({ view: "inspector", label: "Inspect", title: "Inspector" });

  return (
    <div className="view-tabs-row">
      <div className="view-tabs" role="tablist" aria-label="Views">
        {tabs.map((tab) => (
          <TabButton
            key={tab.view}
            selected={view === tab.view}
            title={tab.title}
            onSelect={() => {
              ops.frame.setView(tab.view);
              if (tab.view === "runs") void ops.runs.refreshRuns();
            }}
          >
            {tab.label}
          </TabButton>
        ))}
      </div>
      <button
        type="button"
        className="palette-hint"
        title={`Command palette (${hint("mod+k")})`}
        // The name holds the keys as they read on the button, as words of their own (not inside
        // brackets), so that it contains the button's visible text.
        aria-label={`Command palette, ${keys("mod+k").join(" ")}`}
        onClick={() => ops.frame.openPalette("all")}
      >
        {keys("mod+k").map((key, index) => (
          <Fragment key={key}>
            {index > 0 && " "}
            <kbd>{key}</kbd>
          </Fragment>
        ))}
      </button>
    </div>
  );
}

function ViewArea() {
  const view = useWorkspace((state) => state.view);
  return (
    <div className="view-area">
      {view === "canvas" ? (
        <CanvasView />
      ) : view === "app" ? (
        <AppView />
      ) : view === "board" ? (
        <LazyPart name="Comparison board">
          <BoardView />
        </LazyPart>
      ) : view === "program" ? (
        <LazyPart name="Program">
          <ProgramView />
        </LazyPart>
      ) : view === "json" ? (
        <LazyPart name="Graph JSON">
          <JsonView />
        </LazyPart>
      ) : view === "prepare" ? (
        <WorkspacePrepareView />
      ) : view === "runs" ? (
        <LazyPart name="Runs">
          <WorkspaceRunsView />
        </LazyPart>
      ) : view === "catalog" ? (
        <LibraryView />
      ) : view === "inspector" ? (
        <InspectorPanel landmark="region" />
      ) : (
        <PendingView view={view} />
      )}
    </div>
  );
}

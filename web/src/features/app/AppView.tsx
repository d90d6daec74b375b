// The App view: the graph run as a simple app, its inputs a form and its outputs a gallery, with
// sweeps of one input over several values run side by side.

import { useMemo, useState } from "react";
import { AlertTriangle, ArrowDown, ArrowUp, Check, Eye, EyeOff, Loader2, Lock, LockOpen, Play, Share2, SlidersHorizontal, Sparkles, Workflow, X } from "lucide-react";
import {
  DEFAULT_VARIATION_COUNT,
  MAX_VARIATIONS,
  MIN_VARIATIONS,
  appFields,
  appTagline,
  appTitle,
  defaultVariationField,
  outputResults,
  variationCandidates,
  variationCount,
  type OutputResult,
} from "../../model/app-mode";
import type { EditorAppField } from "../../model/documents";
import type { NodeRunPreview, NodeRunPreviewItem } from "../../model/runs/node-preview";
import { missingModelsOnTarget } from "../../model/models";
import { runFinal, runStateLabel, runStopped } from "../../model/runs/states";
import { shallowEqual } from "../../state/store";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import type { Variation, WorkspaceState } from "../../state/workspace-state";
import { IconButton } from "../../ui/IconButton";
import { AppForm } from "./AppForm";
import { appRunning, emptyResultsText, missingBanner, variationSummary } from "./app-view-rules";
import { ResultMedia } from "./media";
import { appLatestRun, variationPreviews } from "./app-runs";
import "./app.css";

const ICON = { size: 15, "aria-hidden": true } as const;

export function AppView() {
  const ops = useOperations();
  const document = useWorkspace((state) => state.history.present);
  const { graph, inputs, sidecar } = document;
  const [settingsShown, setSettingsShown] = useState(false);
  const fields = useMemo(() => appFields(graph, sidecar), [graph, sidecar]);
  const tagline = appTagline(sidecar);

  return (
    <section className="app-view" role="region" aria-label="App">
      <div className="app-pane app-form-pane">
        <header className="app-header">
          <span className="app-badge" aria-hidden="true">
            <Sparkles size={18} />
          </span>
          <div className="app-heading">
            <h2>{appTitle(graph, sidecar)}</h2>
            <p>{tagline !== "" ? tagline : `${fields.length} workflow ${fields.length === 1 ? "input" : "inputs"}`}</p>
          </div>
          <div className="app-header-actions">
            <IconButton title="App settings" icon={<SlidersHorizontal {...ICON} />} aria-pressed={settingsShown} onClick={() => setSettingsShown(!settingsShown)} />
            <IconButton title="Edit the graph" icon={<Workflow {...ICON} />} onClick={() => ops.frame.setView("canvas")} />
            <IconButton title="Share app" icon={<Share2 {...ICON} />} onClick={() => void ops.projects.exportProject()} />
          </div>
        </header>
        <MissingModels />
        {settingsShown && <AppSettings />}
        <AppForm fields={fields} inputs={inputs} onChange={ops.editing.setInputValue} onEditInputs={() => ops.frame.setView("canvas")} />
        <RunDock />
      </div>
      <div className="app-pane app-results-pane">
        <Results hasFields={fields.length > 0} />
      </div>
    </section>
  );
}

const missingOf = (state: WorkspaceState) =>
  missingModelsOnTarget(state.history.present.graph, state.availableModels, state.installedByExecutor, state.executors, state.executor);

function MissingModels() {
  const ops = useOperations();
  const { missing, route } = useWorkspace(missingOf, (a, b) => shallowEqual(a.missing, b.missing) && shallowEqual(a.route, b.route));
  const banner = missingBanner(missing, route, ops.modelInstalls.canInstallModels());
  if (!banner) return null;
  return (
    <div className="app-missing" role="alert">
      <AlertTriangle size={16} aria-hidden="true" />
      <div>
        <strong>{banner.heading}</strong>
        <p className="app-missing-models">{banner.models}</p>
        <p className="app-missing-hint">Run anyway to let preflight decide, swap it on the canvas, or run where it’s installed.</p>
        <div className="app-missing-actions">
          {banner.install && (
            <button type="button" className="secondary-button" title={banner.install.title} onClick={() => ops.modelInstalls.beginInstall(missing[0]!)}>
              {banner.install.label}
            </button>
          )}
          {banner.route && route && (
            <button type="button" className="secondary-button" title={banner.route.title} onClick={() => void ops.runs.runGraph({ keepView: true, target: route.target })}>
              {banner.route.label}
            </button>
          )}
          <button type="button" className="secondary-button" onClick={() => ops.frame.setView("canvas")}>
            Swap on canvas
          </button>
        </div>
      </div>
    </div>
  );
}

function AppSettings() {
  const ops = useOperations();
  const { graph, sidecar } = useWorkspace((state) => state.history.present);
  const names = Object.keys(graph.inputs);
  const settings = sidecar.app?.fields ?? {};
  return (
    <div className="app-settings">
      <label className="app-setting">
        <span>App title</span>
        <input type="text" value={sidecar.app?.title ?? ""} placeholder={appTitle(graph, sidecar)} onChange={(event) => ops.appSettings.setAppText("title", event.target.value)} />
      </label>
      <label className="app-setting">
        <span>Tagline</span>
        <input type="text" value={sidecar.app?.tagline ?? ""} placeholder="Describe the output" onChange={(event) => ops.appSettings.setAppText("tagline", event.target.value)} />
      </label>
      <fieldset className="app-setting-fields">
        <legend>Fields</legend>
        {names.length === 0 ? (
          <p className="app-field-hint">To add form fields, create workflow inputs on the canvas.</p>
        ) : (
          names.map((name) => {
            const setting = Object.prototype.hasOwnProperty.call(settings, name) ? settings[name] : undefined;
            const change = (changes: EditorAppField) => ops.appSettings.setAppField(name, changes);
            return (
              <div key={name} className="app-setting-row" role="group" aria-label={name}>
                <IconButton
                  title={setting?.hidden ? "Show field" : "Hide field"}
                  icon={setting?.hidden ? <EyeOff {...ICON} /> : <Eye {...ICON} />}
                  onClick={() => change({ hidden: !setting?.hidden })}
                />
                <IconButton
                  title={setting?.locked ? "Unlock field" : "Lock field"}
                  icon={setting?.locked ? <Lock {...ICON} /> : <LockOpen {...ICON} />}
                  onClick={() => change({ locked: !setting?.locked })}
                />
                <input type="text" aria-label={`Label of ${name}`} value={setting?.label ?? ""} placeholder={name} onChange={(event) => change({ label: event.target.value })} />
                <IconButton title="Move field earlier" icon={<ArrowUp {...ICON} />} onClick={() => ops.appSettings.moveAppField(name, -1)} />
                <IconButton title="Move field later" icon={<ArrowDown {...ICON} />} onClick={() => ops.appSettings.moveAppField(name, 1)} />
              </div>
            );
          })
        )}
      </fieldset>
    </div>
  );
}

const dockOf = (state: WorkspaceState) => ({ running: appRunning(state), variationBusy: state.variationBusy, graph: state.history.present.graph });

function RunDock() {
  const ops = useOperations();
  const { running, variationBusy, graph } = useWorkspace(dockOf, shallowEqual);
  const candidates = useMemo(() => variationCandidates(graph), [graph]);
  const [chosen, setChosen] = useState<string | null>(null);
  // The typed text stays while typing ("1" on the way to "12"); the count is always 2 to 24.
  const [countText, setCountText] = useState(String(DEFAULT_VARIATION_COUNT));
  const count = variationCount(Number(countText));
  // The chosen input stays while it is still a candidate.
  const candidate = candidates.find((entry) => entry.name === chosen) ?? defaultVariationField(graph);
  const blocked = running || variationBusy;
  return (
    <div className="app-dock">
      <button type="button" className="primary-button app-run" disabled={blocked} onClick={() => void ops.runs.runGraph({ keepView: true })}>
        {running ? <Loader2 {...ICON} className="spin" /> : <Play {...ICON} />}
        {running ? "Running" : "Run"}
      </button>
      {candidates.length > 0 && (
        <div className="app-variations">
          <span className="app-variations-caption" title="Run the workflow with a different value for each variation">
            Variations
          </span>
          <select aria-label="Dimension to vary" value={candidate?.name ?? ""} onChange={(event) => setChosen(event.target.value)}>
            {candidates.map((entry) => (
              <option key={entry.name} value={entry.name}>
                {entry.label}
              </option>
            ))}
          </select>
          <input
            type="number"
            aria-label="Number of variations"
            min={MIN_VARIATIONS}
            max={MAX_VARIATIONS}
            value={countText}
            onChange={(event) => setCountText(event.target.value)}
            onBlur={() => setCountText(String(count))}
          />
          <button type="button" className="secondary-button" disabled={blocked || !candidate} onClick={() => candidate && void ops.variations.runVariations(candidate, count)}>
            Run ×{count}
          </button>
        </div>
      )}
    </div>
  );
}

interface Lightbox {
  runId: string;
  item: NodeRunPreviewItem;
  caption: string;
}

const resultsOf = (state: WorkspaceState) => ({
  graph: state.history.present.graph,
  variations: state.variations,
  variationField: state.variationField,
  running: appRunning(state),
  ...appLatestRun(state),
});

function Results({ hasFields }: { hasFields: boolean }) {
  const ops = useOperations();
  const { graph, variations, variationField, running, run, previews } = useWorkspace(resultsOf, shallowEqual);
  const [lightbox, setLightbox] = useState<Lightbox | null>(null);
  const results = useMemo(() => outputResults(graph, previews), [graph, previews]);
  const open = (runId: string, item: NodeRunPreviewItem | undefined, caption: string) => (item ? () => setLightbox({ runId, item, caption }) : undefined);

  let body;
  if (variations.length > 0) {
    const input = variationField === null ? null : (variationCandidates(graph).find((entry) => entry.name === variationField)?.label ?? variationField);
    body = (
      <>
        <div className="app-results-head">
          <h3>Variations</h3>
          <span>{variationSummary(variations, input)}</span>
          <button type="button" className="secondary-button" onClick={ops.variations.clearVariations}>
            Clear
          </button>
        </div>
        <div className="app-tiles">
          {variations.map((variation) => (
            <VariationTile key={variation.run.id} variation={variation} graph={graph} onOpen={open} />
          ))}
        </div>
      </>
    );
  } else if (run && results.some((result) => result.item)) {
    body = (
      <>
        <div className="app-results-head">
          <h3>Results</h3>
          <span>run {run.id.slice(0, 8)}</span>
        </div>
        <div className="app-cards">
          {results.map((result) => (
            <figure key={result.name} className="app-card">
              <ResultMedia runId={run.id} item={result.item} place="card" onOpen={open(run.id, result.item, result.name)} />
              <figcaption>{result.name}</figcaption>
            </figure>
          ))}
        </div>
      </>
    );
  } else {
    const empty = emptyResultsText(running, hasFields);
    const [before, after] = empty.text.split("Run.");
    body = (
      <div className="app-results-empty">
        {running ? <Loader2 size={28} aria-hidden="true" className="spin" /> : <Play size={28} aria-hidden="true" />}
        <h3>{empty.heading}</h3>
        <p>
          {running ? (
            empty.text
          ) : (
            <>
              {before}
              <strong>Run</strong>.{after}
            </>
          )}
        </p>
      </div>
    );
  }
  return (
    <>
      {body}
      {lightbox && <ResultLightbox lightbox={lightbox} onClose={() => setLightbox(null)} />}
    </>
  );
}

function VariationTile({ variation, graph, onOpen }: { variation: Variation; graph: WorkspaceState["history"]["present"]["graph"]; onOpen(runId: string, item: NodeRunPreviewItem | undefined, caption: string): (() => void) | undefined }) {
  const { run, label } = variation;
  const previews: ReadonlyMap<string, NodeRunPreview> = useMemo(() => variationPreviews(run), [run]);
  const first: OutputResult | undefined = outputResults(graph, previews).find((result) => result.item);
  return (
    <figure className="app-tile">
      {first ? (
        <ResultMedia runId={run.id} item={first.item} place="tile" onOpen={onOpen(run.id, first.item, label)} />
      ) : runFinal(run.state) ? (
        // A run that ended with nothing to show, a finished one included (a graph without outputs).
        <div className={`result-frame result-tile app-tile-ended ${run.state}`}>
          {runStopped(run.state) ? <X size={18} aria-hidden="true" /> : <Check size={18} aria-hidden="true" />}
          <span>{runStateLabel(run.state)}</span>
        </div>
      ) : (
        <div className="result-frame result-tile" aria-busy="true">
          <Loader2 size={18} aria-hidden="true" className="spin" />
        </div>
      )}
      <figcaption>{label}</figcaption>
    </figure>
  );
}

function ResultLightbox({ lightbox, onClose }: { lightbox: Lightbox; onClose(): void }) {
  return (
    <div className="app-lightbox" role="dialog" aria-label="Result preview" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <figure>
        <ResultMedia runId={lightbox.runId} item={lightbox.item} place="lightbox" />
        <figcaption>{lightbox.caption}</figcaption>
      </figure>
      <IconButton title="Close preview" className="app-lightbox-close" icon={<X size={18} aria-hidden="true" />} onClick={onClose} />
    </div>
  );
}

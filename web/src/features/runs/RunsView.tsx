import { RefreshCw } from "lucide-react";
import { useState } from "react";
import { textValue } from "../../model/display";
import { isPlainRecord } from "../../model/json";
import type { OstrelRun, RunArtifact } from "../../model/records";
import { endedNodeState } from "../../model/runs/execution";
import { nodeState, type NodeState } from "../../model/runs/states";
import { useOperations, useWorkspace } from "../../state/WorkspaceContext";
import { IconButton } from "../../ui/IconButton";
import { formatBytes, localClock, localDateTime } from "./format";
import { downloadLabel, runActions } from "./run-actions";
import { useArtifactLoader, useArtifactUrl, type ArtifactLoader } from "./useArtifactUrl";
import "./runs.css";

export interface RunsViewProps {
  runs: readonly OstrelRun[];
  selected: OstrelRun | null;
  onSelect(id: string): void;
  onRefresh(): void;
  onCancel(id: string): void;
  onFetch(id: string, allArtifacts: boolean, artifactNames: string[]): void;
  onRetry(id: string): void;
  onResume(id: string): void;
  loadArtifact: ArtifactLoader;
}

/** Every run of the workspace, and one in detail. */
export function RunsView({ runs, selected, onSelect, onRefresh, ...actions }: RunsViewProps) {
  return (
    <section className="runs-view" role="region" aria-label="Runs">
      <div className="runs-list">
        <header className="runs-list-head">
          <h2>Runs</h2>
          <IconButton title="Refresh runs" icon={<RefreshCw size={15} aria-hidden="true" />} onClick={onRefresh} />
        </header>
        {runs.length === 0 ? (
          <p className="runs-empty">No runs</p>
        ) : (
          <ul>
            {runs.map((run) => (
              <li key={run.id}>
                <button
                  type="button"
                  className={`runs-row${run.id === selected?.id ? " selected" : ""}`}
                  aria-current={run.id === selected?.id ? "true" : undefined}
                  onClick={() => onSelect(run.id)}
                >
                  <span className={`state-dot run-${run.state}`} aria-hidden="true" />
                  <span className="runs-row-executor">{run.executor}</span>
                  <code className="runs-row-id">{run.id}</code>
                  <time className="runs-row-time" dateTime={run.created_at}>
                    {localClock(run.created_at)}
                  </time>
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
      {selected ? (
        // Ticks, preview and picked node belong to one run and start empty for another.
        <RunDetail key={selected.id} run={selected} {...actions} />
      ) : (
        <p className="runs-none">To view results, select a run. To create a run, use Run in the toolbar.</p>
      )}
    </section>
  );
}

type DetailProps = Omit<RunsViewProps, "runs" | "selected" | "onSelect" | "onRefresh"> & { run: OstrelRun };

const manifestOf = (run: OstrelRun) => (isPlainRecord(run.manifest) ? run.manifest : {});

const manifestNodes = (run: OstrelRun): Record<string, unknown>[] => {
  const nodes = manifestOf(run).nodes;
  return (Array.isArray(nodes) ? (nodes as unknown[]) : []).filter(isPlainRecord);
};

// A node the manifest still lists as going reads as the canvas shows it once the run has ended.
const shownNodeState = (run: OstrelRun, node: Record<string, unknown>): NodeState =>
  endedNodeState(nodeState(textValue(node.state, "planned")), run.state);

/**
 * The manifest's error, and the runtime's standard error: its log, which reads as an error only
 * when the run or one of its nodes failed.
 */
function runMessages(run: OstrelRun): { errors: string; log: string } {
  const manifest = manifestOf(run);
  const failed = run.state === "failed" || manifestNodes(run).some((node) => shownNodeState(run, node) === "failed");
  const errors = [typeof manifest.error === "string" ? manifest.error : "", failed ? run.stderr : ""].filter((text) => text !== "").join("\n");
  return { errors, log: failed ? "" : run.stderr };
}

function RunDetail({ run, onCancel, onFetch, onRetry, onResume, loadArtifact }: DetailProps) {
  const [ticked, setTicked] = useState<string[]>([]);
  const [previewed, setPreviewed] = useState<RunArtifact | null>(null);
  const actions = runActions(run);
  const { errors, log } = runMessages(run);
  const artifacts = run.artifacts ?? [];
  const remote = run.remote_reference !== null;
  const toggle = (name: string) => setTicked((names) => (names.includes(name) ? names.filter((entry) => entry !== name) : [...names, name]));

  return (
    <div className="run-detail">
      <header className="run-detail-head">
        <div>
          <h2>{run.executor}</h2>
          <code>{run.id}</code>
        </div>
        <span className={`state-pill run-${run.state}`}>{run.state}</span>
        <div className="run-detail-actions">
          {actions.cancel && (
            <button type="button" className="secondary-button" onClick={() => onCancel(run.id)}>
              Cancel
            </button>
          )}
          {actions.retry && (
            <button type="button" className="secondary-button" onClick={() => onRetry(run.id)}>
              Retry
            </button>
          )}
          {actions.resume && (
            <button type="button" className="secondary-button" onClick={() => onResume(run.id)}>
              Resume
            </button>
          )}
          {actions.download && (
            <button type="button" className="secondary-button" onClick={() => onFetch(run.id, false, ticked)}>
              {downloadLabel(ticked.length)}
            </button>
          )}
        </div>
      </header>

      <dl className="run-facts">
        <dt>Run directory</dt>
        <dd>
          <code>{run.run_directory}</code>
        </dd>
        <dt>Updated</dt>
        <dd>{localDateTime(run.updated_at)}</dd>
        {remote && (
          <>
            <dt>Remote reference</dt>
            <dd>
              <code>{run.remote_reference}</code>
            </dd>
          </>
        )}
      </dl>

      {errors !== "" && (
        <pre className="run-error" aria-label="Run errors">
          {errors}
        </pre>
      )}
      {log !== "" && (
        <pre className="run-log" aria-label="Run log">
          {log}
        </pre>
      )}

      <ExecutionSection run={run} />

      <section className="run-section" aria-label="Artifacts">
        <header>
          <h3>Artifacts</h3>
          {remote && (
            <button type="button" className="secondary-button" onClick={() => onFetch(run.id, true, [])}>
              Download all artifacts
            </button>
          )}
        </header>
        {artifacts.length === 0 ? (
          <p className="run-empty">This run has no recorded artifacts.</p>
        ) : (
          <ul className="run-artifacts">
            {artifacts.map((artifact) => (
              <li key={`${artifact.name}\n${artifact.path}`} className={previewed?.path === artifact.path && previewed.name === artifact.name ? "previewed" : undefined}>
                {remote && (
                  <input type="checkbox" aria-label={`Select ${artifact.name}`} checked={ticked.includes(artifact.name)} onChange={() => toggle(artifact.name)} />
                )}
                <button type="button" className="link-button" onClick={() => setPreviewed(artifact)}>
                  {artifact.name}
                </button>
                <code className="artifact-path">{artifact.path}</code>
                <span className="artifact-size">{formatBytes(artifact.size_bytes)}</span>
                {artifact.sha256 !== undefined ? (
                  <code className="artifact-hash" title={artifact.sha256}>
                    {artifact.sha256.slice(0, 10)}
                  </code>
                ) : (
                  <span className="artifact-hash">no hash</span>
                )}
              </li>
            ))}
          </ul>
        )}
        <ArtifactPreview run={run} artifact={previewed} loadArtifact={loadArtifact} />
      </section>

      <section className="run-section" aria-label="Timeline">
        <h3>Timeline</h3>
        {(run.events ?? []).length === 0 ? (
          <p className="run-empty">No events</p>
        ) : (
          <ol className="run-timeline">
            {run.events!.map((event, position) => (
              <li key={position}>
                <span className="timeline-sequence">#{typeof event.sequence === "number" ? event.sequence : position + 1}</span>
                <span className="timeline-type">{event.type ?? ""}</span>
                <span className="timeline-label">{event.message ?? event.phase ?? event.state ?? ""}</span>
              </li>
            ))}
          </ol>
        )}
      </section>

      <section className="run-section" aria-label="Operations">
        <h3>Operations</h3>
        {run.history.length === 0 ? (
          <p className="run-empty">No operation receipts</p>
        ) : (
          <ul className="run-history">
            {run.history.map((entry, position) => (
              <li key={position}>
                <span>{entry.message}</span>
                <time dateTime={entry.created_at}>{localDateTime(entry.created_at)}</time>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}

function ExecutionSection({ run }: { run: OstrelRun }) {
  const [picked, setPicked] = useState<string | null>(null);
  const nodes = manifestNodes(run);
  const shown = nodes.find((node) => picked !== null && node.id === picked) ?? nodes[0];
  return (
    <section className="run-section" aria-label="Execution">
      <header>
        <h3>Execution</h3>
        <span className="run-count">{nodes.length} nodes</span>
      </header>
      {nodes.length > 0 && (
        <div className="execution-strip" role="toolbar" aria-label="Nodes">
          {nodes.map((node, position) => {
            const id = textValue(node.id);
            return (
              <button
                key={`${id}\n${position}`}
                type="button"
                className={`execution-node${node === shown ? " picked" : ""}`}
                aria-pressed={node === shown}
                onClick={() => setPicked(id)}
              >
                <span className={`state-dot run-${shownNodeState(run, node)}`} aria-hidden="true" />
                <span className="execution-node-id">{id}</span>
                <span className="execution-node-kind">{textValue(node.kind)}</span>
                <span className="execution-node-attempts">
                  {textValue(node.attempt, "0")}/{textValue(node.max_attempts, "1")}
                </span>
              </button>
            );
          })}
        </div>
      )}
      {shown && <NodeInspection run={run} node={shown} />}
    </section>
  );
}

function NodeInspection({ run, node }: { run: OstrelRun; node: Record<string, unknown> }) {
  const id = textValue(node.id);
  const detail = run.node_details?.find((entry) => entry.id === id);
  const log = [detail?.stdout ?? "", detail?.stderr ?? ""].filter((text) => text !== "").join("\n");
  const fingerprint = textValue(node.fingerprint);
  return (
    <div className="node-inspection">
      <dl>
        <dt>State</dt>
        <dd>{shownNodeState(run, node)}</dd>
        <dt>Attempt</dt>
        <dd>Attempt {textValue(node.attempt, "0")}</dd>
        {fingerprint !== "" && (
          <>
            <dt>Fingerprint</dt>
            <dd>
              <code title={fingerprint}>{fingerprint.slice(0, 12)}</code>
            </dd>
          </>
        )}
      </dl>
      <pre className="node-log" aria-label={`Log of ${id}`}>
        {log !== "" ? log : "No log output for this node."}
      </pre>
    </div>
  );
}

function ArtifactPreview({ run, artifact, loadArtifact }: { run: OstrelRun; artifact: RunArtifact | null; loadArtifact: ArtifactLoader }) {
  const loaded = useArtifactUrl(loadArtifact, run.id, artifact?.path, artifact?.content_type);
  let content;
  if (!artifact) content = <p className="run-empty">Select an artifact</p>;
  else if (loaded.status === "failed") content = <p className="run-error-text">{loaded.error}</p>;
  else if (loaded.status !== "ready") content = <p className="run-empty">Loading preview</p>;
  else {
    const type = artifact.content_type ?? "";
    if (type.startsWith("image/")) content = <img src={loaded.url} alt={artifact.name} />;
    else if (type.startsWith("video/")) content = <video src={loaded.url} controls />;
    else if (type.startsWith("audio/")) content = <audio src={loaded.url} controls />;
    else content = <p className="run-empty">Preview unavailable for this format</p>;
  }
  return (
    <div className="artifact-preview" aria-label="Artifact preview">
      {content}
    </div>
  );
}

/** The Runs view of the workspace's run list and selected run. */
export function WorkspaceRunsView() {
  const ops = useOperations();
  const runs = useWorkspace((state) => state.runs);
  const selected = useWorkspace((state) => state.selectedRun);
  const loadArtifact = useArtifactLoader();
  return (
    <RunsView
      runs={runs}
      selected={selected}
      onSelect={(id) => void ops.runs.selectRun(id)}
      onRefresh={() => void ops.runs.refreshRuns()}
      onCancel={(id) => void ops.runs.cancelRun(id)}
      onFetch={(id, all, names) => void ops.runs.fetchRun(id, all, names)}
      onRetry={(id) => void ops.runs.retryRun(id)}
      onResume={(id) => void ops.runs.resumeRun(id)}
      loadArtifact={loadArtifact}
    />
  );
}

import { ChevronLeft, ChevronRight, GitCompare, Maximize2, Pin, PinOff } from "lucide-react";
import { useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { finalMediaItem, type NodeRunPreview, type NodeRunPreviewItem } from "../../model/runs/node-preview";
import { IconButton } from "../../ui/IconButton";
import { ModalDialog } from "../../ui/ModalDialog";
import { useArtifactUrl, type ArtifactLoader } from "./useArtifactUrl";
import "./runs.css";

const ICON = { size: 14, "aria-hidden": true } as const;
const PIN_HINT = "Keep this output for comparison during this session";

export interface NodeOutputPanelProps {
  preview?: NodeRunPreview;
  pinned?: NodeRunPreview;
  loadArtifact: ArtifactLoader;
  onPin(): void;
  onUnpin(): void;
  onSave(preview: NodeRunPreview, item: NodeRunPreviewItem): void;
  onUse(preview: NodeRunPreview, item: NodeRunPreviewItem): void;
}

/** A completed output that may be pinned, saved to the board or used as an input. */
export const finalPreview = (preview: NodeRunPreview | undefined): preview is NodeRunPreview =>
  preview !== undefined && !preview.intermediate && preview.state === "finished";

const valueText = (value: unknown): string => (typeof value === "string" ? value : (JSON.stringify(value, null, 2) ?? ""));

/** One output: a value as text, an artifact as media loaded through the run's artifact command. */
export function PreviewItemContent({ preview, item, loadArtifact }: { preview: NodeRunPreview; item: NodeRunPreviewItem; loadArtifact: ArtifactLoader }) {
  if (!item.artifact) return <pre className="output-value">{valueText(item.value)}</pre>;
  return <ArtifactContent preview={preview} item={item} loadArtifact={loadArtifact} />;
}

function ArtifactContent({ preview, item, loadArtifact }: { preview: NodeRunPreview; item: NodeRunPreviewItem; loadArtifact: ArtifactLoader }) {
  const artifact = item.artifact!;
  const loaded = useArtifactUrl(loadArtifact, preview.runId, artifact.path, artifact.content_type, {
    retries: true,
    version: preview.updatedAt,
  });
  if (loaded.status === "failed") {
    return (
      <div className="output-unavailable">
        <span>Result not available yet.</span>
        <button type="button" className="secondary-button" onClick={loaded.reload}>
          Retry preview
        </button>
      </div>
    );
  }
  if (loaded.status !== "ready") return <div className="output-loading">Loading output</div>;
  const type = artifact.content_type ?? "";
  if (type.startsWith("image/")) return <img className="output-media" src={loaded.url} alt={item.outputName ?? artifact.name} />;
  if (type.startsWith("video/")) return <video className="output-media" src={loaded.url} controls />;
  if (type.startsWith("audio/")) return <audio className="output-audio" src={loaded.url} controls />;
  return (
    <a className="output-download" href={loaded.url} download={artifact.name}>
      Download output
    </a>
  );
}

// The selected item of a preview: back to the first when the preview is of another run.
function useSelection(preview: NodeRunPreview | undefined) {
  const [selection, setSelection] = useState({ runId: preview?.runId, index: 0 });
  const count = preview?.items.length ?? 0;
  const index = selection.runId === preview?.runId && selection.index < count ? selection.index : 0;
  const select = (next: number) => setSelection({ runId: preview?.runId, index: (next + count) % count });
  return { index, select };
}

function Gallery({
  preview,
  index,
  onSelect,
  onExpand,
}: {
  preview: NodeRunPreview;
  index: number;
  onSelect(index: number): void;
  onExpand?(): void;
}) {
  const count = preview.items.length;
  return (
    <div className="output-gallery">
      <span className="output-name">{preview.items[index].outputName ?? "Output"}</span>
      <span className="output-count">
        {index + 1} / {count}
      </span>
      {count >= 2 && (
        <>
          <IconButton title="Previous output" icon={<ChevronLeft {...ICON} />} onClick={() => onSelect(index - 1)} />
          <IconButton title="Next output" icon={<ChevronRight {...ICON} />} onClick={() => onSelect(index + 1)} />
        </>
      )}
      {onExpand && <IconButton title="Expand outputs" icon={<Maximize2 {...ICON} />} onClick={onExpand} />}
    </div>
  );
}

function RunSettings({ preview }: { preview: NodeRunPreview }) {
  const { prompt, model, seed } = preview.context ?? {};
  return (
    <details className="output-settings">
      <summary>Run settings</summary>
      <dl>
        <dt>Prompt</dt>
        <dd>{prompt ?? "Not recorded"}</dd>
        <dt>Model</dt>
        <dd>{model ?? "Not reported"}</dd>
        <dt>Seed</dt>
        <dd>{seed ?? "Not reported"}</dd>
        <dt>Run</dt>
        <dd>{preview.runId}</dd>
      </dl>
    </details>
  );
}

// Dialogs leave the card: a card is moved by a transform, which would carry a fixed backdrop along.
function Overlay({ children }: { children: ReactNode }) {
  return createPortal(<div className="nodrag nowheel">{children}</div>, document.body);
}

const caption = (preview: NodeRunPreview) => (preview.previous ? "Previous run" : preview.intermediate ? "Intermediate preview" : "Run output");

/** A node's outputs under its card: gallery, run settings, board and input actions, pin and comparison. */
export function NodeOutputPanel({ preview, pinned, loadArtifact, onPin, onUnpin, onSave, onUse }: NodeOutputPanelProps) {
  const { index, select } = useSelection(preview);
  const [dialog, setDialog] = useState<"expanded" | "compare" | null>(null);
  if (!preview && !pinned) return null;
  const item = preview?.items[index];
  const final = finalPreview(preview);

  return (
    <section className="node-output nodrag nowheel" aria-label="Node output">
      {preview && item && (
        <>
          <p className={`output-caption${preview.previous ? " previous" : ""}`}>{caption(preview)}</p>
          <div className="output-item">
            <PreviewItemContent preview={preview} item={item} loadArtifact={loadArtifact} />
          </div>
          <Gallery preview={preview} index={index} onSelect={select} onExpand={() => setDialog("expanded")} />
          {final && finalMediaItem(item) && (
            <div className="output-actions">
              <button type="button" className="secondary-button" onClick={() => onSave(preview, item)}>
                Save to board
              </button>
              <button type="button" className="secondary-button" onClick={() => onUse(preview, item)}>
                Use as input
              </button>
            </div>
          )}
        </>
      )}
      {!preview && pinned && <p className="output-caption">Pinned output saved for comparison</p>}
      <div className="output-pins">
        {final && (
          <button type="button" className="secondary-button" title={PIN_HINT} onClick={onPin}>
            <Pin {...ICON} />
            {pinned ? "Replace pin" : "Pin output"}
          </button>
        )}
        {pinned && (
          <>
            <button type="button" className="secondary-button" disabled={!preview} onClick={() => setDialog("compare")}>
              <GitCompare {...ICON} />
              Compare outputs
            </button>
            <IconButton title="Unpin output" icon={<PinOff {...ICON} />} onClick={onUnpin} />
          </>
        )}
      </div>
      {/* Last, so that opening it never moves the actions out of a card's panel. */}
      {preview && item && <RunSettings preview={preview} />}

      {dialog === "expanded" && preview && item && (
        <Overlay>
          <ModalDialog heading="Generated outputs" closeLabel="Close generated outputs" onClose={() => setDialog(null)} className="output-dialog">
            <div className="output-item large">
              <PreviewItemContent preview={preview} item={item} loadArtifact={loadArtifact} />
            </div>
            <Gallery preview={preview} index={index} onSelect={select} />
          </ModalDialog>
        </Overlay>
      )}
      {dialog === "compare" && preview && item && pinned && (
        <Overlay>
          <ModalDialog heading="Compare outputs" closeLabel="Close comparison" onClose={() => setDialog(null)} className="output-dialog compare">
            <div className="output-comparison">
              <section aria-label="Pinned output">
                <h3>Pinned output</h3>
                <div className="output-item">
                  <PreviewItemContent preview={pinned} item={pinned.items[Math.min(index, pinned.items.length - 1)]} loadArtifact={loadArtifact} />
                </div>
                <RunSettings preview={pinned} />
              </section>
              <section aria-label="Current output">
                <h3>Current output</h3>
                <div className="output-item">
                  <PreviewItemContent preview={preview} item={item} loadArtifact={loadArtifact} />
                </div>
                <RunSettings preview={preview} />
              </section>
            </div>
          </ModalDialog>
        </Overlay>
      )}
    </section>
  );
}

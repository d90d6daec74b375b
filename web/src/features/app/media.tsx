// Media of the App view and the board: run artifacts and input files read through the backend
// into temporary local addresses, released when their element goes or the source changes.

import { useCallback } from "react";
import { Download, Loader2 } from "lucide-react";
import { useRuntime } from "../../backend/RuntimeContext";
import type { NodeRunPreviewItem } from "../../model/runs/node-preview";
import { fileNameOf, mediaKind, mediaTypeOf } from "../canvas/media";
import { useArtifactLoader, useArtifactUrl, type ArtifactLoader, type ArtifactUrl } from "../runs/useArtifactUrl";

const kindOf = (type: string | undefined) => mediaKind(type) ?? "file";

export interface ArtifactSource {
  runId: string;
  path: string;
  contentType?: string;
  name: string;
}

/** One run artifact's bytes, typed by its content type or else its path. */
function useArtifact(source: ArtifactSource): ArtifactUrl & { type: string | undefined } {
  const loader = useArtifactLoader();
  const type = source.contentType ?? mediaTypeOf(source.path);
  return { ...useArtifactUrl(loader, source.runId, source.path, type), type };
}

export type MediaPlace = "tile" | "card" | "lightbox";

export interface ResultMediaProps {
  runId: string;
  item: NodeRunPreviewItem | undefined;
  place: MediaPlace;
  caption?: string;
  onOpen?(): void;
}

/** One result of a run: its value as text, or its artifact as media. */
export function ResultMedia({ runId, item, place, onOpen }: ResultMediaProps) {
  if (item && Object.prototype.hasOwnProperty.call(item, "value")) {
    const value = item.value;
    const text = typeof value === "string" ? value : JSON.stringify(value, null, place === "lightbox" ? 2 : undefined);
    return <pre className={`result-value result-${place}`}>{text}</pre>;
  }
  if (!item?.artifact) return <div className={`result-frame result-${place}`} aria-hidden="true" />;
  const { artifact } = item;
  return <ArtifactMedia source={{ runId, path: artifact.path, contentType: artifact.content_type, name: artifact.name }} place={place} onOpen={onOpen} />;
}

function ArtifactMedia({ source, place, onOpen }: { source: ArtifactSource; place: MediaPlace; onOpen?(): void }) {
  const loaded = useArtifact(source);
  if (loaded.status !== "ready") {
    return (
      <div className={`result-frame result-${place}`} aria-busy="true">
        <Loader2 size={18} aria-hidden="true" className="spin" />
      </div>
    );
  }
  const kind = kindOf(loaded.type);
  if (kind === "image") {
    const image = <img src={loaded.url} alt={source.name} className={`result-media result-${place}`} />;
    if (place === "lightbox" || !onOpen) return image;
    return (
      <button type="button" className="result-open" aria-label={`Open ${source.name}`} onClick={onOpen}>
        {image}
      </button>
    );
  }
  if (kind === "video") {
    return place === "lightbox" ? (
      <video src={loaded.url} controls className={`result-media result-${place}`} />
    ) : (
      <video src={loaded.url} muted loop autoPlay playsInline className={`result-media result-${place}`} />
    );
  }
  if (kind === "audio") return <audio src={loaded.url} controls className="result-audio" />;
  return (
    <a href={loaded.url} download={source.name} className="result-download">
      <Download size={14} aria-hidden="true" />
      {source.name}
    </a>
  );
}

/** A board item's media: its state in words while it loads or when it cannot. */
export function BoardMedia({ source }: { source: ArtifactSource }) {
  const loaded = useArtifact(source);
  if (loaded.status === "loading" || loaded.status === "idle") return <p className="board-media-note">Loading result…</p>;
  if (loaded.status === "failed") return <p className="board-media-note">This run artifact is unavailable on this executor.</p>;
  const kind = kindOf(loaded.type);
  if (kind === "image") return <img src={loaded.url} alt={source.name} className="board-media" />;
  if (kind === "video") return <video src={loaded.url} controls preload="metadata" playsInline className="board-media" />;
  if (kind === "audio") return <audio src={loaded.url} controls className="board-audio" />;
  return (
    <a href={loaded.url} download={source.name} className="result-download">
      Download {source.name}
    </a>
  );
}

/** A workspace file a media input names: a still or a silent loop when it is media, and its name. */
export function InputFilePreview({ path }: { path: string }) {
  const type = mediaTypeOf(path);
  return (
    <div className="input-file-preview">
      {type !== undefined && <InputFileMedia path={path} type={type} />}
      <span className="input-file-name" title={path}>
        {fileNameOf(path)}
      </span>
    </div>
  );
}

function InputFileMedia({ path, type }: { path: string; type: string }) {
  const runtime = useRuntime();
  // Input files are read like artifacts, from the workspace rather than a run.
  const loader = useCallback<ArtifactLoader>((_run, file, contentType) => runtime.inputAssetBlob(file, contentType), [runtime]);
  const loaded = useArtifactUrl(loader, "", path, type);
  if (loaded.status !== "ready") return <div className="result-frame result-card" aria-busy={loaded.status === "loading"} />;
  if (type.startsWith("image/")) return <img src={loaded.url} alt="" className="input-file-media" />;
  if (type.startsWith("video/")) return <video src={loaded.url} muted playsInline className="input-file-media" />;
  return null;
}

import { Handle, Position } from "@xyflow/react";
import { Braces, File, Film, Image, Music, Type } from "lucide-react";
import { useContext, useEffect, useState } from "react";
import { friendlyType, portTypeKey, summarizeValue } from "../../../model/display";
import { GRAPH_INPUT_HANDLE } from "../../../model/graph";
import type { GraphInputCard } from "../card-nodes";
import { inputCardHasMedia } from "../card-layout";
import { LowDetailContext, useCardCallbacks } from "../CanvasContext";
import { fileNameOf, mediaKind, mediaTypeOf, type MediaKind } from "../media";
import { PlainHandles, cardView, readHeld, type HeldCardProps } from "./shared";

const ICON = { size: 16, "aria-hidden": true } as const;

function InputIcon({ type, media }: { type: string; media: MediaKind | undefined }) {
  if (media === "image") return <Image {...ICON} />;
  if (media === "video") return <Film {...ICON} />;
  if (media === "audio") return <Music {...ICON} />;
  if (type.startsWith("asset")) return <File {...ICON} />;
  if (type === "string") return <Type {...ICON} />;
  return <Braces {...ICON} />;
}

function GraphInputCardView({ id, data, selected, held }: HeldCardProps<GraphInputCard>) {
  const low = useContext(LowDetailContext);
  const layered = low === "layer" && !held;
  const { selectInput } = useCardCallbacks();
  const { name, definition, value, mode, layout } = data;
  const key = portTypeKey(definition.type);
  const media = inputCardHasMedia(definition, value);
  const path = media ? (value as string) : "";
  const type = media ? mediaTypeOf(path) : undefined;
  const classes = `graph-input-node t-${key}${mode === "easy" ? " easy" : ""}${selected ? " selected" : ""}${low ? " low-detail" : ""}`;
  const style = { width: layout.width, height: layout.height };

  if (low) {
    return (
      <div className={layered ? `${classes} layered` : classes} style={style}>
        {!layered && <div className="low-detail-title">{name}</div>}
        <PlainHandles nodeId={id} handles={layout.handles} />
      </div>
    );
  }
  const handle = layout.handles[0]!;
  return (
    <div className={classes} style={style} onDoubleClick={() => selectInput(name)}>
      <header className="input-card-header">
        <span className="card-icon">
          <InputIcon type={definition.type} media={mediaKind(type)} />
        </span>
        <div className="card-heading">
          <span className="card-title">{name}</span>
          {mode === "pro" && <span className="card-category">Workflow input · {friendlyType(definition.type)}</span>}
        </div>
      </header>
      {media ? (
        <div className="input-media">
          <InputPreview path={path} type={type} />
          <span className="input-file-name" title={path}>
            {fileNameOf(path)}
          </span>
        </div>
      ) : (
        <p className="input-summary" title={value === undefined ? "No value provided" : summarizeValue(value, 120)}>
          {value === undefined ? "No value provided" : summarizeValue(value, 72)}
        </p>
      )}
      <Handle
        type="source"
        position={Position.Right}
        id={GRAPH_INPUT_HANDLE}
        className={`port-handle port-${key}`}
        title={`Connect ${name}`}
        style={{ top: handle.y }}
      />
    </div>
  );
}

/**
 * The file's bytes as a temporary URL while the card shows it; nothing when they cannot be read
 * (the backend refuses files too large to read into the page).
 */
function InputPreview({ path, type }: { path: string; type: string | undefined }) {
  const { inputAssetBlob } = useCardCallbacks();
  const [url, setUrl] = useState<{ path: string; url: string } | null>(null);
  const kind = mediaKind(type);
  const readable = kind !== undefined && inputAssetBlob !== undefined;

  useEffect(() => {
    if (!readable || !type || !inputAssetBlob) return;
    let current: string | null = null;
    let gone = false;
    inputAssetBlob(path, type).then(
      (blob) => {
        if (gone) return;
        current = URL.createObjectURL(blob);
        setUrl({ path, url: current });
      },
      () => {
        if (!gone) setUrl(null);
      },
    );
    return () => {
      gone = true;
      if (current) URL.revokeObjectURL(current);
      setUrl(null);
    };
  }, [path, type, readable, inputAssetBlob]);

  const shown = url && url.path === path ? url.url : null;
  if (!shown) return <div className="input-preview empty" />;
  if (kind === "image") return <img className="input-preview nodrag" src={shown} alt="" draggable={false} />;
  if (kind === "video") return <video className="input-preview nodrag" src={shown} muted playsInline preload="metadata" />;
  return <audio className="input-preview nodrag nowheel" src={shown} controls />;
}

export const GraphInputNode = cardView(readHeld<GraphInputCard>, GraphInputCardView);

// The graph output card and the frames of editor groups and notes.

import { Handle, NodeResizeControl, Position, ResizeControlVariant, type NodeProps } from "@xyflow/react";
import { Flag, Frame, StickyNote } from "lucide-react";
import type { CSSProperties } from "react";
import { GROUP_COLOR, NOTE_COLOR } from "../../../model/editing/annotations";
import { GRAPH_OUTPUT_HANDLE } from "../../../model/graph";
import type { EditorGroupCard, EditorNoteCard, GraphOutputCard } from "../card-nodes";
import { OUTPUT_CARD, graphOutputCardLayout } from "../card-layout";
import { useCardCallbacks } from "../CanvasContext";
import { cardView } from "./shared";

const OUTPUT_HANDLE = graphOutputCardLayout().handles[0]!;

const readOutput = ({ data, selected }: NodeProps<GraphOutputCard>) => ({ data, selected });

function GraphOutputCardView({ data, selected }: ReturnType<typeof readOutput>) {
  const { name, reference } = data;
  return (
    <div className={`graph-output-node${selected ? " selected" : ""}`} style={{ width: OUTPUT_CARD.width, height: OUTPUT_CARD.height }}>
      <Handle type="target" position={Position.Left} id={GRAPH_OUTPUT_HANDLE} className="port-handle port-output" style={{ top: OUTPUT_HANDLE.y }} />
      <span className="card-icon">
        <Flag size={16} aria-hidden="true" />
      </span>
      <div className="card-heading">
        <span className="card-category">Workflow output</span>
        <span className="card-title">{name}</span>
        <span className="output-reference" title={reference.$ref}>
          {reference.$ref}
        </span>
      </div>
    </div>
  );
}

export const GraphOutputNode = cardView(readOutput, GraphOutputCardView);

export const MIN_FRAME = { width: 120, height: 80 } as const;

// Resized from the right and the bottom only, so that a resize never moves the frame.
function FrameResizers({ id, color }: { id: string; color: string }) {
  const { resizeEditorItem } = useCardCallbacks();
  const end = (_event: unknown, params: { width: number; height: number }) => resizeEditorItem(id, Math.round(params.width), Math.round(params.height));
  const common = { minWidth: MIN_FRAME.width, minHeight: MIN_FRAME.height, color, onResizeEnd: end };
  return (
    <>
      <NodeResizeControl {...common} position="right" variant={ResizeControlVariant.Line} />
      <NodeResizeControl {...common} position="bottom" variant={ResizeControlVariant.Line} />
      <NodeResizeControl {...common} position="bottom-right" className="frame-corner" />
    </>
  );
}

// A frame is as large as the widget has it, live while resized.
const readFrame = <T extends EditorGroupCard | EditorNoteCard>({ id, data, selected, width, height }: NodeProps<T>) => ({ id, data, selected, width, height });

function EditorGroupCardView({ id, data, selected, width, height }: ReturnType<typeof readFrame<EditorGroupCard>>) {
  const { state } = data;
  const color = state.color ?? GROUP_COLOR;
  return (
    <div className={`editor-group-node${selected ? " selected" : ""}`} style={{ "--frame-color": color, width, height } as CSSProperties}>
      {selected && <FrameResizers id={id} color={color} />}
      <header className="frame-header">
        <Frame size={14} aria-hidden="true" />
        <span className="frame-title">{state.title}</span>
        <span className="frame-count">{state.node_ids.length} nodes</span>
      </header>
    </div>
  );
}

export const EditorGroupNode = cardView(readFrame<EditorGroupCard>, EditorGroupCardView);

function EditorNoteCardView({ id, data, selected, width, height }: ReturnType<typeof readFrame<EditorNoteCard>>) {
  const { state } = data;
  const color = state.color ?? NOTE_COLOR;
  return (
    <div className={`editor-note-node${selected ? " selected" : ""}`} style={{ "--frame-color": color, width, height } as CSSProperties}>
      {selected && <FrameResizers id={id} color={color} />}
      <header className="frame-header">
        <StickyNote size={14} aria-hidden="true" />
        <span className="frame-title">Note</span>
      </header>
      <p className="note-text">{state.text}</p>
    </div>
  );
}

export const EditorNoteNode = cardView(readFrame<EditorNoteCard>, EditorNoteCardView);

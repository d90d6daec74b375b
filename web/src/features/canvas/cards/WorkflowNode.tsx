// The card of one graph node. It shows the sections its layout lists, each of the fixed height
// card-layout.ts gives it, and its handles sit where that layout says, so the widget never needs
// to measure it.

import { Handle, Position, type NodeHandle } from "@xyflow/react";
import { ChevronDown, ChevronRight, Download, GitCompare, Link2, Lock } from "lucide-react";
import { useContext, useEffect, useRef } from "react";
import { type CategoryKey, categoryKey, categoryTitle, friendlyLabel, friendlyType, portTypeKey } from "../../../model/display";
import { BUILTIN_PROVIDER_ID, ORDER_INPUT_HANDLE, ORDER_OUTPUT_HANDLE, argumentPathHandle, isGraphReference, providerId } from "../../../model/graph";
import type { WorkflowNode as GraphNode } from "../../../model/documents";
import { MODEL_FIELD } from "../../../model/models";
import { CategoryIcon } from "../../../ui/CategoryIcon";
import { IconButton } from "../../../ui/IconButton";
import { ModelMark } from "../../../ui/ModelMark";
import { NetworkBadge } from "../../../ui/NetworkBadge";
import type { WorkflowCard } from "../card-nodes";
import { CARD, type ModelRow, type WorkflowCardLayout } from "../card-layout";
import { LowDetailContext, useCardCallbacks } from "../CanvasContext";
import { NodeRunExecution, NodeRunOutput } from "../../runs/NodeRun";
import { InlinePrompt, MaterialEditor } from "./CardEditors";
import { PlainHandles, cardView, readHeld, type HeldCardProps } from "./shared";

const ordinalText = (ordinal: number) => String(ordinal).padStart(2, "0");

function WorkflowNodeCard({ id, data, selected, held }: HeldCardProps<WorkflowCard>) {
  const low = useContext(LowDetailContext);
  const layered = low === "layer" && !held;
  const { node, entry, ordinal, mode, layout } = data;
  const category = categoryKey(entry?.category);
  const pro = mode === "pro";
  const title = entry?.title ?? node.kind;
  const classes = [
    "workflow-node",
    `cat-${category}`,
    !pro && "creative-node",
    layout.creative && "creative-media-node",
    selected && "selected",
    low && "low-detail",
  ]
    .filter(Boolean)
    .join(" ");

  useHandleUpdates(id, layout);

  if (low) {
    return (
      <div className={layered ? `${classes} layered` : classes} style={{ width: layout.width, height: layout.height }}>
        {!layered && <div className="card-strip" />}
        {!layered && <div className="low-detail-title">{title}</div>}
        <PlainHandles nodeId={id} handles={layout.handles} />
      </div>
    );
  }

  const provider = entry ? providerId(entry) : (node.provider ?? BUILTIN_PROVIDER_ID);
  return (
    <div className={classes} style={{ width: layout.width, height: layout.height }}>
      <div className="card-strip" />
      <Handle type="target" position={Position.Top} id={ORDER_INPUT_HANDLE} className="order-handle" title="Ordering dependency" />
      <header className="card-header">
        <span className="card-icon">
          <CategoryIcon category={category} size={pro ? 18 : 16} />
        </span>
        <div className="card-heading">
          {pro && <span className="card-category">{categoryTitle(category)}</span>}
          <span className="card-title" title={title}>
            {title}
          </span>
          {pro && <span className="card-id">{node.id}</span>}
        </div>
        {pro && (
          <div className="card-ordinal" title={`Node ${ordinal}`}>
            <span>Node</span>
            <strong>{ordinalText(ordinal)}</strong>
          </div>
        )}
      </header>
      {layout.execution && (
        <div className="card-execution nodrag">
          <NodeRunExecution nodeId={id} mode={mode} />
        </div>
      )}
      {layout.badge && (
        <div className="card-badge">
          <NetworkBadge entry={entry} />
        </div>
      )}
      {layout.creative && <MediaStage nodeId={id} category={category} output={layout.stageOutput} height={layout.outputArea} />}
      {layout.fold && <EditDisclosure nodeId={id} open={layout.fold.open} />}
      {layout.prompt && <InlinePrompt node={node} />}
      {layout.model && <CardModelRow node={node} row={layout.model} />}
      {layout.material && <MaterialEditor node={node} material={layout.material} />}
      {layout.output && (
        <div className="card-output nodrag nowheel" style={{ height: layout.outputArea - CARD.outputGap }}>
          <NodeRunOutput nodeId={id} />
        </div>
      )}
      <Ports layout={layout} pro={pro} />
      {layout.chips.length > 0 && (
        <div className="card-chips">
          {layout.chips.map((chip) => (
            <span key={chip.name} className={`param-chip ${chip.kind}`} title={`${chip.label}: ${chip.text}`}>
              {chip.kind === "secret" && <Lock size={11} aria-hidden="true" />}
              <span className="param-chip-label">{chip.label}</span>
              <span className="param-chip-text">{chip.text}</span>
            </span>
          ))}
        </div>
      )}
      {pro && (
        <footer className="card-footer">
          <span>{provider}</span>
          <span className="card-kind" title={node.kind}>
            {node.kind}
          </span>
          {node.execution?.cache === "never" && <span className="cache-flag">Cache off</span>}
        </footer>
      )}
      <Handle type="source" position={Position.Bottom} id={ORDER_OUTPUT_HANDLE} className="order-handle" title="Ordering dependency" />
    </div>
  );
}

/** A creative card's media stage: the node's run output, as high as its layout says, once there is one; else a placeholder. */
function MediaStage({ nodeId, category, output, height }: { nodeId: string; category: CategoryKey; output: boolean; height: number }) {
  return (
    <div className={`card-media-stage${output ? " has-output nodrag nowheel" : ""}`} style={output ? { height } : undefined}>
      {output ? (
        <NodeRunOutput nodeId={nodeId} />
      ) : (
        <>
          <CategoryIcon category={category} size={28} />
          <span>Output appears here after a run</span>
        </>
      )}
    </div>
  );
}

/** The fold of a creative card's prompt and model under its output; the canvas keeps it open or not. */
function EditDisclosure({ nodeId, open }: { nodeId: string; open: boolean }) {
  const { toggleEdit } = useCardCallbacks();
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <button type="button" className="card-disclosure nodrag" aria-expanded={open} onClick={() => toggleEdit(nodeId)}>
      <Chevron size={14} aria-hidden="true" />
      Edit prompt &amp; model
    </button>
  );
}

/** The node's model among the target's, with Install for a missing one and a comparison of several. */
function CardModelRow({ node, row }: { node: GraphNode; row: ModelRow }) {
  const { setArgument, onInstallModel, onRaceModels } = useCardCallbacks();
  const { current, missing } = row;
  return (
    <div className={`card-model-row nodrag nowheel${missing ? " missing" : ""}`}>
      <ModelMark model={current} missing={missing} className="card-model-mark" />
      <select
        aria-label="Model"
        title={`Model: ${current ?? "default"}`}
        value={current ?? ""}
        onChange={(event) => setArgument(node.id, MODEL_FIELD, event.target.value === "" ? undefined : event.target.value)}
      >
        {current === undefined && <option value="">Default model</option>}
        {row.candidates.map((model) => (
          <option key={model} value={model}>
            {model}
          </option>
        ))}
      </select>
      {row.install && current !== undefined && (
        <IconButton title={`Install ${current}`} icon={<Download size={14} aria-hidden="true" />} onClick={() => onInstallModel(current)} />
      )}
      {row.race.length > 0 && (
        <IconButton
          title={`Compare the first ${row.race.length} models on the selected executor`}
          label="Compare models"
          icon={<GitCompare size={14} aria-hidden="true" />}
          onClick={() => onRaceModels(node.id, row.race)}
        />
      )}
    </div>
  );
}

/**
 * A card whose handles changed without changing its size asks the widget to find them again (a
 * change of size makes the widget measure the card anyway).
 */
function useHandleUpdates(id: string, layout: WorkflowCardLayout) {
  const { updateHandles } = useCardCallbacks();
  const signature = handleSignature(layout.handles);
  const last = useRef({ signature, width: layout.width, height: layout.height });
  useEffect(() => {
    const before = last.current;
    last.current = { signature, width: layout.width, height: layout.height };
    if (before.signature !== signature && before.width === layout.width && before.height === layout.height) updateHandles(id);
  }, [id, signature, layout.width, layout.height, updateHandles]);
}

const handleSignature = (handles: readonly NodeHandle[]) => handles.map((handle) => `${handle.id}@${handle.y}`).join("|");

function Ports({ layout, pro }: { layout: WorkflowCardLayout; pro: boolean }) {
  const { inputs, outputs, handles } = layout;
  const height = layout.firstRow - layout.portsTop + layout.rows * CARD.portRow + CARD.portsPadding;
  if (inputs.length === 0 && outputs.length === 0) {
    return (
      <div className="card-ports empty" style={{ height }}>
        No ports
      </div>
    );
  }
  // Handles are placed against the card itself, at the layout's offsets.
  const tops = new Map(handles.map((handle) => [`${handle.type}:${handle.id}`, { top: handle.y }]));
  const at = (type: "source" | "target", handleId: string) => tops.get(`${type}:${handleId}`);
  return (
    <div className="card-ports" style={{ height }}>
      <div className="port-column inputs">
        {pro && <div className="port-heading">Inputs {inputs.length}</div>}
        {inputs.map(({ field, nested, referenced, wired, required }) => {
          const key = portTypeKey(field.type);
          const name = pro ? field.name : friendlyLabel(field.name);
          return (
            <div key={field.name} className="port-group">
              <div className="port-row" title={pro ? `${field.name}: ${field.type}` : `${name} · ${friendlyType(field.type)}`}>
                <Handle
                  type="target"
                  position={Position.Left}
                  id={field.name}
                  className={`port-handle port-${key}${referenced ? " wired" : ""}`}
                  style={at("target", field.name)}
                />
                <span className="port-name">{name}</span>
                {wired && (
                  <span className="port-link" title="Connected input">
                    <Link2 size={11} aria-hidden="true" />
                  </span>
                )}
                {required && <span className="port-required">Required</span>}
              </div>
              {nested.map((port) => {
                const handleId = argumentPathHandle(port.path);
                return (
                  <div key={handleId} className="port-row nested" title={`${port.label}: ${port.type}`}>
                    <Handle
                      type="target"
                      position={Position.Left}
                      id={handleId}
                      className={`port-handle port-${portTypeKey(port.type)}${isGraphReference(port.value) ? " wired" : ""}`}
                      style={at("target", handleId)}
                    />
                    <span className="port-name">{port.label}</span>
                  </div>
                );
              })}
            </div>
          );
        })}
      </div>
      <div className="port-column outputs">
        {pro && <div className="port-heading">Outputs {outputs.length}</div>}
        {outputs.map((output) => {
          const key = portTypeKey(output.type);
          const name = pro ? output.name : friendlyLabel(output.name);
          return (
            <div
              key={output.name}
              className="port-row output"
              title={pro ? `${output.name}: ${output.type}` : `${name} · ${friendlyType(output.type)}`}
            >
              {pro && <span className="port-type">{friendlyType(output.type)}</span>}
              <span className="port-name">{name}</span>
              <Handle
                type="source"
                position={Position.Right}
                id={output.name}
                className={`port-handle port-${key}`}
                style={at("source", output.name)}
              />
            </div>
          );
        })}
      </div>
    </div>
  );
}

export const WorkflowNode = cardView(readHeld<WorkflowCard>, WorkflowNodeCard);

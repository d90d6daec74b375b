// The inspectors of a graph input, a graph output, a group and a note, and the summary of a
// selection of several nodes.

import { Trash2 } from "lucide-react";
import type { CatalogEntry } from "../../model/catalog";
import type { EditorGroupState, EditorNoteState, EditorSidecar, GraphInputDefinition, InputValues, WorkflowGraph } from "../../model/documents";
import { GROUP_COLOR, NOTE_COLOR } from "../../model/editing/annotations";
import type { FieldType, JsonValue } from "../../model/json";
import type { OstrelMode } from "../../model/modes";
import { NumberBox } from "../../ui/NumberBox";
import { ConstantEditor } from "./ConstantEditor";
import { InspectorRow, InspectorSection, ReferenceSelect, RenameBox, Switch } from "./controls";
import { FRAME_MINIMUM, frameSize, inputTypeChoices, inputValueField, outputSourceOptions, shownInputValue } from "./graph-fields";
import type { EditorItem } from "./panel";

function DeleteButton({ label, onClick }: { label: string; onClick(): void }) {
  return (
    <button type="button" className="secondary-button danger-button" onClick={onClick}>
      <Trash2 size={14} aria-hidden="true" />
      {label}
    </button>
  );
}

export interface InputInspectorProps {
  graph: WorkflowGraph;
  inputs: InputValues;
  name: string;
  mode: OstrelMode;
  onSetInputDefinition(name: string, changes: Partial<GraphInputDefinition>): void;
  onSetInputValue(name: string, value: JsonValue | undefined): void;
  onRenameInput(name: string, desired: string): void;
  onDeleteInput(name: string): void;
}

export function InputInspector({ graph, inputs, name, mode, onSetInputDefinition, onSetInputValue, onRenameInput, onDeleteInput }: InputInspectorProps) {
  const definition = graph.inputs[name];
  if (!definition) return null;
  const pro = mode === "pro";
  return (
    <div className="item-inspector">
      {pro ? (
        <InspectorSection title="Definition">
          <InspectorRow label="Input ID">
            <RenameBox label="Input ID" name={name} onRename={(desired) => onRenameInput(name, desired)} />
          </InspectorRow>
          <InspectorRow label="Type">
            <select
              aria-label="Type"
              value={definition.type}
              onChange={(event) => onSetInputDefinition(name, { type: event.target.value as FieldType })}
            >
              {inputTypeChoices(definition.type).map((type) => (
                <option key={type} value={type}>
                  {type}
                </option>
              ))}
            </select>
          </InspectorRow>
          <InspectorRow label="Required">
            <Switch label="Required" checked={definition.required === true} onChange={(required) => onSetInputDefinition(name, { required })} />
          </InspectorRow>
        </InspectorSection>
      ) : (
        definition.description && <p className="inspector-note">{definition.description}</p>
      )}
      <InspectorSection title="Value">
        <ConstantEditor
          field={inputValueField(name, definition)}
          value={shownInputValue(inputs, name, definition)}
          onChange={(value) => onSetInputValue(name, value)}
        />
        {!pro && definition.required === true && <p className="inspector-description">This value is required before running.</p>}
      </InspectorSection>
      <DeleteButton label="Delete input" onClick={() => onDeleteInput(name)} />
    </div>
  );
}

export interface OutputInspectorProps {
  graph: WorkflowGraph;
  catalog: readonly CatalogEntry[];
  name: string;
  onSetOutputSource(name: string, reference: string): void;
  onRenameOutput(name: string, desired: string): void;
  onDeleteOutput(name: string): void;
}

export function OutputInspector({ graph, catalog, name, onSetOutputSource, onRenameOutput, onDeleteOutput }: OutputInspectorProps) {
  const output = graph.outputs[name];
  if (!output) return null;
  const options = outputSourceOptions(graph, catalog);
  return (
    <div className="item-inspector">
      <InspectorRow label="Output ID">
        <RenameBox label="Output ID" name={name} onRename={(desired) => onRenameOutput(name, desired)} />
      </InspectorRow>
      <InspectorRow label="Source">
        <ReferenceSelect
          label="Source"
          options={options.length > 0 ? options : [{ value: output.$ref, label: output.$ref }]}
          current={output.$ref}
          onChoose={(reference) => onSetOutputSource(name, reference)}
        />
      </InspectorRow>
      <DeleteButton label="Delete output" onClick={() => onDeleteOutput(name)} />
    </div>
  );
}

export interface EditorItemInspectorProps {
  sidecar: EditorSidecar;
  id: string;
  item: EditorItem;
  onUpdateGroup(name: string, changes: Partial<EditorGroupState>): void;
  onUpdateNote(name: string, changes: Partial<EditorNoteState>): void;
  onDeleteEditorItem(id: string): void;
}

interface FrameSizeProps {
  width: number;
  height: number;
  onResize(size: { width: number } | { height: number }): void;
}

function FrameSize({ width, height, onResize }: FrameSizeProps) {
  const resize = (member: "width" | "height") => (text: string) => {
    const size = frameSize(text);
    if (size !== undefined) onResize(member === "width" ? { width: size } : { height: size });
  };
  return (
    <div className="inspector-pair">
      <InspectorRow label="Width">
        <NumberBox ariaLabel="Width" value={width} min={FRAME_MINIMUM.width} step="any" onText={resize("width")} />
      </InspectorRow>
      <InspectorRow label="Height">
        <NumberBox ariaLabel="Height" value={height} min={FRAME_MINIMUM.height} step="any" onText={resize("height")} />
      </InspectorRow>
    </div>
  );
}

function ColorRow({ color, onChange }: { color: string; onChange(color: string): void }) {
  return (
    <InspectorRow label="Color">
      <input type="color" aria-label="Color" value={color} onChange={(event) => onChange(event.target.value)} />
    </InspectorRow>
  );
}

export function EditorItemInspector({ sidecar, id, item, onUpdateGroup, onUpdateNote, onDeleteEditorItem }: EditorItemInspectorProps) {
  if (item.kind === "group") {
    const group = sidecar.groups![item.name]!;
    const change = (changes: Partial<EditorGroupState>) => onUpdateGroup(item.name, changes);
    return (
      <div className="item-inspector">
        <InspectorRow label="Title">
          <input type="text" aria-label="Title" value={group.title} onChange={(event) => change({ title: event.target.value })} />
        </InspectorRow>
        <ColorRow color={group.color ?? GROUP_COLOR} onChange={(color) => change({ color })} />
        <FrameSize width={group.width} height={group.height} onResize={change} />
        <h3 className="inspector-subhead">Members</h3>
        <ul className="inspector-list">
          {group.node_ids.map((nodeId) => (
            <li key={nodeId}>{nodeId}</li>
          ))}
        </ul>
        <DeleteButton label="Delete group" onClick={() => onDeleteEditorItem(id)} />
      </div>
    );
  }
  if (item.kind === "note") {
    const note = sidecar.notes![item.name]!;
    const change = (changes: Partial<EditorNoteState>) => onUpdateNote(item.name, changes);
    return (
      <div className="item-inspector">
        <InspectorRow label="Note">
          <textarea aria-label="Note" rows={7} value={note.text} onChange={(event) => change({ text: event.target.value })} />
        </InspectorRow>
        <ColorRow color={note.color ?? NOTE_COLOR} onChange={(color) => change({ color })} />
        <FrameSize width={note.width} height={note.height} onResize={change} />
        <DeleteButton label="Delete note" onClick={() => onDeleteEditorItem(id)} />
      </div>
    );
  }
  return <p className="inspector-empty">Editor item unavailable</p>;
}

export function MultiSelection({ ids }: { ids: readonly string[] }) {
  return (
    <div className="item-inspector">
      <h3 className="inspector-subhead">{ids.length} selected nodes</h3>
      <ul className="inspector-list">
        {ids.map((id) => (
          <li key={id}>{id}</li>
        ))}
      </ul>
    </div>
  );
}

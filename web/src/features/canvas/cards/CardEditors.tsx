// The editors a workflow card holds inline: the prompt, and a material card's primary argument.

import { memo, useState } from "react";
import type { CatalogField } from "../../../model/catalog";
import { friendlyLabel, textValue } from "../../../model/display";
import type { WorkflowNode as GraphNode } from "../../../model/documents";
import { isGraphReference } from "../../../model/graph";
import { parseJsonValue, type JsonValue } from "../../../model/json";
import { FieldChoiceEditor, FiniteSelect } from "../../../ui/FieldChoiceEditors";
import { NumberBox } from "../../../ui/NumberBox";
import { readNumberText } from "../../../ui/field-choice-editors";
import type { MaterialField } from "../card-layout";
import { useCardCallbacks } from "../CanvasContext";

// Typing, clicking and scrolling in these neither drags the card nor pans or zooms the canvas.
const FIELD = "nodrag nowheel";

const argumentOf = (node: GraphNode, name: string): JsonValue | undefined =>
  Object.prototype.hasOwnProperty.call(node.arguments, name) ? node.arguments[name] : undefined;

export const InlinePrompt = memo(function InlinePrompt({ node }: { node: GraphNode }) {
  const { setArgument } = useCardCallbacks();
  return (
    <div className="card-editor">
      <span className="card-editor-label">Prompt</span>
      <textarea
        className={FIELD}
        rows={3}
        aria-label={`Prompt for ${node.id}`}
        placeholder="Describe the output"
        value={textValue(argumentOf(node, "prompt"))}
        onChange={(event) => setArgument(node.id, "prompt", event.target.value)}
      />
    </div>
  );
});

interface MaterialProps {
  node: GraphNode;
  material: MaterialField;
}

export const MaterialEditor = memo(function MaterialEditor({ node, material }: MaterialProps) {
  const label = friendlyLabel(material.field.name);
  return (
    <div className="card-editor">
      <span className="card-editor-label">{label}</span>
      <MaterialControl node={node} material={material} name={`${label} for ${node.id}`} />
    </div>
  );
});

function MaterialControl({ node, material, name }: MaterialProps & { name: string }) {
  const { setArgument } = useCardCallbacks();
  const { field, editor } = material;
  const value = argumentOf(node, field.name);
  const set = (next: JsonValue | undefined) => setArgument(node.id, field.name, next);
  switch (editor.kind) {
    case "choice-value":
      return (
        <FiniteSelect
          className={FIELD}
          ariaLabel={name}
          choices={editor.options}
          value={typeof value === "string" ? value : undefined}
          emptyLabel="Choose an option"
          onChange={set}
        />
      );
    case "field-choice":
      return <FieldChoiceEditor className={FIELD} ariaLabel={name} field={field} choices={editor.choices} value={value} onChange={set} />;
    case "boolean":
      return (
        <label className={`card-switch ${FIELD}`}>
          <input type="checkbox" aria-label={name} checked={value === true} onChange={(event) => set(event.target.checked)} />
          {value === true ? "On" : "Off"}
        </label>
      );
    case "number":
      return <MaterialNumber field={field} name={name} value={value} set={set} />;
    case "text-area":
      return <textarea className={FIELD} rows={3} aria-label={name} value={textValue(value)} onChange={(event) => set(event.target.value)} />;
    case "text":
      return <input type="text" className={FIELD} aria-label={name} value={textValue(value)} onChange={(event) => set(event.target.value)} />;
    case "connected":
      return <input type="text" className={FIELD} aria-label={name} readOnly value="Connected value" />;
    case "asset": {
      const connected = isGraphReference(value);
      return (
        <input
          type="text"
          className={FIELD}
          aria-label={name}
          placeholder="Choose or connect media"
          readOnly={connected}
          value={connected ? "Connected media" : textValue(value)}
          onChange={(event) => set(event.target.value)}
        />
      );
    }
    case "join":
      return <JoinParts items={Array.isArray(value) ? value : []} name={name} set={set} />;
    case "json":
      return <JsonArgument value={value} name={name} set={set} />;
  }
}

function MaterialNumber({ field, name, value, set }: { field: CatalogField; name: string; value: JsonValue | undefined; set(value: JsonValue | undefined): void }) {
  return (
    <NumberBox
      className={FIELD}
      ariaLabel={name}
      value={typeof value === "number" ? value : undefined}
      min={field.minimum}
      max={field.maximum}
      step={field.step ?? (field.type === "integer" ? 1 : "any")}
      onText={(text) => {
        if (text.trim() === "" && field.required !== true) {
          set(undefined);
          return;
        }
        const number = readNumberText(text, field.type);
        if (number !== undefined) set(number);
      }}
    />
  );
}

function JoinParts({ items, name, set }: { items: JsonValue[]; name: string; set(value: JsonValue): void }) {
  return (
    <div className="card-list">
      {items.map((item, index) => {
        const connected = isGraphReference(item);
        return (
          <input
            key={index}
            type="text"
            className={FIELD}
            aria-label={`${name} ${index + 1}`}
            readOnly={connected}
            value={connected ? "Connected value" : typeof item === "string" ? item : ""}
            onChange={(event) => set(items.map((existing, at) => (at === index ? event.target.value : existing)))}
          />
        );
      })}
    </div>
  );
}

function JsonArgument({ value, name, set }: { value: JsonValue | undefined; name: string; set(value: JsonValue): void }) {
  // What is being typed stays until the area loses focus; text that does not parse stays too.
  const [draft, setDraft] = useState<string | null>(null);
  const text = draft ?? JSON.stringify(value ?? {}, null, 2);
  return (
    <textarea
      className={`${FIELD} card-json`}
      rows={3}
      aria-label={name}
      spellCheck={false}
      value={text}
      onChange={(event) => setDraft(event.target.value)}
      onBlur={() => {
        if (draft === null) return;
        try {
          set(parseJsonValue(draft, "node argument JSON"));
          setDraft(null);
        } catch {
          // Kept for the user to correct; the argument keeps its last valid value.
        }
      }}
    />
  );
}

// The editor of a constant value, one component per kind of field, chosen by `constantEditorKind`.

import { useEffect, useRef, useState, type ComponentType } from "react";
import type { CatalogField } from "../../model/catalog";
import { friendlyLabel, textValue } from "../../model/display";
import { fieldChoices, numberPresets } from "../../model/field-choices";
import type { FieldType, JsonValue } from "../../model/json";
import { FieldChoiceEditor, NumberPresetEditor } from "../../ui/FieldChoiceEditors";
import { NumberBox } from "../../ui/NumberBox";
import type { ReferenceOption } from "./arguments";
import { Switch } from "./controls";
import {
  constantEditorKind,
  jsonEditorValue,
  jsonText,
  numberStep,
  parseJsonText,
  readNumber,
  sliderBounds,
  type ConstantEditorKind,
} from "./editors";
import { SchemaValueEditor } from "./SchemaValueEditor";

export interface ConstantEditorProps {
  field: CatalogField;
  value: JsonValue | undefined;
  /** A new value, or none (the caller decides what none means). */
  onChange(value: JsonValue | undefined): void;
  /** The reference options for a field type; the structured editors offer them. */
  referenceOptions?: (type: FieldType) => ReferenceOption[];
  /** The accessible name of the control; the field's name read aloud when not given. */
  label?: string;
}

type EditorProps = Required<Pick<ConstantEditorProps, "label">> & ConstantEditorProps;

function SchemaEditor({ field, value, onChange, referenceOptions, label }: EditorProps) {
  return <SchemaValueEditor schema={field.value_schema!} value={value} onChange={onChange} referenceOptions={referenceOptions} label={label} />;
}

function ChoiceEditor({ field, value, onChange, label }: EditorProps) {
  return <FieldChoiceEditor field={field} choices={fieldChoices(field) ?? []} value={value} onChange={onChange} ariaLabel={label} />;
}

function SwitchEditor({ value, onChange, label }: EditorProps) {
  return <Switch label={label} checked={value === true} onChange={onChange} />;
}

function SliderEditor({ field, value, onChange, label }: EditorProps) {
  const { minimum, maximum, step } = sliderBounds(field);
  const number = typeof value === "number" ? value : undefined;
  const write = (text: string) => onChange(readNumber(text, field.type, minimum));
  return (
    <div className="inspector-slider">
      <input type="range" aria-label={label} min={minimum} max={maximum} step={step} value={number ?? minimum} onChange={(event) => write(event.target.value)} />
      <NumberBox ariaLabel={label} value={number} min={minimum} max={maximum} step={step} onText={write} />
    </div>
  );
}

function PresetEditor({ field, value, onChange }: EditorProps) {
  return <NumberPresetEditor field={field} presets={numberPresets(field) ?? []} value={value} onChange={onChange} />;
}

function NumberEditor({ field, value, onChange, label }: EditorProps) {
  return (
    <NumberBox
      ariaLabel={label}
      value={typeof value === "number" ? value : undefined}
      min={field.minimum}
      max={field.maximum}
      step={numberStep(field)}
      onText={(text) => onChange(readNumber(text, field.type, field.minimum ?? 0))}
    />
  );
}

/**
 * JSON text applied as soon as it parses, then shown again in its indented form; text that does
 * not parse stays, marked, until it does or the value changes elsewhere.
 */
function JsonEditor({ field, value, onChange, label }: EditorProps) {
  const shownValue = jsonEditorValue(field.type, value);
  const valueText = jsonText(shownValue);
  const [text, setText] = useState(valueText);
  const [valid, setValid] = useState(true);
  const applied = useRef(valueText);
  useEffect(() => {
    if (valueText === applied.current) return;
    applied.current = valueText;
    setText(valueText);
    setValid(true);
  }, [valueText]);
  return (
    <textarea
      className={valid ? "inspector-json" : "inspector-json invalid"}
      aria-label={label}
      aria-invalid={!valid}
      rows={5}
      spellCheck={false}
      value={text}
      onChange={(event) => {
        const parsed = parseJsonText(event.target.value);
        if (parsed === undefined) {
          setText(event.target.value);
          setValid(false);
          return;
        }
        const indented = jsonText(parsed);
        applied.current = indented;
        setText(indented);
        setValid(true);
        onChange(parsed);
      }}
    />
  );
}

function LongTextEditor({ value, onChange, label }: EditorProps) {
  return <textarea aria-label={label} rows={4} value={textValue(value)} onChange={(event) => onChange(event.target.value)} />;
}

function TextEditor({ value, onChange, label }: EditorProps) {
  return <input type="text" aria-label={label} value={textValue(value)} onChange={(event) => onChange(event.target.value)} />;
}

const EDITORS: Record<ConstantEditorKind, ComponentType<EditorProps>> = {
  schema: SchemaEditor,
  choice: ChoiceEditor,
  switch: SwitchEditor,
  slider: SliderEditor,
  presets: PresetEditor,
  number: NumberEditor,
  json: JsonEditor,
  "long-text": LongTextEditor,
  text: TextEditor,
};

export function ConstantEditor(props: ConstantEditorProps) {
  const Editor = EDITORS[constantEditorKind(props.field)];
  return <Editor {...props} label={props.label ?? friendlyLabel(props.field.name)} />;
}

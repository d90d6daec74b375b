// The App view's form: one control per visible graph input, over the document's input values.

import { Lock, Sparkles } from "lucide-react";
import type { AppField } from "../../model/app-mode";
import type { InputValues } from "../../model/documents";
import { friendlyType, summarizeValue, textValue } from "../../model/display";
import type { JsonValue } from "../../model/json";
import { FieldChoiceEditor, FiniteSelect, NumberPresetEditor } from "../../ui/FieldChoiceEditors";
import { readNumberText } from "../../ui/field-choice-editors";
import { NumberBox } from "../../ui/NumberBox";
import { Switch } from "../inspectors/controls";
import { fieldControl, isPromptField, sliderPosition } from "./app-view-rules";
import { InputFilePreview } from "./media";

const LOCKED_SUMMARY_LIMIT = 96;

export interface AppFormProps {
  fields: readonly AppField[];
  inputs: InputValues;
  /** An input's new value; none removes it. */
  onChange(name: string, value: JsonValue | undefined): void;
  onEditInputs(): void;
}

export function AppForm({ fields, inputs, onChange, onEditInputs }: AppFormProps) {
  if (fields.length === 0) {
    return (
      <div className="app-form-empty">
        <p>This workflow has no inputs.</p>
        <button type="button" className="secondary-button" onClick={onEditInputs}>
          Edit workflow inputs
        </button>
      </div>
    );
  }
  return (
    <div className="app-form">
      {fields.map((field) => {
        const value = Object.prototype.hasOwnProperty.call(inputs, field.name) ? inputs[field.name] : field.definition.default;
        return <AppFormField key={field.name} field={field} value={value} onChange={(next) => onChange(field.name, next)} />;
      })}
    </div>
  );
}

interface FieldProps {
  field: AppField;
  value: JsonValue | undefined;
  onChange(value: JsonValue | undefined): void;
}

function AppFormField({ field, value, onChange }: FieldProps) {
  const { definition, label, locked } = field;
  return (
    <div className="app-field" role="group" aria-label={label}>
      <div className="app-field-head">
        <span className="app-field-label">
          {isPromptField(field) && <Sparkles size={12} aria-hidden="true" className="app-field-star" />}
          {label}
          {definition.required === true && <span className="app-field-required">*</span>}
        </span>
        <span className="app-field-type">
          {locked ? (
            <>
              <Lock size={11} aria-hidden="true" /> locked
            </>
          ) : (
            friendlyType(definition.type)
          )}
        </span>
      </div>
      <FieldControl field={field} value={value} onChange={onChange} />
      {definition.description && !locked && <p className="app-field-description">{definition.description}</p>}
    </div>
  );
}

function FieldControl({ field, value, onChange }: FieldProps) {
  const { name, definition, label } = field;
  const control = fieldControl(field, value);
  switch (control.kind) {
    case "locked":
      return (
        <span className="app-field-locked" title="Locked in this app">
          {summarizeValue(value, LOCKED_SUMMARY_LIMIT)}
        </span>
      );
    case "switch":
      return <Switch label={label} checked={value === true} onChange={onChange} />;
    case "choice-editor":
      return <FieldChoiceEditor field={{ name, required: definition.required }} choices={control.choices} value={value} onChange={onChange} ariaLabel={label} />;
    case "choice-buttons":
      return (
        <div className="app-choice-buttons" role="group" aria-label={label}>
          {control.choices.map((choice) => (
            <button key={String(choice)} type="button" aria-pressed={value === choice} onClick={() => onChange(choice)}>
              {String(choice)}
            </button>
          ))}
        </div>
      );
    case "finite-select":
      return (
        <FiniteSelect
          choices={control.choices}
          value={typeof value === "string" || typeof value === "number" ? value : undefined}
          onChange={onChange}
          ariaLabel={label}
          emptyLabel={definition.required === true ? "Choose an option" : "Use default"}
        />
      );
    case "presets":
      return <NumberPresetEditor field={{ ...definition, name }} presets={control.presets} value={value} onChange={onChange} />;
    case "number": {
      const integer = definition.type === "integer";
      const step = definition.step ?? (integer ? 1 : "any");
      return (
        <div className="app-number">
          {control.slider && (
            <input
              type="range"
              aria-label={`${label} slider`}
              min={definition.minimum}
              max={definition.maximum}
              step={step}
              value={sliderPosition(value, definition.default, definition.minimum)}
              onChange={(event) => {
                const number = Number(event.target.value);
                onChange(integer ? Math.round(number) : number);
              }}
            />
          )}
          <NumberBox
            ariaLabel={label}
            min={definition.minimum}
            max={definition.maximum}
            step={step}
            value={typeof value === "number" ? value : undefined}
            onText={(text) => {
              if (text.trim() === "") return;
              const number = readNumberText(text, definition.type);
              if (number !== undefined) onChange(number);
            }}
          />
        </div>
      );
    }
    case "media":
      return typeof value === "string" && value !== "" ? <InputFilePreview path={value} /> : <p className="app-field-hint">Drop media on the canvas to fill this input.</p>;
    case "prompt": {
      const text = textValue(value);
      return (
        <>
          <textarea aria-label={label} rows={4} placeholder="Describe the output" value={text} onChange={(event) => onChange(event.target.value === "" ? undefined : event.target.value)} />
          <span className="app-field-count">{text.trim().length} characters</span>
        </>
      );
    }
    case "text":
      return <input type="text" aria-label={label} value={textValue(value)} onChange={(event) => onChange(event.target.value === "" ? undefined : event.target.value)} />;
  }
}

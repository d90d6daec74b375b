import { useState } from "react";
import type { GraphInputDefinition, InputValues, WorkflowGraph } from "../../model/documents";
import { friendlyLabel, textValue } from "../../model/display";
import { choicesWithCurrent, fieldChoices, numberPresets, type Choice } from "../../model/field-choices";
import type { JsonValue } from "../../model/json";

export interface TemplateFormProps {
  graph: WorkflowGraph;
  values: InputValues;
  onChange(values: InputValues): void;
}

/** One labelled field per graph input, over the given values (each input's default where none is set). */
export function TemplateForm({ graph, values, onChange }: TemplateFormProps) {
  const names = Object.keys(graph.inputs);
  if (names.length === 0) return <p className="dialog-note">No parameters</p>;

  // A control that yields no value removes the member, so the input's default applies again.
  const change = (name: string, value: JsonValue | undefined) => {
    const next: InputValues = {};
    for (const [key, current] of Object.entries(values)) if (key !== name) next[key] = current;
    if (value !== undefined) next[name] = value;
    onChange(next);
  };

  return (
    <div className="template-form">
      {names.map((name) => {
        const definition = graph.inputs[name];
        const value = Object.prototype.hasOwnProperty.call(values, name) ? values[name] : definition.default;
        return (
          <div key={name} className="dialog-field template-field" role="group" aria-label={name}>
            <div className="template-field-head">
              <span>
                {name}
                {definition.required ? " *" : ""}
              </span>
              <span className="template-field-type">{definition.type}</span>
            </div>
            <TemplateControl name={name} definition={definition} value={value} onChange={(next) => change(name, next)} />
            {definition.description && <p className="template-field-description">{definition.description}</p>}
          </div>
        );
      })}
    </div>
  );
}

interface ControlProps {
  name: string;
  definition: GraphInputDefinition;
  value: JsonValue | undefined;
  onChange(value: JsonValue | undefined): void;
}

function TemplateControl({ name, definition, value, onChange }: ControlProps) {
  if (definition.type === "boolean") {
    return (
      <label className="template-check">
        <input type="checkbox" checked={value === true} onChange={(event) => onChange(event.target.checked)} />
        Enabled
      </label>
    );
  }
  const choices = fieldChoices(definition);
  if (choices) {
    const current = typeof value === "string" || typeof value === "number" ? value : undefined;
    return (
      <ChoiceSelect
        label={name}
        choices={choices}
        value={current}
        emptyLabel={definition.required ? "Choose an option" : "Use default"}
        onChange={onChange}
      />
    );
  }
  if (definition.type === "integer" || definition.type === "number") {
    const presets = numberPresets({ ...definition, name });
    if (presets) return <PresetNumber name={name} definition={definition} presets={presets} value={value} onChange={onChange} />;
    return <NumberBox label={name} definition={definition} value={value} onChange={onChange} />;
  }
  if (definition.multiline) {
    return <textarea aria-label={name} rows={4} value={textValue(value)} onChange={(event) => onChange(event.target.value)} />;
  }
  return <input type="text" aria-label={name} value={textValue(value)} onChange={(event) => onChange(event.target.value)} />;
}

// A select over a finite list that keeps a current value outside the list visible. Entries are
// valued by position, so that the number 5 and the text "5" stay apart.
function ChoiceSelect(props: {
  label: string;
  choices: readonly Choice[];
  value: Choice | undefined;
  emptyLabel: string;
  onChange(value: Choice | undefined): void;
}) {
  const { label, choices, value, emptyLabel, onChange } = props;
  const options = choicesWithCurrent(choices, value);
  const selected = value === undefined ? 0 : options.indexOf(value) + 1;
  return (
    <select
      aria-label={label}
      value={selected}
      disabled={options.length === 0}
      onChange={(event) => {
        const position = Number(event.target.value);
        onChange(position === 0 ? undefined : options[position - 1]);
      }}
    >
      <option value={0}>{options.length === 0 ? "No choices available" : emptyLabel}</option>
      {options.map((option, index) => (
        <option key={index} value={index + 1}>
          {choices.includes(option) ? String(option) : `${String(option)} (not available)`}
        </option>
      ))}
    </select>
  );
}

const CUSTOM = "custom";

// Common numbers to pick from, with a custom entry for any other.
function PresetNumber({ name, definition, presets, value, onChange }: ControlProps & { presets: readonly number[] }) {
  const [customChosen, setCustomChosen] = useState(false);
  const custom = customChosen || (typeof value === "number" && !presets.includes(value));
  const label = friendlyLabel(name);
  const selected = custom ? CUSTOM : typeof value === "number" ? String(presets.indexOf(value)) : "";
  return (
    <>
      <select
        aria-label={label}
        value={selected}
        onChange={(event) => {
          const choice = event.target.value;
          setCustomChosen(choice === CUSTOM);
          if (choice !== CUSTOM) onChange(choice === "" ? undefined : presets[Number(choice)]);
        }}
      >
        <option value="">Use default</option>
        {presets.map((preset, index) => (
          <option key={preset} value={String(index)}>
            {preset}
          </option>
        ))}
        <option value={CUSTOM}>Custom…</option>
      </select>
      {custom && <NumberBox label={`Custom ${label.toLowerCase()}`} definition={definition} value={value} onChange={onChange} clearable />}
    </>
  );
}

/** A number box that yields a base-10 integer for integer inputs and any finite number otherwise. */
function NumberBox(props: {
  label: string;
  definition: GraphInputDefinition;
  value: JsonValue | undefined;
  onChange(value: JsonValue | undefined): void;
  /** Clearing the box yields no value; otherwise clearing changes nothing. */
  clearable?: boolean;
}) {
  const { label, definition, value, onChange, clearable = false } = props;
  const integer = definition.type === "integer";
  return (
    <input
      type="number"
      aria-label={label}
      min={definition.minimum}
      max={definition.maximum}
      step={definition.step ?? (integer ? 1 : "any")}
      value={typeof value === "number" ? value : ""}
      onChange={(event) => {
        const text = event.target.value;
        if (text.trim() === "") {
          if (clearable) onChange(undefined);
          return;
        }
        const number = integer ? Number.parseInt(text, 10) : Number(text);
        if (Number.isFinite(number)) onChange(number);
      }}
    />
  );
}

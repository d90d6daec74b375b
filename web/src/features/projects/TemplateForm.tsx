import type { GraphInputDefinition, InputValues, WorkflowGraph } from "../../model/documents";
import { textValue } from "../../model/display";
import { withInputValue } from "../../model/editing/io";
import { fieldChoices, numberPresets } from "../../model/field-choices";
import type { JsonValue } from "../../model/json";
import { FieldChoiceEditor, NumberPresetEditor } from "../../ui/FieldChoiceEditors";
import { readNumberText } from "../../ui/field-choice-editors";
import { NumberBox } from "../../ui/NumberBox";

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
  const change = (name: string, value: JsonValue | undefined) => onChange(withInputValue(values, name, value));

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
    return <FieldChoiceEditor field={{ name, required: definition.required }} choices={choices} value={value} onChange={onChange} ariaLabel={name} />;
  }
  if (definition.type === "integer" || definition.type === "number") {
    const presets = numberPresets({ ...definition, name });
    if (presets) return <NumberPresetEditor field={{ ...definition, name }} presets={presets} value={value} onChange={onChange} />;
    return (
      <NumberBox
        ariaLabel={name}
        min={definition.minimum}
        max={definition.maximum}
        step={definition.step ?? (definition.type === "integer" ? 1 : "any")}
        value={typeof value === "number" ? value : undefined}
        onText={(text) => {
          // An emptied box keeps the value: the input's default comes back only by choice.
          if (text.trim() === "") return;
          const number = readNumberText(text, definition.type);
          if (number !== undefined) onChange(number);
        }}
      />
    );
  }
  if (definition.multiline) {
    return <textarea aria-label={name} rows={4} value={textValue(value)} onChange={(event) => onChange(event.target.value)} />;
  }
  return <input type="text" aria-label={name} value={textValue(value)} onChange={(event) => onChange(event.target.value)} />;
}

// The three field editors shared by the node cards, the inspectors, the App view and the template
// form. Each reports a chosen value, or none, and leaves to the caller what none means.

import { useState } from "react";
import type { CatalogField } from "../model/catalog";
import { friendlyLabel } from "../model/display";
import type { Choice } from "../model/field-choices";
import type { JsonValue } from "../model/json";
import {
  CUSTOM_ENTRY,
  DEFAULT_EMPTY_LABEL,
  DEFAULT_UNAVAILABLE_LABEL,
  choiceValue,
  chosenOption,
  finiteSelectModel,
  numberPresetModel,
  readNumberText,
} from "./field-choice-editors";
import { NumberBox } from "./NumberBox";

export interface FiniteSelectProps {
  choices: readonly Choice[];
  value: Choice | undefined;
  onChange(value: Choice | undefined): void;
  ariaLabel?: string;
  className?: string;
  emptyLabel?: string;
  unavailableLabel?: string;
}

/** A select over a finite list that keeps a current value no longer offered visible and marked. */
export function FiniteSelect({
  choices,
  value,
  onChange,
  ariaLabel,
  className,
  emptyLabel = DEFAULT_EMPTY_LABEL,
  unavailableLabel = DEFAULT_UNAVAILABLE_LABEL,
}: FiniteSelectProps) {
  const model = finiteSelectModel(choices, value, emptyLabel, unavailableLabel);
  return (
    <select
      className={className}
      aria-label={ariaLabel}
      value={model.selected}
      disabled={model.disabled}
      onChange={(event) => onChange(chosenOption(model, event.target.value))}
    >
      {model.entries.map((entry) => (
        <option key={entry.value} value={entry.value}>
          {entry.label}
        </option>
      ))}
    </select>
  );
}

export interface FieldChoiceEditorProps {
  field: Pick<CatalogField, "name" | "required">;
  choices: readonly Choice[];
  value: JsonValue | undefined;
  onChange(value: Choice | undefined): void;
  className?: string;
  ariaLabel?: string;
}

/** A catalog field's finite choices (from `fieldChoices`) as a select. */
export function FieldChoiceEditor({ field, choices, value, onChange, className, ariaLabel }: FieldChoiceEditorProps) {
  return (
    <FiniteSelect
      choices={choices}
      value={choiceValue(value)}
      onChange={onChange}
      className={className}
      ariaLabel={ariaLabel ?? friendlyLabel(field.name)}
      emptyLabel={field.required === true ? "Choose an option" : DEFAULT_EMPTY_LABEL}
    />
  );
}

export interface NumberPresetEditorProps {
  field: Pick<CatalogField, "name" | "type" | "minimum" | "maximum" | "step">;
  presets: readonly number[];
  value: JsonValue | undefined;
  onChange(value: number | undefined): void;
  className?: string;
}

/** Common numbers for a field, with "Custom…" opening a number box for any other. */
export function NumberPresetEditor({ field, presets, value, onChange, className }: NumberPresetEditorProps) {
  const [customChosen, setCustomChosen] = useState(false);
  const model = numberPresetModel(presets, value, customChosen);
  const label = friendlyLabel(field.name);
  return (
    <div className={className ? `number-preset-editor ${className}` : "number-preset-editor"}>
      <select
        aria-label={label}
        value={model.selected}
        onChange={(event) => {
          const entry = event.target.value;
          if (entry === CUSTOM_ENTRY) {
            setCustomChosen(true);
            return;
          }
          setCustomChosen(false);
          onChange(entry === "" ? undefined : Number(entry));
        }}
      >
        {model.entries.map((entry) => (
          <option key={entry.value} value={entry.value}>
            {entry.label}
          </option>
        ))}
      </select>
      {model.custom && (
        <NumberBox
          ariaLabel={`Custom ${label.toLowerCase()}`}
          value={typeof value === "number" ? value : undefined}
          min={field.minimum}
          max={field.maximum}
          step={field.step ?? (field.type === "integer" ? 1 : "any")}
          onText={(text) => {
            // Typing keeps the box, even through a moment of clearing it.
            setCustomChosen(true);
            if (text.trim() === "") {
              onChange(undefined);
              return;
            }
            const number = readNumberText(text, field.type);
            if (number !== undefined) onChange(number);
          }}
        />
      )}
    </div>
  );
}

// What the field choice editors show and report, apart from React: the entries of a finite select
// and the reading of typed numbers.

import { choicesWithCurrent, type Choice } from "../model/field-choices";

export const DEFAULT_EMPTY_LABEL = "Use default";
export const DEFAULT_UNAVAILABLE_LABEL = "not available";
export const NO_CHOICES_LABEL = "No choices available";
export const CUSTOM_ENTRY = "custom";

export interface SelectEntry {
  /** The option element's value: "" for the empty entry, else the option's position from 1. */
  value: string;
  label: string;
}

export interface FiniteSelectModel {
  entries: SelectEntry[];
  /** The entry shown selected. */
  selected: string;
  disabled: boolean;
  /** The options in entry order (entry n is options[n - 1]). */
  options: Choice[];
}

export function finiteSelectModel(
  choices: readonly Choice[],
  value: Choice | undefined,
  emptyLabel = DEFAULT_EMPTY_LABEL,
  unavailableLabel = DEFAULT_UNAVAILABLE_LABEL,
): FiniteSelectModel {
  const options = choicesWithCurrent(choices, value);
  const entries: SelectEntry[] = [{ value: "", label: options.length > 0 ? emptyLabel : NO_CHOICES_LABEL }];
  options.forEach((option, index) => {
    const offered = choices.includes(option);
    entries.push({ value: String(index + 1), label: offered ? String(option) : `${String(option)} (${unavailableLabel})` });
  });
  // Positions, not texts, so that the number 5 and the text "5" stay two entries.
  const position = value === undefined ? -1 : options.indexOf(value);
  return { entries, selected: position < 0 ? "" : String(position + 1), disabled: options.length === 0, options };
}

/** The option an entry stands for; none for the empty entry. */
export function chosenOption(model: Pick<FiniteSelectModel, "options">, entry: string): Choice | undefined {
  if (entry === "") return undefined;
  const index = Number(entry) - 1;
  return Number.isInteger(index) && index >= 0 && index < model.options.length ? model.options[index] : undefined;
}

/** A value a finite select can hold: texts and numbers; anything else shows as no value. */
export function choiceValue(value: unknown): Choice | undefined {
  return typeof value === "string" || typeof value === "number" ? value : undefined;
}

/**
 * Typed text as a number of the field's type: a base-10 integer for "integer", else the text read
 * as a number (where the empty text reads 0). Answers nothing when that is not finite.
 */
export function readNumberText(text: string, type: string): number | undefined {
  const number = type === "integer" ? Number.parseInt(text, 10) : Number(text);
  return Number.isFinite(number) ? number : undefined;
}

export interface NumberPresetModel {
  entries: SelectEntry[];
  selected: string;
  custom: boolean;
}

/**
 * The preset select: "Use default", the presets (valued by their text) and "Custom…". It is in
 * custom mode when the user chose "Custom…" or the value is a number that is no preset.
 */
export function numberPresetModel(presets: readonly number[], value: unknown, customChosen: boolean): NumberPresetModel {
  const isNumber = typeof value === "number";
  const custom = customChosen || (isNumber && !presets.includes(value));
  const entries: SelectEntry[] = [
    { value: "", label: DEFAULT_EMPTY_LABEL },
    ...presets.map((preset) => ({ value: String(preset), label: String(preset) })),
    { value: CUSTOM_ENTRY, label: "Custom…" },
  ];
  const selected = custom ? CUSTOM_ENTRY : isNumber ? String(value) : "";
  return { entries, selected, custom };
}

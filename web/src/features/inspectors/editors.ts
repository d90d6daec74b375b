// Which constant editor a field gets, and the readings of the texts those editors hold.

import type { CatalogField } from "../../model/catalog";
import { isLongTextField, isSliderField } from "../../model/display";
import { fieldChoices, numberPresets } from "../../model/field-choices";
import { parseJsonValue, type FieldType, type JsonValue } from "../../model/json";
import { readNumberText } from "../../ui/field-choice-editors";

export type ConstantEditorKind = "schema" | "choice" | "switch" | "slider" | "presets" | "number" | "json" | "long-text" | "text";

/** The first rule that matches decides; every field gets exactly one editor. */
const EDITOR_RULES: readonly [ConstantEditorKind, (field: CatalogField) => boolean][] = [
  ["schema", (field) => field.value_schema !== undefined],
  ["choice", (field) => fieldChoices(field) !== undefined],
  ["switch", (field) => field.type === "boolean"],
  ["slider", isSliderField],
  ["presets", (field) => numberPresets(field) !== undefined],
  ["number", (field) => field.type === "integer" || field.type === "number"],
  ["json", (field) => field.type === "json" || field.type === "asset_collection" || field.type === "asset_array"],
  ["long-text", isLongTextField],
];

export function constantEditorKind(field: CatalogField): ConstantEditorKind {
  return EDITOR_RULES.find(([, applies]) => applies(field))?.[0] ?? "text";
}

/** The typed number: a base-10 integer for "integer", any number otherwise; none for an empty box. */
export function typedNumber(text: string, type: FieldType): number | undefined {
  return text.trim() === "" ? undefined : readNumberText(text, type);
}

/** The number a number box or slider writes: a text that reads as no finite number gives the fallback. */
export function readNumber(text: string, type: FieldType, fallback: number): number {
  return typedNumber(text, type) ?? fallback;
}

/** The `step` attribute of a number box: the field's own, 1 for integers, any for numbers. */
export function numberStep(field: Pick<CatalogField, "type" | "step">): number | "any" {
  return field.step ?? (field.type === "integer" ? 1 : "any");
}

export interface SliderBounds {
  minimum: number;
  maximum: number;
  step: number;
}

export function sliderBounds(field: Pick<CatalogField, "type" | "minimum" | "maximum" | "step">): SliderBounds {
  const minimum = field.minimum ?? 0;
  const maximum = field.maximum ?? 100;
  const step = field.step ?? (field.type === "integer" ? 1 : (maximum - minimum) / 100);
  return { minimum, maximum, step };
}

/** The value a JSON text area opens on when the argument has none. */
export function jsonEditorValue(type: FieldType, value: JsonValue | undefined): JsonValue {
  if (value !== undefined) return value;
  return type === "json" ? {} : [];
}

export const jsonText = (value: JsonValue) => JSON.stringify(value, null, 2);

/** A parsed value, or nothing when the text is no JSON value. */
export function parseJsonText(text: string): JsonValue | undefined {
  try {
    return parseJsonValue(text, "inspector JSON");
  } catch {
    return undefined;
  }
}

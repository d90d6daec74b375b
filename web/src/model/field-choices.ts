// The finite choices a graph input or catalog field offers (a drop-down instead of free entry),
// and suggested numbers for common numeric fields.

/** The members of a `GraphInputDefinition` or `CatalogField` the choice rules read. */
export interface ChoiceField {
  type: string;
  values?: readonly string[];
  minimum?: number;
  maximum?: number;
  step?: number;
}

export interface NamedChoiceField extends ChoiceField {
  name: string;
}

export type Choice = string | number;

// Beyond this many values a range reads better as free entry.
const MAX_RANGE_CHOICES = 12;

export function stringChoices(field: ChoiceField): string[] | undefined {
  if (field.type !== "enum" && field.type !== "string") return undefined;
  if (!field.values || field.values.length === 0) return undefined;
  return [...new Set(field.values)];
}

export function integerChoices(field: ChoiceField): number[] | undefined {
  if (field.type !== "integer") return undefined;
  const { minimum, maximum } = field;
  const step = field.step ?? 1;
  if (minimum === undefined || maximum === undefined) return undefined;
  if (![minimum, maximum, step].every(Number.isSafeInteger) || step <= 0 || maximum < minimum) return undefined;
  const count = Math.floor((maximum - minimum) / step) + 1;
  if (count < 2 || count > MAX_RANGE_CHOICES) return undefined;
  return Array.from({ length: count }, (_, index) => minimum + index * step);
}

export function fieldChoices(field: ChoiceField): Choice[] | undefined {
  // An enum without values offers nothing to pick but is still edited as a choice.
  if (field.type === "enum") return stringChoices(field) ?? [];
  return stringChoices(field) ?? integerChoices(field);
}

/** Keeps a value that is no longer offered visible (first) until the user replaces it. */
export function choicesWithCurrent(choices: readonly Choice[], current: Choice | undefined): Choice[] {
  if (current === undefined || choices.includes(current)) return [...choices];
  return [current, ...choices];
}

const NUMBER_PRESETS: ReadonlyMap<string, readonly number[]> = new Map([
  ["width", [256, 512, 768, 1024, 1280, 1536, 1920, 2048]],
  ["height", [256, 512, 720, 768, 1024, 1080, 1280, 1536, 1920, 2048]],
  ["fps", [12, 15, 24, 25, 30, 48, 50, 60]],
  ["duration", [2, 4, 5, 8, 10, 15, 30, 60]],
  ["steps", [4, 8, 12, 20, 30, 40, 50]],
  ["max_tokens", [128, 256, 512, 1024, 2048, 4096, 8192]],
  ["rank", [4, 8, 16, 32, 64, 128]],
]);

/** Suggestions only: the field still accepts any other number. */
export function numberPresets(field: NamedChoiceField): number[] | undefined {
  if (field.type !== "integer" && field.type !== "number") return undefined;
  const row = NUMBER_PRESETS.get(field.name);
  if (!row) return undefined;
  const { minimum, maximum, step } = field;
  const base = minimum ?? 0;
  const kept = row.filter(
    (value) =>
      (minimum === undefined || value >= minimum) &&
      (maximum === undefined || value <= maximum) &&
      (step === undefined || step <= 0 || Number.isInteger((value - base) / step)),
  );
  return kept.length > 0 ? kept : undefined;
}

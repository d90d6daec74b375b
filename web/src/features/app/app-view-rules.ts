// What the App view derives from the workspace: the missing-models banner, whether its run is
// going, the control each form field gets, and the texts of the results pane.

import type { AppField } from "../../model/app-mode";
import { fieldChoices, numberPresets } from "../../model/field-choices";
import type { JsonValue } from "../../model/json";
import type { ModelRoute } from "../../model/models";
import { runWatched } from "../../model/runs/states";
import type { Variation, WorkspaceState } from "../../state/workspace-state";

export interface MissingBanner {
  heading: string;
  models: string;
  install: { label: string; title: string } | null;
  route: { label: string; title: string } | null;
}

export function missingBanner(missing: readonly string[], route: ModelRoute | null, canInstall: boolean): MissingBanner | null {
  if (missing.length === 0) return null;
  const first = missing[0]!;
  return {
    heading: missing.length === 1 ? "A model is missing from the selected executor" : `${missing.length} models are missing from the selected executor`,
    models: missing.join(", "),
    install: canInstall ? { label: missing.length === 1 ? `Install ${first}` : `Install ${first} +${missing.length - 1}`, title: `Install ${first}` } : null,
    route: route ? { label: `Run on ${route.target}`, title: `Run on ${route.target}, which has ${route.model}` } : null,
  };
}

/** The App view's run is going, or some run is being submitted. */
export function appRunning(state: Pick<WorkspaceState, "selectedRun" | "appRunId" | "busy">): boolean {
  const { selectedRun, appRunId, busy } = state;
  return (selectedRun !== null && selectedRun.id === appRunId && runWatched(selectedRun.state)) || busy === "Submitting";
}

export function variationSummary(variations: readonly Variation[], inputLabel: string | null): string {
  const done = variations.filter((variation) => variation.run.state === "finished").length;
  const going = variations.some((variation) => runWatched(variation.run.state));
  return `${inputLabel !== null ? `by ${inputLabel} · ` : ""}${done}/${variations.length} done${going ? " · running" : ""}`;
}

export type FieldControl =
  | { kind: "locked" }
  | { kind: "switch" }
  | { kind: "choice-editor"; choices: (string | number)[] }
  | { kind: "choice-buttons"; choices: (string | number)[] }
  | { kind: "finite-select"; choices: (string | number)[] }
  | { kind: "presets"; presets: number[] }
  | { kind: "number"; slider: boolean }
  | { kind: "media" }
  | { kind: "prompt" }
  | { kind: "text" };

const MEDIA_TYPES: ReadonlySet<string> = new Set(["asset", "asset_directory", "asset_array", "asset_collection"]);
const MAX_CHOICE_BUTTONS = 4;

/** The control a form field gets, the first rule that applies. */
export function fieldControl(field: AppField, value: JsonValue | undefined): FieldControl {
  const { name, definition } = field;
  if (field.locked) return { kind: "locked" };
  if (definition.type === "boolean") return { kind: "switch" };
  const choices = fieldChoices(definition);
  if (choices) {
    if (definition.type === "integer") return { kind: "choice-editor", choices };
    const outside = typeof value === "string" && !choices.includes(value);
    if (choices.length >= 1 && choices.length <= MAX_CHOICE_BUTTONS && !outside) return { kind: "choice-buttons", choices };
    return { kind: "finite-select", choices };
  }
  if (definition.type === "integer" || definition.type === "number") {
    const presets = numberPresets({ ...definition, name });
    if (presets && (definition.minimum === undefined || definition.maximum === undefined)) return { kind: "presets", presets };
    return { kind: "number", slider: definition.minimum !== undefined && definition.maximum !== undefined };
  }
  if (MEDIA_TYPES.has(definition.type)) return { kind: "media" };
  if (isPromptField(field)) return { kind: "prompt" };
  return { kind: "text" };
}

export function isPromptField({ name, definition }: Pick<AppField, "name" | "definition">): boolean {
  return definition.type === "string" && (definition.multiline === true || name.toLowerCase().includes("prompt"));
}

/** What the slider shows: the value, else the default, else the minimum, else 0. */
export function sliderPosition(value: JsonValue | undefined, defaultValue: JsonValue | undefined, minimum: number | undefined): number {
  if (typeof value === "number") return value;
  if (typeof defaultValue === "number") return defaultValue;
  return minimum ?? 0;
}

export function emptyResultsText(running: boolean, hasFields: boolean): { heading: string; text: string } {
  return running
    ? { heading: "Workflow running", text: "Results appear here when the selected executor returns outputs." }
    : { heading: "Run to see results", text: `To generate results, review the ${hasFields ? "inputs" : "workflow"} and select Run.` };
}

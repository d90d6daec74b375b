// The select of a node's model: its current model first, then the models installed on the
// selected target; a model the target lacks is marked and, where possible, offered for install.

import { Download } from "lucide-react";
import type { CatalogEntry } from "../../model/catalog";
import type { JsonValue } from "../../model/json";
import { candidateModels } from "../../model/models";
import { IconButton } from "../../ui/IconButton";
import { ModelMark } from "../../ui/ModelMark";
import "./models.css";

/** What a model control needs to know of the target's models. */
export interface ModelChoices {
  /** The models installed on the selected target. */
  installed: readonly string[];
  canInstall: boolean;
  onInstall?(model: string): void;
}

export interface ModelSelectProps extends ModelChoices {
  entry: CatalogEntry;
  value: JsonValue | undefined;
  required: boolean;
  onChange(model: string | undefined): void;
}

export function ModelSelect({ entry, value, required, installed, canInstall, onInstall, onChange }: ModelSelectProps) {
  const current = typeof value === "string" && value !== "" ? value : undefined;
  const candidates = candidateModels(entry, current, installed);
  const missing = current !== undefined && installed.length > 0 && !installed.includes(current);
  const emptyLabel = candidates.length === 0 ? "No installed models" : required ? undefined : "Default model";
  const label = (model: string) => (installed.includes(model) ? model : `${model} (not installed)`);
  // A narrow panel cuts the shown entry short; its whole text stays in the tooltip.
  const shown = current !== undefined ? label(current) : (emptyLabel ?? (candidates.length > 0 ? label(candidates[0]) : undefined));
  return (
    <div className="model-select">
      <div className={`model-select-row${missing ? " missing" : ""}`}>
        <ModelMark model={current} missing={missing} className="model-select-mark" />
        <select
          aria-label="Model"
          title={shown}
          value={current ?? ""}
          disabled={candidates.length === 0}
          onChange={(event) => onChange(event.target.value === "" ? undefined : event.target.value)}
        >
          {emptyLabel !== undefined && <option value="">{emptyLabel}</option>}
          {candidates.map((model) => (
            <option key={model} value={model}>
              {label(model)}
            </option>
          ))}
        </select>
        {missing && canInstall && onInstall && (
          <IconButton title={`Install ${current}`} icon={<Download size={14} aria-hidden="true" />} onClick={() => onInstall(current)} />
        )}
      </div>
      {candidates.length === 0 && <p className="model-select-none">No {entry.category ?? ""} models are installed on this target.</p>}
    </div>
  );
}

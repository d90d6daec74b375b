// One argument of the node inspector: its heading, promotion, source and value editor.

import { Link2Off, PackagePlus } from "lucide-react";
import type { CatalogEntry, CatalogField } from "../../model/catalog";
import type { WorkflowNode } from "../../model/documents";
import { describeReference, friendlyLabel, friendlyType } from "../../model/display";
import { withArgument } from "../../model/editing/nodes";
import { isGraphReference } from "../../model/graph";
import type { FieldType, JsonValue } from "../../model/json";
import type { OstrelMode } from "../../model/modes";
import { modelFieldFor } from "../../model/models";
import { ModelSelect, type ModelChoices } from "../models/ModelSelect";
import { IconButton } from "../../ui/IconButton";
import { FiniteSelect } from "../../ui/FieldChoiceEditors";
import {
  argumentSource,
  canPromote,
  choiceValueOptions,
  constantValueFor,
  referenceValueFor,
  secretName,
  secretValue,
  type ReferenceOption,
} from "./arguments";
import { ConstantEditor } from "./ConstantEditor";
import { ReferenceSelect } from "./controls";

const ICON = { size: 14, "aria-hidden": true } as const;

export interface ArgumentFieldProps {
  node: WorkflowNode;
  entry: CatalogEntry;
  field: CatalogField;
  mode: OstrelMode;
  referenceOptions(type: FieldType): ReferenceOption[];
  onUpdateNode(node: WorkflowNode): void;
  onPromoteArgument(nodeId: string, argumentName: string): void;
  /** The target's models, for the entry's model field. */
  models?: ModelChoices;
}

export function ArgumentField({ node, entry, field, mode, referenceOptions, onUpdateNode, onPromoteArgument, models }: ArgumentFieldProps) {
  const value: JsonValue | undefined = Object.prototype.hasOwnProperty.call(node.arguments, field.name) ? node.arguments[field.name] : undefined;
  const source = argumentSource(field, value);
  const options = referenceOptions(field.type);
  const label = mode === "easy" ? friendlyLabel(field.name) : field.name;
  const set = (next: JsonValue | undefined) => onUpdateNode(withArgument(node, field.name, next));
  const writeConstant = () => set(constantValueFor(field));
  const modelField = modelFieldFor(entry) === field.name;

  return (
    <div className="argument-field">
      <div className="argument-head">
        <span className="argument-label">
          {label}
          {field.required === true && (
            <span className="argument-required" title="Required">
              *
            </span>
          )}
        </span>
        <span className="inspector-type">{modelField ? "model" : mode === "easy" ? friendlyType(field.type) : field.type}</span>
        {canPromote(entry, field, value) && (
          <IconButton
            title="Create a reusable value node"
            label={`Create a reusable value for ${field.name}`}
            icon={<PackagePlus {...ICON} />}
            onClick={() => onPromoteArgument(node.id, field.name)}
          />
        )}
      </div>
      {mode === "pro" && (
        <div className="argument-sources" role="group" aria-label={`${field.name} source`}>
          {field.secret === true ? (
            <button type="button" aria-pressed="true">
              Secret
            </button>
          ) : (
            <>
              <button type="button" aria-pressed={source === "constant"} onClick={writeConstant}>
                Constant value
              </button>
              <button
                type="button"
                aria-pressed={source === "reference"}
                disabled={options.length === 0}
                title={options.length === 0 ? "No compatible references" : undefined}
                onClick={() => set(referenceValueFor(options))}
              >
                Reference
              </button>
            </>
          )}
        </div>
      )}
      {source === "constant" && modelField && models ? (
        <ModelSelect entry={entry} value={value} required={field.required === true} {...models} onChange={set} />
      ) : (
        <ArgumentValue {...{ node, entry, field, mode, value, source, options, label, set, writeConstant, referenceOptions }} />
      )}
      {field.description && <p className="inspector-description">{field.description}</p>}
    </div>
  );
}

interface ArgumentValueProps extends Pick<ArgumentFieldProps, "node" | "entry" | "field" | "mode" | "referenceOptions"> {
  value: JsonValue | undefined;
  source: ReturnType<typeof argumentSource>;
  options: ReferenceOption[];
  label: string;
  set(value: JsonValue | undefined): void;
  writeConstant(): void;
}

function ArgumentValue({ node, entry, field, mode, value, source, options, label, set, writeConstant, referenceOptions }: ArgumentValueProps) {
  if (source === "constant" && entry.kind === "choice.value" && field.name === "selected") {
    return (
      <FiniteSelect
        choices={choiceValueOptions(node)}
        value={typeof value === "string" || typeof value === "number" ? value : undefined}
        onChange={set}
        ariaLabel="Selected"
        emptyLabel="Choose an option"
      />
    );
  }
  if (source === "reference" && isGraphReference(value)) {
    if (mode === "easy") {
      return (
        <div className="reference-chip">
          <span>Connected to {describeReference(value.$ref)}</span>
          <IconButton title="Disconnect and use a fixed value" label="Disconnect input" icon={<Link2Off {...ICON} />} onClick={writeConstant} />
        </div>
      );
    }
    return <ReferenceSelect label={label} options={options} current={value.$ref} onChoose={(reference) => set({ $ref: reference })} />;
  }
  if (source === "secret") {
    return (
      <input
        type="text"
        placeholder="Secret reference name"
        aria-label="Secret reference name"
        value={secretName(value)}
        spellCheck={false}
        autoComplete="off"
        onChange={(event) => set(secretValue(event.target.value))}
      />
    );
  }
  return <ConstantEditor field={field} value={value} onChange={set} referenceOptions={referenceOptions} label={label} />;
}

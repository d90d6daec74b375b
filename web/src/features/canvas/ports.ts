// Which ports a workflow card shows: the input fields by mode, the ports inside structured
// arguments, and the marks of a port row.

import type { CatalogEntry, CatalogField, CatalogValueSchema } from "../../model/catalog";
import { isEssentialField, portTypeKey } from "../../model/display";
import type { WorkflowNode } from "../../model/documents";
import { fieldTypeAtArgumentPath, isGraphReference } from "../../model/graph";
import type { FieldType, JsonObject, JsonValue } from "../../model/json";
import type { OstrelMode } from "../../model/modes";

export interface NestedPort {
  /** The argument name, then object keys and array indexes as text. */
  path: string[];
  label: string;
  type: FieldType;
  value?: JsonValue;
}

const hasOwn = (object: object, key: string) => Object.prototype.hasOwnProperty.call(object, key);

function isObject(value: JsonValue | undefined): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** One port per leaf position of a structured argument's current value, walked along its schema. */
export function nestedPorts(field: CatalogField, value: JsonValue | undefined): NestedPort[] {
  const schema = field.value_schema;
  if (!schema) return [];
  const ports: NestedPort[] = [];
  const walk = (current: CatalogValueSchema, path: string[], label: string, at: JsonValue | undefined) => {
    if (current.type === "array") {
      if (!Array.isArray(at) || !current.items) return;
      const items = current.items;
      at.forEach((element, index) => walk(items, [...path, String(index)], `${label} ${index + 1}`, element));
      return;
    }
    if (current.type === "object") {
      const object = isObject(at) ? at : {};
      const properties = current.properties ?? {};
      const declared = Object.keys(properties);
      const keys = [...declared, ...Object.keys(object).filter((key) => !hasOwn(properties, key))];
      for (const key of keys) {
        const member = hasOwn(properties, key) ? properties[key] : current.additional_properties;
        if (member) walk(member, [...path, key], key, hasOwn(object, key) ? object[key] : undefined);
      }
      return;
    }
    const type = fieldTypeAtArgumentPath(field, path.slice(1));
    if (type !== undefined) ports.push(at === undefined ? { path, label, type } : { path, label, type, value: at });
  };
  walk(schema, [field.name], field.name, value);
  return ports;
}

export interface InputPortRow {
  field: CatalogField;
  nested: NestedPort[];
  /** The argument itself is a graph reference (its handle is marked wired). */
  referenced: boolean;
  /** The argument or a position inside it holds a graph reference. */
  wired: boolean;
  required: boolean;
}

/** The card's input rows: every input in Pro; in Easy the essential, media and wired ones. */
export function inputPortRows(node: WorkflowNode, entry: CatalogEntry, mode: OstrelMode): InputPortRow[] {
  const rows: InputPortRow[] = [];
  for (const field of entry.inputs) {
    const present = hasOwn(node.arguments, field.name);
    const value = present ? node.arguments[field.name] : undefined;
    const nested = nestedPorts(field, value);
    const referenced = isGraphReference(value);
    const wired = referenced || nested.some((port) => isGraphReference(port.value));
    const shown = mode === "pro" || isEssentialField(field) || portTypeKey(field.type) === "asset" || wired;
    if (!shown) continue;
    const required = field.required === true && !wired && field.default === undefined && !present;
    rows.push({ field, nested, referenced, wired, required });
  }
  return rows;
}

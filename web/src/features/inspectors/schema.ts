// The structured editor of an argument with a value schema: objects by their declared and extra
// members, lists by their elements, and every leaf edited as a constant of the schema's type.

import type { CatalogField, CatalogValueSchema } from "../../model/catalog";
import { defaultSchemaValue, isGraphReference, schemaFieldType } from "../../model/graph";
import type { JsonObject, JsonValue } from "../../model/json";

const hasOwn = (object: object, key: string) => Object.prototype.hasOwnProperty.call(object, key);

function isObject(value: JsonValue | undefined): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The object an object schema edits: the value when it is a plain object, else an empty one. */
export function objectValue(value: JsonValue | undefined): JsonObject {
  return isObject(value) && !isGraphReference(value) ? value : {};
}

export function arrayValue(value: JsonValue | undefined): JsonValue[] {
  return Array.isArray(value) ? value : [];
}

export const itemSchema = (schema: CatalogValueSchema): CatalogValueSchema => schema.items ?? { type: "string" };

export interface SchemaProperty {
  name: string;
  schema: CatalogValueSchema;
  heading: string;
}

/** Declared properties in order, each schema titled by its name when it has no title. */
export function declaredProperties(schema: CatalogValueSchema): SchemaProperty[] {
  const required = new Set(schema.required ?? []);
  return Object.entries(schema.properties ?? {}).map(([name, property]) => {
    const title = property.title ?? name;
    return { name, schema: { ...property, title }, heading: required.has(name) ? `${title} *` : title };
  });
}

/** Members of the value that the schema does not declare, in the value's order. */
export function undeclaredKeys(schema: CatalogValueSchema, object: JsonObject): string[] {
  const declared = schema.properties ?? {};
  return Object.keys(object).filter((key) => !hasOwn(declared, key));
}

export function withMemberValue(object: JsonObject, key: string, value: JsonValue): JsonObject {
  return { ...object, [key]: value };
}

/** "value_<k>", k starting after the undeclared members and raised until the key is free. */
export function nextPropertyKey(schema: CatalogValueSchema, object: JsonObject): string {
  let k = undeclaredKeys(schema, object).length + 1;
  while (hasOwn(object, `value_${k}`)) k += 1;
  return `value_${k}`;
}

export function withAddedProperty(schema: CatalogValueSchema, object: JsonObject): JsonObject {
  const extra = schema.additional_properties ?? { type: "string" };
  return withMemberValue(object, nextPropertyKey(schema, object), defaultSchemaValue(extra));
}

/** The member under a new key in its old place; an empty, unchanged or taken key changes nothing. */
export function withRenamedProperty(object: JsonObject, from: string, to: string): JsonObject {
  if (to === "" || to === from || hasOwn(object, to) || !hasOwn(object, from)) return object;
  return Object.fromEntries(Object.entries(object).map(([key, value]) => [key === from ? to : key, value]));
}

export function withoutProperty(object: JsonObject, key: string): JsonObject {
  return Object.fromEntries(Object.entries(object).filter(([member]) => member !== key));
}

export const withItem = (list: readonly JsonValue[], index: number, value: JsonValue) => list.map((item, i) => (i === index ? value : item));
export const withoutItem = (list: readonly JsonValue[], index: number) => list.filter((_, i) => i !== index);
export const withAppendedItem = (schema: CatalogValueSchema, list: readonly JsonValue[]) => [...list, defaultSchemaValue(itemSchema(schema))];

/** The field a leaf schema is edited as by the constant editor. */
export function schemaLeafField(schema: CatalogValueSchema): CatalogField {
  const field: CatalogField = { name: schema.title ?? "value", type: schemaFieldType(schema) };
  if (schema.values !== undefined) field.values = schema.values;
  if (schema.minimum !== undefined) field.minimum = schema.minimum;
  if (schema.maximum !== undefined) field.maximum = schema.maximum;
  if (schema.step !== undefined) field.step = schema.step;
  if (schema.multiline !== undefined) field.multiline = schema.multiline;
  return field;
}

/** Whether "Constant" or "Reference" is the current choice of a structured position. */
export const schemaSource = (value: JsonValue | undefined) => (isGraphReference(value) ? "reference" : "constant");

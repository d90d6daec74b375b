// The runtime's node catalog entries.

import {
  arrayOf,
  builder,
  decodeFieldType,
  decodeJsonValue,
  exactly,
  oneOf,
  optionalBoolean,
  optionalNumber,
  optionalString,
  pathsOnFailure,
  recordOf,
  stringArray,
  stringValue,
  type FieldType,
  type JsonValue,
} from "./json";

// ---------------------------------------------------------------------------------------------
// Node catalog

export const SCHEMA_TYPES = ["object", "array", "string", "integer", "number", "boolean", "enum", "json"] as const;
export type SchemaType = (typeof SCHEMA_TYPES)[number];

export interface CatalogValueSchema {
  type: SchemaType;
  title?: string;
  description?: string;
  default?: JsonValue;
  values?: string[];
  properties?: Record<string, CatalogValueSchema>;
  required?: string[];
  items?: CatalogValueSchema;
  additional_properties?: CatalogValueSchema;
  minimum?: number;
  maximum?: number;
  step?: number;
  multiline?: boolean;
}

export interface CatalogField {
  name: string;
  type: FieldType;
  required?: boolean;
  optional?: boolean;
  description?: string;
  default?: JsonValue;
  values?: string[];
  minimum?: number;
  maximum?: number;
  step?: number;
  multiline?: boolean;
  secret?: boolean;
  content_types?: string[];
  value_schema?: CatalogValueSchema;
}

export interface CatalogProvider {
  id: string;
  version?: string;
  catalog_sha256?: string;
}

export interface CatalogTraits {
  cacheable?: boolean;
  deterministic?: boolean;
  supports_progress?: boolean;
  supports_previews?: boolean;
  side_effects?: string;
}

export interface CatalogRequirements {
  accelerator_backends?: string[];
  network_access?: boolean;
  model_ids?: string[];
}

export interface CatalogPresentation {
  style: "material";
  primary_argument?: string;
}

export interface CatalogEntry {
  kind: string;
  title: string;
  description?: string;
  category?: string;
  provider?: CatalogProvider;
  inputs: CatalogField[];
  outputs: CatalogField[];
  traits?: CatalogTraits;
  requirements?: CatalogRequirements;
  presentation?: CatalogPresentation;
}

const decodeSchemaType = oneOf<SchemaType>(SCHEMA_TYPES, "a schema type");

export function decodeCatalogValueSchema(value: unknown, path = "value schema"): CatalogValueSchema {
  const record = builder(value, path);
  record.required("type", decodeSchemaType);
  record.optional("title", optionalString);
  record.optional("description", optionalString);
  record.optional("default", decodeJsonValue);
  record.optional("values", stringArray);
  record.optional("properties", recordOf(decodeCatalogValueSchema));
  record.optional("required", stringArray);
  record.optional("items", decodeCatalogValueSchema);
  record.optional("additional_properties", decodeCatalogValueSchema);
  record.optional("minimum", optionalNumber);
  record.optional("maximum", optionalNumber);
  record.optional("step", optionalNumber);
  record.optional("multiline", optionalBoolean);
  return record.build();
}

export function decodeCatalogField(value: unknown, path = "catalog field"): CatalogField {
  const record = builder(value, path);
  record.required("name", stringValue);
  record.required("type", decodeFieldType);
  record.optional("required", optionalBoolean);
  record.optional("optional", optionalBoolean);
  record.optional("description", optionalString);
  record.optional("default", decodeJsonValue);
  record.optional("values", stringArray);
  record.optional("minimum", optionalNumber);
  record.optional("maximum", optionalNumber);
  record.optional("step", optionalNumber);
  record.optional("multiline", optionalBoolean);
  record.optional("secret", optionalBoolean);
  record.optional("content_types", stringArray);
  record.optional("value_schema", decodeCatalogValueSchema);
  return record.build();
}

function decodeCatalogProvider(value: unknown, path = "provider"): CatalogProvider {
  const record = builder(value, path);
  record.required("id", stringValue);
  record.optional("version", optionalString);
  record.optional("catalog_sha256", optionalString);
  return record.build();
}

function decodeCatalogTraits(value: unknown, path = "traits"): CatalogTraits {
  const record = builder(value, path);
  for (const key of ["cacheable", "deterministic", "supports_progress", "supports_previews"]) {
    record.optional(key, optionalBoolean);
  }
  record.optional("side_effects", optionalString);
  return record.build();
}

function decodeCatalogRequirements(value: unknown, path = "requirements"): CatalogRequirements {
  const record = builder(value, path);
  record.optional("accelerator_backends", stringArray);
  record.optional("network_access", optionalBoolean);
  record.optional("model_ids", stringArray);
  return record.build();
}

function decodeCatalogPresentation(value: unknown, path = "presentation"): CatalogPresentation {
  const record = builder(value, path);
  record.required("style", exactly("material"));
  record.optional("primary_argument", optionalString);
  return record.build();
}

export function decodeCatalogEntry(value: unknown, path = "catalog entry"): CatalogEntry {
  return pathsOnFailure(() => {
    const record = builder(value, path);
    record.required("kind", stringValue);
    record.required("title", stringValue);
    record.optional("description", optionalString);
    record.optional("category", optionalString);
    record.optional("provider", decodeCatalogProvider);
    record.required("inputs", arrayOf(decodeCatalogField));
    record.required("outputs", arrayOf(decodeCatalogField));
    record.optional("traits", decodeCatalogTraits);
    record.optional("requirements", decodeCatalogRequirements);
    record.optional("presentation", decodeCatalogPresentation);
    return record.build();
  });
}

// Strict decoding of untrusted values (backend replies, stored documents, typed JSON) into the
// UI's document types. Every decoder either returns a freshly built value or throws one Error
// "Invalid <path>: expected <what>" naming the first offending position.

export type JsonValue = null | boolean | number | string | JsonValue[] | JsonObject;
export interface JsonObject {
  [key: string]: JsonValue;
}

export type Decoder<T> = (value: unknown, path?: string) => T;

// Paths are only needed when decoding fails, yet building one per member is most of the cost of
// decoding a large reply. So the large decoders first run without paths; a failure then throws
// this sentinel, and the decoding is run again with paths to name the offending position. (A
// decoder passed in by a caller must let errors through unchanged for this to work.)
const PATHLESS_FAILURE = new Error("decoding failed");
let nesting = 0;
let pathless = false;

export function pathsOnFailure<T>(run: () => T): T {
  if (nesting > 0) return run();
  nesting = 1;
  pathless = true;
  try {
    return run();
  } catch (error) {
    if (error !== PATHLESS_FAILURE) throw error;
    pathless = false;
    return run();
  } finally {
    nesting = 0;
    pathless = false;
  }
}

export function decodeFailure(path: string, expectation: string): Error {
  return pathless ? PATHLESS_FAILURE : new Error(`Invalid ${path}: expected ${expectation}`);
}

// Writes a member even when its key is "__proto__", which plain assignment would turn into a
// prototype change and silently lose.
export function setMember<T>(target: Record<string, T>, key: string, value: T): void {
  if (key === "__proto__") {
    Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
  } else {
    target[key] = value;
  }
}

export function isPlainRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// Own members only: a key such as "constructor" must not find the prototype's.
export function memberOf(source: Record<string, unknown>, key: string): unknown {
  const value = source[key];
  return value === undefined || Object.prototype.hasOwnProperty.call(source, key) ? value : undefined;
}

export const memberPath = (path: string, key: string) => (pathless ? path : `${path}.${key}`);
export const elementPath = (path: string, index: number) => (pathless ? path : `${path}[${index}]`);

// ---------------------------------------------------------------------------------------------
// Primitives

export function recordValue(value: unknown, path = "value"): Record<string, unknown> {
  if (!isPlainRecord(value)) throw decodeFailure(path, "an object");
  return value;
}

export function arrayValue(value: unknown, path = "value"): unknown[] {
  if (!Array.isArray(value)) throw decodeFailure(path, "an array");
  return value;
}

export function stringValue(value: unknown, path = "value"): string {
  if (typeof value !== "string") throw decodeFailure(path, "a string");
  return value;
}

export function numberValue(value: unknown, path = "value"): number {
  if (typeof value !== "number" || !Number.isFinite(value)) throw decodeFailure(path, "a finite number");
  return value;
}

export function booleanValue(value: unknown, path = "value"): boolean {
  if (typeof value !== "boolean") throw decodeFailure(path, "a boolean");
  return value;
}

export function nullableString(value: unknown, path = "value"): string | null {
  return value === null ? null : stringValue(value, path);
}

export function nullableNumber(value: unknown, path = "value"): number | null {
  return value === null ? null : numberValue(value, path);
}

export function optionalString(value: unknown, path = "value"): string | undefined {
  return value === undefined ? undefined : stringValue(value, path);
}

export function optionalNumber(value: unknown, path = "value"): number | undefined {
  return value === undefined ? undefined : numberValue(value, path);
}

export function optionalBoolean(value: unknown, path = "value"): boolean | undefined {
  return value === undefined ? undefined : booleanValue(value, path);
}

export function decodeArray<T>(value: unknown, element: Decoder<T>, path = "value"): T[] {
  const items = arrayValue(value, path);
  const result: T[] = new Array<T>(items.length);
  for (let index = 0; index < items.length; index += 1) result[index] = element(items[index], elementPath(path, index));
  return result;
}

export function decodeJsonValue(value: unknown, path = "JSON value"): JsonValue {
  if (value === null || typeof value === "string" || typeof value === "boolean") return value;
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (Array.isArray(value)) return value.map((item, index) => decodeJsonValue(item, elementPath(path, index)));
  if (isPlainRecord(value)) return decodeMembers(value, path);
  throw decodeFailure(path, "an object");
}

function decodeMembers(source: Record<string, unknown>, path: string): JsonObject {
  const result: JsonObject = {};
  for (const key of Object.keys(source)) {
    setMember(result, key, decodeJsonValue(source[key], memberPath(path, key)));
  }
  return result;
}

export function decodeJsonObject(value: unknown, path = "JSON object"): JsonObject {
  if (!isPlainRecord(value)) throw decodeFailure(path, "a JSON object");
  return decodeMembers(value, path);
}

export function parseJsonValue(text: string, path = "JSON"): JsonValue {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    throw new Error(`Invalid ${path}: ${error instanceof Error ? error.message : String(error)}`);
  }
  return decodeJsonValue(parsed, path);
}

export const FIELD_TYPES = [
  "string",
  "integer",
  "number",
  "boolean",
  "enum",
  "json",
  "asset",
  "asset_directory",
  "asset_array",
  "asset_collection",
] as const;
export type FieldType = (typeof FIELD_TYPES)[number];

const FIELD_TYPE_SET: ReadonlySet<string> = new Set(FIELD_TYPES);

export function decodeFieldType(value: unknown, path = "field type"): FieldType {
  if (typeof value !== "string" || !FIELD_TYPE_SET.has(value)) {
    throw decodeFailure(path, "a supported field type");
  }
  return value as FieldType;
}

// ---------------------------------------------------------------------------------------------
// Record helpers

// A map from free-form names to values of one type, in the source's member order.
export function decodeRecordOf<T>(value: unknown, element: Decoder<T>, path: string): Record<string, T> {
  const source = recordValue(value, path);
  const result: Record<string, T> = {};
  for (const key of Object.keys(source)) setMember(result, key, element(source[key], memberPath(path, key)));
  return result;
}

// Builds a fixed record member by member, in call order; absent optional members stay absent.
export class RecordBuilder {
  readonly result: Record<string, unknown> = {};
  constructor(
    readonly source: Record<string, unknown>,
    readonly path: string,
  ) {}

  get(key: string): unknown {
    return memberOf(this.source, key);
  }

  // Member names of fixed records are this module's own literals, so plain assignment is safe.
  required<T>(key: string, decoder: Decoder<T>): T {
    const decoded = decoder(this.get(key), memberPath(this.path, key));
    this.result[key] = decoded;
    return decoded;
  }

  optional<T>(key: string, decoder: Decoder<T>): T | undefined {
    const raw = this.get(key);
    if (raw === undefined) return undefined;
    const decoded = decoder(raw, memberPath(this.path, key));
    this.result[key] = decoded;
    return decoded;
  }

  set(key: string, value: unknown): void {
    this.result[key] = value;
  }

  build<T>(): T {
    return this.result as T;
  }
}

export function builder(value: unknown, path: string): RecordBuilder {
  return new RecordBuilder(recordValue(value, path), path);
}

export const stringArray: Decoder<string[]> = (value, path = "value") => decodeArray(value, stringValue, path);
export const recordOf =
  <T>(element: Decoder<T>): Decoder<Record<string, T>> =>
  (value, path = "value") =>
    decodeRecordOf(value, element, path);
export const arrayOf =
  <T>(element: Decoder<T>): Decoder<T[]> =>
  (value, path = "value") =>
    decodeArray(value, element, path);

export function exactly<T extends string | number>(expected: T): Decoder<T> {
  return (value, path = "value") => {
    if (value !== expected) throw decodeFailure(path, String(expected));
    return expected;
  };
}

export function oneOf<T extends string>(values: readonly T[], expectation: string): Decoder<T> {
  const accepted: ReadonlySet<string> = new Set(values);
  return (value, path = "value") => {
    if (typeof value !== "string" || !accepted.has(value)) {
      throw decodeFailure(path, expectation);
    }
    return value as T;
  };
}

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
  const fault = unfaithfulJson(text);
  if (fault !== undefined) throw new Error(`Invalid ${path}: ${fault}`);
  return decodeJsonValue(parsed, path);
}

// ---------------------------------------------------------------------------------------------
// Text the reader takes but would not keep as written

/** The largest integer a double holds together with all the integers below it. */
const EXACT_INTEGERS = 2 ** 53;

// Every fault below needs one of these: 16 digits in a row (an integer beyond 2^53, or a number
// too large to be finite without a long exponent), an exponent of 3 digits, or a surrogate.
const MAY_BE_UNFAITHFUL = /\d{16}|[eE][+-]?\d{3}|\\u[dD][89a-fA-F]|[\uD800-\uDFFF]/;
const NUMBER = /-?\d+(\.\d+)?([eE][+-]?\d+)?/y;
// A run of a string's characters that needs no closer look.
const PLAIN = /[^"\\\uD800-\uDFFF]*/y;

const isHigh = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
const isLow = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;

function place(text: string, index: number): string {
  let line = 1;
  let start = 0;
  for (let at = text.indexOf("\n"); at !== -1 && at < index; at = text.indexOf("\n", at + 1)) {
    line += 1;
    start = at + 1;
  }
  return `line ${line}, column ${index - start + 1}`;
}

// The integer a double's own text stands for ("1.5e+21" for 1500000000000000000000).
function writtenInteger(value: number): bigint {
  const [mantissa, exponent = "0"] = String(value).split("e");
  const [whole, fraction = ""] = mantissa.split(".");
  return BigInt(whole + fraction) * 10n ** BigInt(Number(exponent) - fraction.length);
}

// What is wrong with a number as written, said after "the <kind> <token> at <place>".
function numberFault(token: string): { kind: string; fault: string } | undefined {
  const value = Number(token);
  if (!Number.isFinite(value)) return { kind: "number", fault: "is out of range (numbers must be finite)" };
  // An integer as written, which the backend keeps whole up to 64 bits: it changes when the text
  // the editor writes back for the double it became stands for another integer.
  if (!/^-?\d{16,}$/.test(token) || writtenInteger(value) === BigInt(token)) return undefined;
  return { kind: "integer", fault: `cannot be kept exactly: it would become ${String(value)} (integers are exact only up to ±${EXACT_INTEGERS})` };
}

const loneSurrogate = (text: string, index: number, unit: number) =>
  `the text at ${place(text, index)} holds a lone surrogate \\u${unit.toString(16).padStart(4, "0")} (half of a character)`;

/**
 * What in a JSON text, which the reader has accepted, would not be kept as written: an integer
 * beyond ±2^53 that a double changes, a number too large to be finite, a lone UTF-16 surrogate in
 * a string or key (no UTF-8 text holds one, so the backend refuses the document). The parsed
 * value no longer shows the first two, hence the scan of the text. Nothing when all is faithful.
 */
export function unfaithfulJson(text: string): string | undefined {
  if (!MAY_BE_UNFAITHFUL.test(text)) return undefined;
  let index = 0;
  while (index < text.length) {
    const unit = text.charCodeAt(index);
    if (unit === 0x22) {
      index += 1;
      for (;;) {
        PLAIN.lastIndex = index;
        PLAIN.test(text);
        index = PLAIN.lastIndex;
        const next = text.charCodeAt(index);
        if (next === 0x22) break;
        if (next === 0x5c) {
          if (text[index + 1] !== "u") {
            index += 2;
            continue;
          }
          const code = Number.parseInt(text.slice(index + 2, index + 6), 16);
          if (isHigh(code) && text.startsWith("\\u", index + 6) && isLow(Number.parseInt(text.slice(index + 8, index + 12), 16))) {
            index += 12;
          } else if (isHigh(code) || isLow(code)) {
            return loneSurrogate(text, index, code);
          } else {
            index += 6;
          }
        } else if (isHigh(next) && isLow(text.charCodeAt(index + 1))) {
          index += 2;
        } else {
          return loneSurrogate(text, index, next);
        }
      }
      index += 1;
    } else if (unit === 0x2d || (unit >= 0x30 && unit <= 0x39)) {
      NUMBER.lastIndex = index;
      const token = NUMBER.exec(text)?.[0] ?? text[index];
      // Shorter numbers are all faithful.
      const found = token.length >= 5 ? numberFault(token) : undefined;
      if (found !== undefined) return `the ${found.kind} ${token} at ${place(text, index)} ${found.fault}`;
      index += token.length;
    } else {
      index += 1;
    }
  }
  return undefined;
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

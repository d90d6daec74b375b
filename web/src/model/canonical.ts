// Canonical JSON text of a value and its SHA-256 fingerprint. The runtime writes the same
// fingerprints into a run's manifest, so the canvas can tell whether a run was made from the
// document now in the editor: the text must match byte for byte on both sides.

const INVALID = "Invalid canonical JSON: expected an object";

// Everything from U+007F up, surrogate halves one by one, so the text is pure ASCII.
const NON_ASCII = /[\u007f-\uffff]/g;

function escapeCodeUnit(unit: string): string {
  return "\\u" + unit.charCodeAt(0).toString(16).padStart(4, "0");
}

function write(value: unknown): string {
  switch (typeof value) {
    case "string":
    case "boolean":
      return JSON.stringify(value);
    case "number":
      if (!Number.isFinite(value)) throw new Error(INVALID);
      // JSON.stringify writes ECMA-262's Number-to-String text, and -0 as 0.
      return JSON.stringify(value);
    case "object": {
      if (value === null) return "null";
      if (Array.isArray(value)) {
        let text = "[";
        for (let index = 0; index < value.length; index += 1) {
          if (index > 0) text += ",";
          text += write(value[index]);
        }
        return text + "]";
      }
      const object = value as Record<string, unknown>;
      // The default sort compares UTF-16 code units, which is the order asked for.
      const keys = Object.keys(object).sort();
      let text = "{";
      let first = true;
      for (const key of keys) {
        const member = object[key];
        if (member === undefined) continue;
        text += (first ? "" : ",") + JSON.stringify(key) + ":" + write(member);
        first = false;
      }
      return text + "}";
    }
    default:
      // undefined, functions, symbols and big integers have no JSON form.
      throw new Error(INVALID);
  }
}

export function canonicalJson(value: unknown): string {
  return write(value).replace(NON_ASCII, escapeCodeUnit);
}

export async function sha256Canonical(value: unknown): Promise<string> {
  const bytes = new TextEncoder().encode(canonicalJson(value));
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  let hex = "";
  for (const byte of digest) hex += byte.toString(16).padStart(2, "0");
  return hex;
}

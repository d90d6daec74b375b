// Canonical JSON text of a value and its SHA-256 fingerprint. The runtime writes the same
// fingerprints into a run's manifest, so the canvas can tell whether a run was made from the
// document now in the editor: the text must match byte for byte on both sides.

const INVALID = "Invalid canonical JSON: expected an object";

// Everything from U+007F up, surrogate halves one by one, so the text is pure ASCII.
const NON_ASCII = /[\u007f-\uffff]/g;
const NEEDS_ESCAPE = /["\\\u0000-\u001f\u007f-\uffff]/;

function escapeCodeUnit(unit: string): string {
  return "\\u" + unit.charCodeAt(0).toString(16).padStart(4, "0");
}

// Most texts of a document are plain ASCII; only the others pay for escaping.
function quoted(text: string): string {
  return NEEDS_ESCAPE.test(text) ? JSON.stringify(text).replace(NON_ASCII, escapeCodeUnit) : `"${text}"`;
}

export function canonicalJson(value: unknown): string {
  switch (typeof value) {
    case "string":
      return quoted(value);
    case "boolean":
      return value ? "true" : "false";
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
          text += canonicalJson(value[index]);
        }
        return text + "]";
      }
      const object = value as Record<string, unknown>;
      // The default sort compares UTF-16 code units: the canonical key order.
      const keys = Object.keys(object).sort();
      let text = "{";
      let first = true;
      for (const key of keys) {
        const member = object[key];
        if (member === undefined) continue;
        text += (first ? "" : ",") + quoted(key) + ":" + canonicalJson(member);
        first = false;
      }
      return text + "}";
    }
    default:
      // undefined, functions, symbols and big integers have no JSON form.
      throw new Error(INVALID);
  }
}

export async function sha256Canonical(value: unknown): Promise<string> {
  return sha256CanonicalText(canonicalJson(value));
}

/** The fingerprint of a text `canonicalJson` made; callers that keep the text hash it once. */
export async function sha256CanonicalText(text: string): Promise<string> {
  // The text is pure ASCII, one byte per code unit; encoding into a buffer of that size is several
  // times faster in the page than `encode`, which dominated the fingerprint of a large document.
  const bytes = new Uint8Array(text.length);
  new TextEncoder().encodeInto(text, bytes);
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  let hex = "";
  for (const byte of digest) hex += byte.toString(16).padStart(2, "0");
  return hex;
}

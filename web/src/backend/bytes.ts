// Byte replies: the artifact and input-asset commands answer with raw file bytes.

import { decodeArray, decodeFailure, numberValue } from "../model/json";

function isArrayBuffer(value: unknown): value is ArrayBuffer {
  // A tag test works across realms (test environments, other frames), `instanceof` does not.
  return Object.prototype.toString.call(value) === "[object ArrayBuffer]";
}

export function decodeBytes(value: unknown, path = "binary response"): Uint8Array<ArrayBuffer> {
  if (isArrayBuffer(value)) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) {
    const copy = new Uint8Array(value.byteLength);
    copy.set(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    return copy;
  }
  const numbers = decodeArray(value, numberValue, path);
  if (!numbers.every((byte) => Number.isInteger(byte) && byte >= 0 && byte <= 255)) {
    throw decodeFailure(path, "bytes from 0 to 255");
  }
  return Uint8Array.from(numbers);
}

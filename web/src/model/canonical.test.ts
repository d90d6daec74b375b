import { describe, expect, it } from "vitest";
import { canonicalJson, sha256Canonical } from "./canonical";

// Expected digests are `printf '%s' TEXT | sha256sum` of the expected text, computed once in a
// shell, so the fingerprint is checked against an independent SHA-256 of exactly these bytes.
const fixtures: [string, unknown, string, string][] = [
  ["members sorted, é escaped", { b: 1, a: "é" }, '{"a":"\\u00e9","b":1}', "6d9eb45284090145dc16661b06abe01185a16a7dabba07c992a131bffa6b8114"],
  [
    "escapes of quote, backslash, controls, DEL and U+2028",
    'q"b\\s/\b\t\n\f\r\u0000\u001f\u007f\u2028é',
    '"q\\"b\\\\s/\\b\\t\\n\\f\\r\\u0000\\u001f\\u007f\\u2028\\u00e9"',
    "c295351c25aef7b2dfe73760e193a9e63bc885e1669cdbfb6670dca7e4533058",
  ],
  [
    "characters beyond U+FFFF as two surrogate escapes, in keys too",
    { "\u{1F600}": ["\u{1F600}", "x\u{1D11E}y"] },
    '{"\\ud83d\\ude00":["\\ud83d\\ude00","x\\ud834\\udd1ey"]}',
    "ddf0d99028034d7ac0043074886966cf8418beee821d4f836f5f32f69ea0baf3",
  ],
  [
    "lone surrogate halves",
    ["\ud800", "\udfff", "a\ud800b", "\udc00\ud800"],
    '["\\ud800","\\udfff","a\\ud800b","\\udc00\\ud800"]',
    "01f8ac817e1cc617ae903198e545959a553566d6205609539693673deb5f69b4",
  ],
  [
    "numbers in their shortest round-trip form",
    [1e21, 1e-7, -0, 0.1 + 0.2, 1e-6, 123456789012345680000, 5e-324, Number.MAX_VALUE, -1.5, 100.0],
    "[1e+21,1e-7,0,0.30000000000000004,0.000001,123456789012345680000,5e-324,1.7976931348623157e+308,-1.5,100]",
    "552d9e4b3420e8e47199d02443101a44b5c9f96931da871c7de4bb0655c4ba82",
  ],
  [
    "keys in UTF-16 code unit order",
    { z: 1, Z: 2, é: 3, "\u{1F600}": 4, "\uffff": 5, a: 6, aa: 7, 10: 8, 9: 9, "": 10 },
    '{"":10,"10":8,"9":9,"Z":2,"a":6,"aa":7,"z":1,"\\u00e9":3,"\\ud83d\\ude00":4,"\\uffff":5}',
    "8052661af790a726e788fc08c346803aff3ce3006d12de90f9ec20f78e937760",
  ],
  [
    "absent members left out at any depth",
    { b: { y: undefined, x: [true, false, null, {}] }, a: undefined, c: [] },
    '{"b":{"x":[true,false,null,{}]},"c":[]}',
    "f07e6bbd0a9815b6daa35335517beecc3a7b0111a99d4416c30e4c1a862020a9",
  ],
];

describe("canonicalJson", () => {
  it.each(fixtures)("%s", (_name, value, text) => {
    expect(canonicalJson(value)).toBe(text);
  });

  it("writes one member and one character as a 20-character text", () => {
    expect(canonicalJson({ b: 1, a: "é" })).toHaveLength(20);
  });

  it("keeps a __proto__ member of parsed JSON as a member", () => {
    expect(canonicalJson(JSON.parse('{"b":1,"__proto__":{"x":2}}'))).toBe('{"__proto__":{"x":2},"b":1}');
  });

  it.each<[string, unknown]>([
    ["NaN", { a: Number.NaN }],
    ["Infinity", [Number.POSITIVE_INFINITY]],
    ["-Infinity deep inside", { a: [{ b: Number.NEGATIVE_INFINITY }] }],
    ["an absent value", undefined],
    ["an absent array element", [1, undefined]],
    ["an array hole", [1, , 2]],
    ["a function", { f: () => 1 }],
    ["a big integer", { n: 1n }],
    ["a symbol", Symbol("s")],
  ])("refuses %s", (_name, value) => {
    expect(() => canonicalJson(value)).toThrow(new Error("Invalid canonical JSON: expected an object"));
  });
});

describe("sha256Canonical", () => {
  it.each(fixtures)("fingerprints %s", async (_name, value, _text, digest) => {
    expect(await sha256Canonical(value)).toBe(digest);
  });

  it("gives equal fingerprints for graphs that differ only in member order", async () => {
    const graph = {
      schema_version: 1,
      kind: "vorn.run/workflow-graph",
      name: "Cats",
      inputs: { prompt: { type: "string", required: true } },
      nodes: [{ id: "a", kind: "text.value", arguments: { value: { $ref: "inputs.prompt" }, n: 2 } }],
      outputs: { text: { $ref: "nodes.a.outputs.text" } },
    };
    const reordered = {
      outputs: { text: { $ref: "nodes.a.outputs.text" } },
      nodes: [{ arguments: { n: 2, value: { $ref: "inputs.prompt" } }, kind: "text.value", id: "a" }],
      inputs: { prompt: { required: true, type: "string" } },
      name: "Cats",
      kind: "vorn.run/workflow-graph",
      schema_version: 1,
    };
    const first = await sha256Canonical(graph);
    expect(first).toMatch(/^[0-9a-f]{64}$/);
    expect(await sha256Canonical(reordered)).toBe(first);
    expect(await sha256Canonical({ ...graph, name: "Dogs" })).not.toBe(first);
  });

  it("rejects what canonicalJson refuses", async () => {
    await expect(sha256Canonical({ a: Number.NaN })).rejects.toThrow("Invalid canonical JSON: expected an object");
  });
});

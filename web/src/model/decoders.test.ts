import { describe, expect, it } from "vitest";
import { decodeCatalogEntry } from "./catalog";
import {
  decodeEditorSidecar,
  decodeOstrelDocument,
  decodeOstrelProject,
  decodeOstrelProjectPackage,
  decodeWorkflowGraph,
  decodeWorkflowProgram,
} from "./documents";
import {
  type Decoder,
  arrayValue,
  booleanValue,
  decodeArray,
  decodeFieldType,
  decodeJsonObject,
  decodeJsonValue,
  nullableNumber,
  nullableString,
  numberValue,
  optionalBoolean,
  optionalNumber,
  optionalString,
  parseJsonValue,
  recordValue,
  stringValue,
} from "./json";
import {
  decodeCommandDocument,
  decodeModelPull,
  decodeOstrelRun,
  decodeRunEvent,
  decodeTemplateEntry,
} from "./records";

type Raw = Record<string, unknown>;

function graph(overrides: Raw = {}): Raw {
  return {
    schema_version: 1,
    kind: "vorn.run/workflow-graph",
    name: "Demo",
    inputs: { prompt: { type: "string", required: true } },
    nodes: [
      { id: "subject", kind: "text.value", arguments: { value: "Graph Ostrel" } },
      { id: "action", kind: "text.value", arguments: { value: { $ref: "inputs.prompt" } } },
    ],
    outputs: { text: { $ref: "nodes.subject.outputs.text" } },
    ...overrides,
  };
}

function sidecar(overrides: Raw = {}): Raw {
  return {
    schema_version: 1,
    kind: "vorn.run/workflow-editor",
    viewport: { x: 0, y: 0, zoom: 1 },
    nodes: { subject: { x: 80, y: 80 } },
    ...overrides,
  };
}

function program(overrides: Raw = {}): Raw {
  return {
    schema_version: 1,
    kind: "vorn.run/workflow-program",
    name: "Program",
    inputs: {},
    modules: {
      greet: {
        parameters: ["who"],
        nodes: [{ id: "say", kind: "text.value", arguments: { value: { $param: "who" } } }],
        outputs: { text: { $ref: "nodes.say.outputs.text" } },
      },
    },
    steps: [{ id: "one", module: "greet", arguments: { who: "world" } }],
    outputs: { text: { $ref: "steps.one.outputs.text" } },
    ...overrides,
  };
}

describe("primitive decoders", () => {
  const cases: [string, Decoder<unknown>, unknown, string][] = [
    ["recordValue refuses null", recordValue, null, "Invalid value: expected an object"],
    ["recordValue refuses an array", recordValue, [], "Invalid value: expected an object"],
    ["arrayValue refuses an object", arrayValue, {}, "Invalid value: expected an array"],
    ["stringValue refuses a number", stringValue, 3, "Invalid value: expected a string"],
    ["numberValue refuses NaN", numberValue, Number.NaN, "Invalid value: expected a finite number"],
    ["numberValue refuses Infinity", numberValue, Infinity, "Invalid value: expected a finite number"],
    ["numberValue refuses a numeric text", numberValue, "1", "Invalid value: expected a finite number"],
    ["booleanValue refuses 0", booleanValue, 0, "Invalid value: expected a boolean"],
    ["nullableString refuses a number", nullableString, 1, "Invalid value: expected a string"],
    ["nullableNumber refuses absent", nullableNumber, undefined, "Invalid value: expected a finite number"],
    ["optionalString refuses a present null", optionalString, null, "Invalid value: expected a string"],
    ["optionalNumber refuses a present null", optionalNumber, null, "Invalid value: expected a finite number"],
    ["optionalBoolean refuses a present null", optionalBoolean, null, "Invalid value: expected a boolean"],
    ["decodeFieldType refuses text", decodeFieldType, "text", "Invalid field type: expected a supported field type"],
    ["decodeJsonValue refuses absent", decodeJsonValue, undefined, "Invalid JSON value: expected an object"],
    ["decodeJsonValue refuses Infinity", decodeJsonValue, Infinity, "Invalid JSON value: expected an object"],
    ["decodeJsonObject refuses an array", decodeJsonObject, [1], "Invalid JSON object: expected a JSON object"],
  ];
  it.each(cases)("%s", (_name, decoder, value, message) => {
    expect(() => decoder(value)).toThrow(message);
  });

  it("accepts the values of their types", () => {
    expect(nullableString(null)).toBeNull();
    expect(nullableNumber(2.5)).toBe(2.5);
    expect(optionalString(undefined)).toBeUndefined();
    expect(decodeFieldType("asset_collection")).toBe("asset_collection");
    expect(decodeArray([1, 2], numberValue)).toEqual([1, 2]);
  });

  it("names array elements and nested members in paths", () => {
    expect(() => decodeArray([1, "x"], numberValue, "list")).toThrow("Invalid list[1]: expected a finite number");
    expect(() => decodeJsonValue({ a: [0, { "b.c d": Number.NaN }] })).toThrow(
      "Invalid JSON value.a[1].b.c d: expected an object",
    );
  });

  it("keeps a __proto__ member of free JSON as an ordinary member", () => {
    const decoded = decodeJsonObject(JSON.parse('{"__proto__": {"polluted": true}, "a": 1}'));
    expect(Object.keys(decoded)).toEqual(["__proto__", "a"]);
    expect(Object.getPrototypeOf(decoded)).toBe(Object.prototype);
    expect(({} as Raw).polluted).toBeUndefined();
  });
});

describe("parseJsonValue", () => {
  it("parses JSON text and decodes it", () => {
    expect(parseJsonValue('{"a":[1,null,"x"]}')).toEqual({ a: [1, null, "x"] });
  });
  it("reports a syntax error with the reader's description, not the expected form", () => {
    const parse = () => parseJsonValue("{oops", "inputs JSON");
    expect(parse).toThrow(/^Invalid inputs JSON: .+/);
    expect(parse).not.toThrow("expected an");
  });

  // What the reader takes but a document would not keep as written.
  const refused: [string, string, string][] = [
    [
      "an integer that a double changes",
      '{"a": 12345678901234567890}',
      "Invalid JSON: the integer 12345678901234567890 at line 1, column 7 cannot be kept exactly: it would become 12345678901234567000 (integers are exact only up to ±9007199254740992)",
    ],
    ["the first integer past 2^53", "[9007199254740993]", "the integer 9007199254740993 at line 1, column 2 cannot be kept exactly"],
    // The editor writes 1152921504606847000 back, which the backend reads as another integer.
    ["2^60, which a double holds but does not write back", "[1152921504606846976]", "it would become 1152921504606847000"],
    ["a negative one, on a later line", '{\n  "seed":\n    -9007199254740993\n}', "the integer -9007199254740993 at line 3, column 5"],
    ["a number too large to be finite", '{"a": 1e400}', "Invalid JSON: the number 1e400 at line 1, column 7 is out of range (numbers must be finite)"],
    ["one of 400 digits", `[${"9".repeat(400)}]`, "is out of range (numbers must be finite)"],
    ["a lone high surrogate", '{"a": "\\ud800"}', "Invalid JSON: the text at line 1, column 8 holds a lone surrogate \\ud800 (half of a character)"],
    ["a lone low surrogate in a key", '{"x\\uDC00": 1}', "the text at line 1, column 4 holds a lone surrogate \\udc00"],
    ["a high surrogate before another escape", '["\\ud83d\\u0041"]', "holds a lone surrogate \\ud83d"],
    ["a lone surrogate written as the character itself", '["a\ud800b"]', "the text at line 1, column 4 holds a lone surrogate \\ud800"],
  ];
  it.each(refused)("refuses %s, naming where it is", (_, text, message) => {
    expect(() => parseJsonValue(text)).toThrow(message);
  });

  const kept: [string, string, unknown][] = [
    ["2^53 and its negative", "[9007199254740992, -9007199254740992]", [2 ** 53, -(2 ** 53)]],
    ["a large integer whose text comes back as written", "[12345678901234567000, -1000000000000000000000]", [12345678901234567000, -1e21]],
    ["long digit runs inside strings", '{"sha256": "0123456789012345678901234567890123", "e": "1e400"}', { sha256: "0123456789012345678901234567890123", e: "1e400" }],
    ["fractions and exponents a double rounds", "[0.1000000000000000055511151231257827, 1.5e300, 1e-400]", [0.1, 1.5e300, 0]],
    ["surrogate pairs, escaped and as characters", '["\\ud83d\\ude00", "\u{1F600}", "\\\\ud800"]', ["\u{1F600}", "\u{1F600}", "\\ud800"]],
  ];
  it.each(kept)("keeps %s", (_, text, value) => {
    expect(parseJsonValue(text)).toEqual(value);
  });
});

describe("decodeWorkflowGraph", () => {
  const failures: [string, Raw, string][] = [
    ["a text schema version", graph({ schema_version: "1" }), "Invalid workflow graph.schema_version: expected 1"],
    ["the sidecar's kind", graph({ kind: "vorn.run/workflow-editor" }), "Invalid workflow graph.kind: expected vorn.run/workflow-graph"],
    ["a null execution", graph({ execution: null, name: 3 }), "Invalid workflow graph.execution: expected an object"],
    ["a missing name", graph({ name: undefined }), "Invalid workflow graph.name: expected a string"],
    [
      "a bad cache on the third node, even without an id",
      graph({
        nodes: [
          { id: "a", kind: "k", arguments: {} },
          { id: "b", kind: "k", arguments: {} },
          { kind: "k", arguments: {}, execution: { cache: "always" } },
        ],
      }),
      "Invalid workflow graph.nodes[2].execution.cache: expected auto, never, or refresh",
    ],
    [
      "a null cache",
      graph({ nodes: [{ id: "a", kind: "k", arguments: {}, execution: { cache: null } }] }),
      "Invalid workflow graph.nodes[0].execution.cache: expected auto, never, or refresh",
    ],
    [
      "a node without arguments",
      graph({ nodes: [{ id: "a", kind: "k" }] }),
      "Invalid workflow graph.nodes[0].arguments: expected an object",
    ],
    [
      "a null depends_on",
      graph({ nodes: [{ id: "a", kind: "k", arguments: {}, depends_on: null }] }),
      "Invalid workflow graph.nodes[0].depends_on: expected an array",
    ],
    [
      "a null provider",
      graph({ nodes: [{ id: "a", kind: "k", provider: null, arguments: {} }] }),
      "Invalid workflow graph.nodes[0].provider: expected a string",
    ],
    ["an input of type text", graph({ inputs: { "my.prompt": { type: "text" } } }), "Invalid workflow graph.inputs.my.prompt.type: expected a supported field type"],
    ["a bare reference text as output", graph({ outputs: { text: "nodes.a.outputs.text" } }), "Invalid workflow graph.outputs.text: expected a JSON object"],
    ["an output without $ref", graph({ outputs: { text: { ref: "x" } } }), "Invalid workflow graph.outputs.text.$ref: expected a string"],
    ["a text max_parallel_nodes", graph({ execution: { max_parallel_nodes: "2" } }), "Invalid workflow graph.execution.max_parallel_nodes: expected a finite number"],
    ["metadata that is an array", graph({ metadata: [] }), "Invalid workflow graph.metadata: expected a JSON object"],
  ];
  it.each(failures)("refuses %s", (_name, value, message) => {
    expect(() => decodeWorkflowGraph(value)).toThrow(message);
  });

  it("keeps listed members in table order and drops the others", () => {
    const source = {
      extra: true,
      metadata: { free: { kept: [1] } },
      outputs: { text: { $ref: "nodes.a.outputs.text", note: "kept" } },
      nodes: [
        {
          unknown: 1,
          execution: { timeout_seconds: 5, cache: "never", retries: 3 },
          depends_on: ["b"],
          arguments: { z: 1, a: { nested: { $ref: "inputs.x" }, other: "kept" } },
          kind: "text.value",
          id: "a",
        },
      ],
      execution: { max_parallel_nodes: 2, spare: 1 },
      inputs: { x: { description: "d", type: "integer", minimum: 1, junk: 0, default: null } },
      name: "Demo",
      kind: "vorn.run/workflow-graph",
      schema_version: 1,
    };
    const decoded = decodeWorkflowGraph(source);
    expect(JSON.stringify(decoded)).toBe(
      JSON.stringify({
        schema_version: 1,
        kind: "vorn.run/workflow-graph",
        name: "Demo",
        inputs: { x: { type: "integer", description: "d", default: null, minimum: 1 } },
        execution: { max_parallel_nodes: 2 },
        nodes: [
          {
            id: "a",
            kind: "text.value",
            arguments: { z: 1, a: { nested: { $ref: "inputs.x" }, other: "kept" } },
            depends_on: ["b"],
            execution: { cache: "never", timeout_seconds: 5 },
          },
        ],
        outputs: { text: { $ref: "nodes.a.outputs.text", note: "kept" } },
        metadata: { free: { kept: [1] } },
      }),
    );
  });

  it("leaves absent optional members absent and does not alias the source", () => {
    const source = graph();
    const decoded = decodeWorkflowGraph(source);
    expect("execution" in decoded).toBe(false);
    expect("metadata" in decoded).toBe(false);
    expect("provider" in decoded.nodes[0]!).toBe(false);
    (decoded.nodes[0]!.arguments as Raw).value = "changed";
    expect(((source.nodes as Raw[])[0]!.arguments as Raw).value).toBe("Graph Ostrel");
  });
});

describe("decodeEditorSidecar", () => {
  const failures: [string, Raw, string][] = [
    ["the graph's kind", sidecar({ kind: "vorn.run/workflow-graph" }), "Invalid editor sidecar.kind: expected vorn.run/workflow-editor"],
    ["a missing viewport before bad nodes", sidecar({ viewport: undefined, nodes: 1 }), "Invalid editor sidecar.viewport: expected an object"],
    ["a text zoom", sidecar({ viewport: { x: 0, y: 0, zoom: "1" } }), "Invalid editor sidecar.viewport.zoom: expected a finite number"],
    ["a node state without y", sidecar({ nodes: { "a b": { x: 1 } } }), "Invalid editor sidecar.nodes.a b.y: expected a finite number"],
    [
      "a group without node ids",
      sidecar({ groups: { g: { x: 0, y: 0, title: "G", width: 1, height: 1 } } }),
      "Invalid editor sidecar.groups.g.node_ids: expected an array",
    ],
    [
      "a group missing x before its title",
      sidecar({ groups: { g: { y: 0, width: 1, height: 1, node_ids: [] } } }),
      "Invalid editor sidecar.groups.g.x: expected a finite number",
    ],
    [
      "a promotion whose position is missing, tested before its id",
      sidecar({ promotions: { v: { argument_name: "a" } } }),
      "Invalid editor sidecar.promotions.v.consumer_position: expected an object",
    ],
    [
      "an app field with a text order",
      sidecar({ app: { fields: { prompt: { order: "1" } } } }),
      "Invalid editor sidecar.app.fields.prompt.order: expected a finite number",
    ],
    [
      "a board item without created_at",
      sidecar({ board: [{ id: "i", node_id: "n", run_id: "r", path: "p", name: "x" }] }),
      "Invalid editor sidecar.board[0].created_at: expected a string",
    ],
  ];
  it.each(failures)("refuses %s", (_name, value, message) => {
    expect(() => decodeEditorSidecar(value)).toThrow(message);
  });

  it("decodes every nested state and drops unlisted members", () => {
    const decoded = decodeEditorSidecar(
      sidecar({
        stray: 1,
        viewport: { x: 1, y: 2, zoom: 0.5, extra: 1 },
        nodes: { a: { x: 1, y: 2, collapsed: true, color: "#fff", width: 9 } },
        notes: { n: { x: 0, y: 0, text: "t", width: 2, height: 3, z: 1 } },
        selection_sets: { s: { node_ids: ["a"], more: 1 } },
        promotions: { v: { consumer_id: "a", argument_name: "x", consumer_position: { x: 1, y: 2, z: 3 } } },
        app: { title: "T", fields: { prompt: { hidden: true, label: "P" } }, colour: "red" },
        board: [{ id: "i", node_id: "n", run_id: "r", path: "p", name: "x", created_at: "t", seed: "7", other: 1 }],
      }),
    );
    expect(decoded).toEqual({
      schema_version: 1,
      kind: "vorn.run/workflow-editor",
      viewport: { x: 1, y: 2, zoom: 0.5 },
      nodes: { a: { x: 1, y: 2, collapsed: true, color: "#fff" } },
      notes: { n: { x: 0, y: 0, text: "t", width: 2, height: 3 } },
      selection_sets: { s: { node_ids: ["a"] } },
      promotions: { v: { consumer_id: "a", argument_name: "x", consumer_position: { x: 1, y: 2 } } },
      app: { title: "T", fields: { prompt: { hidden: true, label: "P" } } },
      board: [{ id: "i", node_id: "n", run_id: "r", path: "p", name: "x", created_at: "t", seed: "7" }],
    });
  });
});

describe("decodeWorkflowProgram", () => {
  const failures: [string, Raw, string][] = [
    ["the graph's kind", program({ kind: "vorn.run/workflow-graph" }), "Invalid workflow program.kind: expected vorn.run/workflow-program"],
    ["imports holding a number", program({ imports: { lib: 1 } }), "Invalid workflow program.imports.lib: expected a string"],
    [
      "a module without parameters",
      program({ modules: { m: { nodes: [], outputs: {} } } }),
      "Invalid workflow program.modules.m.parameters: expected an array",
    ],
    [
      "a step whose map is not an object, tested before its id",
      program({ steps: [{ map: "x" }] }),
      "Invalid workflow program.steps[0].map: expected an object",
    ],
    [
      "a map without item",
      program({ steps: [{ id: "s", module: "greet", arguments: {}, map: { values: [] } }] }),
      "Invalid workflow program.steps[0].map.item: expected a string",
    ],
  ];
  it.each(failures)("refuses %s", (_name, value, message) => {
    expect(() => decodeWorkflowProgram(value)).toThrow(message);
  });

  it("keeps free members and lists the others in table order", () => {
    const decoded = decodeWorkflowProgram(
      program({
        metadata: { m: 1 },
        execution: { max_parallel_nodes: 3 },
        variables: { v: [1] },
        steps: [{ id: "s", module: "greet", arguments: { who: "x" }, when: null, map: { item: "who", values: ["a"], z: 1 } }],
      }),
    );
    expect(Object.keys(decoded)).toEqual([
      "schema_version",
      "kind",
      "name",
      "inputs",
      "variables",
      "modules",
      "steps",
      "outputs",
      "execution",
      "metadata",
    ]);
    expect(decoded.steps[0]).toEqual({ id: "s", module: "greet", arguments: { who: "x" }, when: null, map: { item: "who", values: ["a"] } });
  });
});

describe("documents", () => {
  const document = { graph: graph(), inputs: { prompt: "hi" }, sidecar: sidecar() };

  it("decodes a document without a program and refuses a null program", () => {
    expect("program" in decodeOstrelDocument(document)).toBe(false);
    expect(decodeOstrelDocument({ ...document, program: program() }).program?.name).toBe("Program");
    expect(() => decodeOstrelDocument({ ...document, program: null })).toThrow(
      "Invalid ostrel document.program: expected an object",
    );
  });

  it("decodes a project's document members at the project's own path", () => {
    expect(() => decodeOstrelProject({ ...document })).toThrow("Invalid ostrel project.path: expected a string");
    expect(() => decodeOstrelProject({ ...document, path: "p", graph: graph({ name: 1 }) })).toThrow(
      "Invalid ostrel project.graph.name: expected a string",
    );
    expect(Object.keys(decodeOstrelProject({ ...document, path: "workflows/a", junk: 1 }))).toEqual([
      "path",
      "graph",
      "inputs",
      "sidecar",
    ]);
  });

  it("checks a package's contract first", () => {
    expect(() => decodeOstrelProjectPackage({ ...document, contract_version: "vorn.run/other.v1" })).toThrow(
      "Invalid project package.contract_version: expected vorn.run/graph-ostrel-project.v1",
    );
    expect(() => decodeOstrelProjectPackage({ ...document, contract_version: "vorn.run/graph-ostrel-project.v1", inputs: [] })).toThrow(
      "Invalid project package.inputs: expected a JSON object",
    );
  });
});

describe("decodeCatalogEntry", () => {
  const entry = (overrides: Raw = {}): Raw => ({
    kind: "image.generate",
    title: "Generate image",
    inputs: [{ name: "prompt", type: "string", required: true }],
    outputs: [{ name: "image", type: "asset" }],
    ...overrides,
  });

  const failures: [string, Raw, string][] = [
    ["a field of an unknown type", entry({ inputs: [{ name: "x", type: "text" }] }), "Invalid catalog entry.inputs[0].type: expected a supported field type"],
    ["a presentation style other than material", entry({ presentation: { style: "card" } }), "Invalid catalog entry.presentation.style: expected material"],
    ["a presentation without style", entry({ presentation: {} }), "Invalid catalog entry.presentation.style: expected material"],
    [
      "a nested schema of an unknown type",
      entry({ inputs: [{ name: "x", type: "json", value_schema: { type: "object", properties: { a: { type: "array", items: { type: "tuple" } } } } }] }),
      "Invalid catalog entry.inputs[0].value_schema.properties.a.items.type: expected a schema type",
    ],
    ["a null description", entry({ description: null }), "Invalid catalog entry.description: expected a string"],
    ["a provider without id", entry({ provider: { version: "1" } }), "Invalid catalog entry.provider.id: expected a string"],
    ["missing outputs", entry({ outputs: undefined }), "Invalid catalog entry.outputs: expected an array"],
    ["a text network_access", entry({ requirements: { network_access: "yes" } }), "Invalid catalog entry.requirements.network_access: expected a boolean"],
  ];
  it.each(failures)("refuses %s", (_name, value, message) => {
    expect(() => decodeCatalogEntry(value)).toThrow(message);
  });

  it("keeps the listed members and drops the rest", () => {
    const decoded = decodeCatalogEntry(
      entry({
        runtime_only: true,
        provider: { id: "vorn.comfy-bridge", version: "1.0", extra: 1 },
        traits: { cacheable: true, side_effects: "none", cost: 3 },
        presentation: { style: "material", primary_argument: "prompt", color: "red" },
        inputs: [
          {
            name: "options",
            type: "json",
            default: { a: 1 },
            secret: false,
            widget: "x",
            value_schema: { type: "object", additional_properties: { type: "string" }, required: ["a"], ui: 1 },
          },
        ],
      }),
    );
    expect(decoded).toEqual({
      kind: "image.generate",
      title: "Generate image",
      provider: { id: "vorn.comfy-bridge", version: "1.0" },
      inputs: [
        {
          name: "options",
          type: "json",
          default: { a: 1 },
          secret: false,
          value_schema: { type: "object", required: ["a"], additional_properties: { type: "string" } },
        },
      ],
      outputs: [{ name: "image", type: "asset" }],
      traits: { cacheable: true, side_effects: "none" },
      presentation: { style: "material", primary_argument: "prompt" },
    });
  });
});

describe("reply decoders", () => {
  it("decodes a command document's result with the given decoder, keeping null", () => {
    const document = { exit_code: 0, result: null, stdout: "", stderr: "" };
    expect(decodeCommandDocument(document, decodeTemplateEntry).result).toBeNull();
    expect(() => decodeCommandDocument({ ...document, result: { id: 1 } }, decodeTemplateEntry)).toThrow(
      "Invalid command document.result.id: expected a string",
    );
    expect(() => decodeCommandDocument({ exit_code: 0, result: 1, stdout: "" }, decodeJsonValue)).toThrow(
      "Invalid command document.stderr: expected a string",
    );
  });

  it("lets a result decoder's own error through and leaves later decoding unaffected", () => {
    const custom = new Error("custom failure");
    const document = { exit_code: 0, result: 1, stdout: "", stderr: "" };
    expect(() =>
      decodeCommandDocument(document, () => {
        throw custom;
      }),
    ).toThrow(custom);
    expect(() => decodeWorkflowGraph(graph({ name: 1 }))).toThrow("Invalid workflow graph.name: expected a string");
    expect(() => stringValue(1, "after")).toThrow("Invalid after: expected a string");
    expect(() => decodeArray([0, "x"], numberValue, "list")).toThrow("Invalid list[1]: expected a finite number");
  });

  it("keeps every member of a run event and normalises progress", () => {
    expect(decodeRunEvent({ type: "node_progress", progress: null, artifact: { path: "a" } })).toEqual({
      type: "node_progress",
      artifact: { path: "a" },
    });
    expect(decodeRunEvent({ progress: 0.5, metric: [1] })).toEqual({ progress: 0.5, metric: [1] });
    expect(decodeRunEvent({ progress: { fraction: 0.5 } }).progress).toEqual({ fraction: 0.5 });
    expect(() => decodeRunEvent({ progress: "half" })).toThrow("Invalid run event.progress: expected a JSON object");
    expect(() => decodeRunEvent({ sequence: "1" })).toThrow("Invalid run event.sequence: expected a finite number");
    expect(() => decodeRunEvent([])).toThrow("Invalid run event: expected a JSON object");
  });

  const run = (overrides: Raw = {}): Raw => ({
    id: "0123abcd-4ef",
    executor: "local",
    run_directory: "/w/runs/demo-0123abcd-4ef",
    state: "finished",
    created_at: "2025-01-01T00:00:00+00:00",
    updated_at: "2025-01-01T00:00:01+00:00",
    exit_code: null,
    result: null,
    stderr: "",
    remote_reference: null,
    history: [{ created_at: "t", kind: "created", message: "Run created in Ostrel", details: { executor: "local" } }],
    ...overrides,
  });

  it("decodes a run with and without run-folder parts", () => {
    const bare = decodeOstrelRun(run({ graph_path: "/w/x" }));
    expect("graph_path" in bare).toBe(false);
    expect("manifest" in bare).toBe(false);
    const full = decodeOstrelRun(
      run({
        manifest: null,
        events: [{ sequence: 1, type: "run_started", created_at: "t" }],
        actions: [],
        artifacts: [{ name: "message", kind: "graph.output", path: "outputs/message.json", size_bytes: 29, value: "x" }],
        node_details: [{ id: "a" }, { id: "b", directory: "nodes/02-b", preflight: null, stdout: "", stderr: "" }],
      }),
    );
    expect(full.manifest).toBeNull();
    expect(full.events).toEqual([{ sequence: 1, type: "run_started", created_at: "t" }]);
    expect(full.artifacts).toEqual([{ name: "message", kind: "graph.output", path: "outputs/message.json", size_bytes: 29 }]);
    expect(full.node_details?.[1]).toEqual({ id: "b", directory: "nodes/02-b", preflight: null, stdout: "", stderr: "" });
  });

  it.each([
    ["a state of the backend's own", "cancelled"],
    ["a state only the runtime reports", "preflighting"],
    ["a word outside the list, as an older record file may hold", "paused"],
  ])("keeps %s as it stands", (_name, state) => {
    expect(decodeOstrelRun(run({ state })).state).toBe(state);
  });

  const runFailures: [string, Raw, string][] = [
    ["a state that is no text", run({ state: 3 }), "Invalid ostrel run.state: expected a string"],
    ["a missing exit code", run({ exit_code: undefined }), "Invalid ostrel run.exit_code: expected a finite number"],
    ["a missing result", run({ result: undefined }), "Invalid ostrel run.result: expected an object"],
    ["a history entry with array details", run({ history: [{ created_at: "t", kind: "k", message: "m", details: [] }] }), "Invalid ostrel run.history[0].details: expected a JSON object"],
    ["an artifact without kind", run({ artifacts: [{ name: "a", path: "p" }] }), "Invalid ostrel run.artifacts[0].kind: expected a string"],
    ["a bad event", run({ events: [{}, { state: 1 }] }), "Invalid ostrel run.events[1].state: expected a string"],
  ];
  it.each(runFailures)("refuses a run with %s", (_name, value, message) => {
    expect(() => decodeOstrelRun(value)).toThrow(message);
  });

  it("decodes a model pull strictly", () => {
    const pull = {
      model: "video-lite-v1",
      state: "downloading",
      percent: 37.5,
      received_bytes: 12,
      total_bytes: 32,
      detail: null,
      install_path: null,
      stderr: "",
      updated_at: "t",
    };
    expect(decodeModelPull({ ...pull, extra: 1 })).toEqual(pull);
    expect(() => decodeModelPull({ ...pull, state: "paused" })).toThrow("Invalid model pull.state: expected a model pull state");
    expect(() => decodeModelPull({ ...pull, percent: undefined })).toThrow("Invalid model pull.percent: expected a finite number");
  });
});

import { describe, expect, it } from "vitest";
import {
  type Diagnostic,
  type DiagnosticFilter,
  blockedReason,
  commandDiagnostics,
  decodeDiagnostic,
  diagnosticCounts,
  diagnosticsIn,
  drawerState,
  recordsNamed,
  summary,
  visibleDiagnostics,
} from "./diagnostics";
import type { JsonValue } from "./json";

const reply = (result: JsonValue | null, exit_code = 0, stderr = "", stdout = "") => ({ exit_code, result, stderr, stdout });

describe("decodeDiagnostic", () => {
  it.each<[string, unknown, Diagnostic | undefined]>([
    ["a full finding", { severity: "warning", title: "T", message: "m", node_id: "n" }, { severity: "warning", title: "T", message: "m", nodeId: "n" }],
    ["error read as blocker, default title", { severity: "error", message: "m" }, { severity: "blocker", title: "Diagnostic", message: "m" }],
    ["success", { severity: "success", message: "" }, { severity: "success", title: "Diagnostic", message: "" }],
    ["a title and node id that are not texts", { severity: "info", message: "m", title: 3, node_id: 4 }, { severity: "info", title: "Diagnostic", message: "m" }],
    ["an unknown severity", { severity: "note", message: "m" }, undefined],
    ["a severity in capitals", { severity: "Error", message: "m" }, undefined],
    ["no message", { severity: "info" }, undefined],
    ["a message that is no text", { severity: "info", message: 1 }, undefined],
    ["no severity", { message: "m" }, undefined],
    ["an array", [{ severity: "info", message: "m" }], undefined],
    ["null", null, undefined],
  ])("%s", (_name, value, expected) => {
    expect(decodeDiagnostic(value)).toEqual(expected);
  });
});

describe("diagnosticsIn", () => {
  it("finds diagnostics depth first, a diagnostic's nested ones after it", () => {
    const result = {
      checks: [
        { severity: "warning", message: "outer", details: { severity: "error", message: "inner" } },
        [{ severity: "info", message: "in a list" }],
      ],
      after: { severity: "success", message: "last" },
      skipped: ["text", 1, null, { severity: "note", message: "no" }],
    };
    expect(diagnosticsIn(result).map((d) => [d.severity, d.message])).toEqual([
      ["warning", "outer"],
      ["blocker", "inner"],
      ["info", "in a list"],
      ["success", "last"],
    ]);
  });

  it.each([null, undefined, "text", 3])("finds nothing in %j", (value) => {
    expect(diagnosticsIn(value)).toEqual([]);
  });
});

describe("commandDiagnostics", () => {
  it.each<[string, ReturnType<typeof reply>, string, Diagnostic[]]>([
    [
      "the reply's own diagnostics, whatever the exit code",
      reply({ diagnostics: [{ severity: "error", message: "m" }] }, 0),
      "Preflight",
      [{ severity: "blocker", title: "Diagnostic", message: "m" }],
    ],
    ["found diagnostics on a failure", reply([{ severity: "info", message: "i" }], 3, "err"), "Validation", [{ severity: "info", title: "Diagnostic", message: "i" }]],
    ["a pass without standard error", reply(null, 0), "Validation", [{ severity: "success", title: "Validation passed", message: "No blockers reported." }]],
    ["a pass with standard error", reply({ ok: true }, 0, "3 warnings\n"), "Validation", [{ severity: "success", title: "Validation passed", message: "3 warnings" }]],
    ["a failure with standard output only", reply(null, 2, "", "x"), "Preflight", [{ severity: "blocker", title: "Preflight failed", message: "x" }]],
    ["a failure prefers standard error", reply(null, 1, "bad graph\n", "x"), "Preflight", [{ severity: "blocker", title: "Preflight failed", message: "bad graph" }]],
    ["a failure with blank output", reply(null, 1, " \n", "\n"), "Validation", [{ severity: "blocker", title: "Validation failed", message: "Command failed." }]],
  ])("%s", (_name, document, operation, expected) => {
    expect(commandDiagnostics(document, operation)).toEqual(expected);
  });
});

describe("drawer", () => {
  const d = (severity: Diagnostic["severity"], title: string = severity): Diagnostic => ({ severity, title, message: "" });
  const mixed = [d("info"), d("blocker"), d("success"), d("warning"), d("blocker", "second")];

  it.each<[string, Diagnostic[], string, [number, number, number, number]]>([
    ["empty", [], "idle", [0, 0, 0, 0]],
    ["a lone success", [d("success")], "success", [1, 0, 0, 1]],
    ["info only", [d("info")], "success", [1, 0, 0, 1]],
    ["a warning", [d("info"), d("warning")], "warning", [2, 0, 1, 1]],
    ["a blocker", mixed, "blocker", [5, 2, 1, 2]],
  ])("state and counts: %s", (_name, list, state, [total, blockers, warnings, info]) => {
    expect(drawerState(list)).toBe(state);
    expect(diagnosticCounts(list)).toEqual({ total, blockers, warnings, info });
  });

  it.each<[DiagnosticFilter, string[]]>([
    ["all", ["info", "blocker", "success", "warning", "second"]],
    ["blocker", ["blocker", "second"]],
    ["warning", ["warning"]],
    ["info", ["info", "success"]],
  ])("the %s filter shows its set in order", (filter, titles) => {
    expect(visibleDiagnostics(mixed, filter).map((x) => x.title)).toEqual(titles);
  });

  it("lists a lone success under the info filter", () => {
    expect(visibleDiagnostics([d("success")], "info")).toHaveLength(1);
  });
});

describe("Prepare view", () => {
  it("collects the objects of arrays under the key and searches everything else", () => {
    const result: JsonValue = {
      diagnostics: [{ id: 1 }, [{ id: "nested array" }], "text", null, { id: 2, diagnostics: [{ id: "not searched" }] }],
      report: { executors: [{ diagnostics: [{ id: 3 }] }, { diagnostics: "not an array", deeper: { diagnostics: [{ id: 4 }] } }] },
      actions: [{ id: "a" }],
    };
    expect(recordsNamed(result, "diagnostics").map((record) => record.id)).toEqual([1, 2, 3, 4]);
    expect(recordsNamed(result, "actions")).toEqual([{ id: "a" }]);
    expect(recordsNamed(null, "actions")).toEqual([]);
    expect(recordsNamed([{ actions: [{ id: "b" }] }], "actions")).toEqual([{ id: "b" }]);
  });

  it.each<[string, ReturnType<typeof reply>, string]>([
    ["an error record blocks even with exit code 0", reply({ diagnostics: [{ severity: "error", message: "m" }] }), "Blocked"],
    ["a blocker record deep inside", reply({ a: { diagnostics: [{ severity: "info" }, { severity: "blocker" }] } }), "Blocked"],
    ["a non-zero exit code", reply({ diagnostics: [] }, 1), "Blocked"],
    ["warnings only", reply({ diagnostics: [{ severity: "warning", message: "w" }] }), "Ready"],
    ["an error outside any diagnostics list", reply({ checks: [{ severity: "error", message: "m" }] }), "Ready"],
    ["no result", reply(null), "Ready"],
  ])("summary: %s", (_name, document, readiness) => {
    expect(summary(document)).toBe(readiness);
  });

  it.each<[string, ReturnType<typeof reply>, string | undefined]>([
    [
      "the first blocking record's message, its first line",
      reply({ diagnostics: [{ severity: "warning", message: "slow" }, { severity: "error", message: "\nvideo-lite-v1 is not installed on relay:studio.\nInstall it first." }] }, 1),
      "video-lite-v1 is not installed on relay:studio.",
    ],
    ["a blocking record's title when it has no message", reply({ diagnostics: [{ severity: "blocker", title: "Executor offline" }] }), "Executor offline"],
    ["standard error when no record blocks", reply({ diagnostics: [{ severity: "warning", message: "w" }] }, 1, "error: unknown executor: relay:gone\nmore"), "error: unknown executor: relay:gone"],
    ["standard output when standard error is blank", reply(null, 2, "  \n", "refused\n"), "refused"],
    ["nothing when the runtime said nothing", reply(null, 1), undefined],
    ["nothing for a ready reply", reply({ diagnostics: [] }, 0, "a log line"), undefined],
  ])("blockedReason: %s", (_name, document, reason) => {
    expect(blockedReason(document)).toBe(reason);
  });
});

import { afterEach, describe, expect, it, vi } from "vitest";
import { modelPull } from "../testing/model-pull-fixture";
import { pollModelPull } from "./polling";
import { desktopStatus } from "../testing/desktop-status";
import { NativeRuntime } from "./runtime";
import type { ModelPull, OstrelRun } from "../model/records";
import { runState } from "../model/runs/states";

interface Call {
  command: string;
  args: Record<string, unknown> | undefined;
}

// An invoker that answers each command from recorded replies (taken in order when a list) and
// keeps every call it receives.
function recordedInvoker(replies: Record<string, unknown[]>) {
  const calls: Call[] = [];
  const invoke = async (command: string, args?: Record<string, unknown>) => {
    calls.push({ command, args });
    const queue = replies[command];
    if (!queue || queue.length === 0) throw `Command ${command} not found`;
    const reply = queue.length > 1 ? queue.shift() : queue[0];
    if (reply instanceof Rejection) throw reply.text;
    return reply;
  };
  return { calls, runtime: new NativeRuntime(invoke) };
}

class Rejection {
  constructor(readonly text: string) {}
}

const commandStatus = { path: "/usr/bin/vorn.run", available: true, version: "vorn.run 0.24.3", error: null };
const status = desktopStatus({ onboarding_complete: true, vorn_run: commandStatus });
const document = { exit_code: 0, result: { ok: true }, stderr: "", stdout: "" };
const graph = { schema_version: 1, kind: "vorn.run/workflow-graph", name: "G", inputs: {}, nodes: [], outputs: {} };
const sidecar = { schema_version: 1, kind: "vorn.run/workflow-editor", viewport: { x: 0, y: 0, zoom: 1 }, nodes: {} };
const run = (state: string): OstrelRun => ({
  id: "abc",
  executor: "local",
  run_directory: "/w/runs/g-abc",
  state: runState(state),
  created_at: "t",
  updated_at: "t",
  exit_code: null,
  result: null,
  stderr: "",
  remote_reference: null,
  history: [],
});
const pull = (state: string): ModelPull => modelPull(state as ModelPull["state"]);
const template = { id: "t", title: "T", description: "D", tags: ["a"] };
const asset = { name: "a.png", path: "assets/a.png", content_type: "image/png", size_bytes: 3 };
const doc = { graph, inputs: {}, sidecar };

type Case = [
  string,
  (runtime: NativeRuntime) => Promise<unknown>,
  string,
  Record<string, unknown> | undefined,
  unknown,
  unknown,
];

describe("NativeRuntime methods", () => {
  const cases: Case[] = [
    ["status", (r) => r.status(), "ostrel_status", undefined, { ...status, extra: 1 }, status],
    [
      "configure",
      (r) => r.configure({ workspace: "/w", vorn_run_command: "/v", workflow_tools_command: "", onboarding_complete: true }),
      "ostrel_configure",
      { request: { workspace: "/w", vorn_run_command: "/v", workflow_tools_command: "", onboarding_complete: true } },
      status,
      status,
    ],
    ["discoverTools", (r) => r.discoverTools(), "ostrel_discover_tools", undefined, status, status],
    ["openRuntimeDownloads", (r) => r.openRuntimeDownloads(), "ostrel_open_runtime_downloads", undefined, { opened: "x" }, { opened: "x" }],
    ["plugins", (r) => r.plugins(), "ostrel_plugins", undefined, document, document],
    ["setupPlugin", (r) => r.setupPlugin("acme.denoise", true), "ostrel_setup_plugin", { request: { id: "acme.denoise", confirmed: true } }, document, document],
    ["verifyLocal", (r) => r.verifyLocal(), "ostrel_verify_local", undefined, { verified: true }, { verified: true }],
    [
      "catalog",
      (r) => r.catalog(),
      "ostrel_catalog",
      undefined,
      { ...document, result: { graph_kind: "x", nodes: [{ kind: "text.value", title: "Text", inputs: [], outputs: [] }] } },
      { ...document, result: { nodes: [{ kind: "text.value", title: "Text", inputs: [], outputs: [] }] } },
    ],
    ["catalog with a null result", (r) => r.catalog(), "ostrel_catalog", undefined, { ...document, result: null }, { ...document, result: null }],
    ["executors", (r) => r.executors(), "ostrel_executors", undefined, document, document],
    ["models", (r) => r.models(), "ostrel_models", undefined, document, document],
    ["probeExecutor sends its reference as value", (r) => r.probeExecutor("ssh:gpu-box"), "ostrel_executor_probe", { value: "ssh:gpu-box" }, document, document],
    [
      "projects",
      (r) => r.projects(),
      "ostrel_projects",
      undefined,
      { projects: [{ path: "workflows/a", name: "a", modified_at: "t" }] },
      { projects: [{ path: "workflows/a", name: "a", modified_at: "t" }] },
    ],
    ["loadProject", (r) => r.loadProject("workflows/a"), "ostrel_load_project", { value: "workflows/a" }, { ...doc, path: "workflows/a" }, { path: "workflows/a", ...doc }],
    [
      "saveProject leaves out a missing program",
      (r) => r.saveProject({ path: "workflows/a", ...doc } as never),
      "ostrel_save_project",
      { request: { path: "workflows/a", graph, inputs: {}, sidecar } },
      { status: "saved", path: "workflows/a" },
      { status: "saved", path: "workflows/a" },
    ],
    [
      "exportProject",
      (r) => r.exportProject(doc as never),
      "ostrel_export_project",
      { request: doc },
      { contract_version: "vorn.run/graph-ostrel-project.v1", ...doc },
      { contract_version: "vorn.run/graph-ostrel-project.v1", ...doc },
    ],
    ["importProject", (r) => r.importProject({ any: 1 }), "ostrel_import_project", { request: { any: 1 } }, doc, doc],
    [
      "check",
      (r) => r.check("preflight", graph as never, { a: 1 }, "local"),
      "ostrel_check",
      { request: { mode: "preflight", graph, inputs: { a: 1 }, executor: "local" } },
      document,
      document,
    ],
    [
      "comparePreflight",
      (r) => r.comparePreflight(graph as never, {}, ["local", "ssh:a"]),
      "ostrel_compare_preflight",
      { request: { graph, inputs: {}, executors: ["local", "ssh:a"] } },
      { comparisons: [{ executor: "local", document }] },
      { comparisons: [{ executor: "local", document }] },
    ],
    [
      "compileProgram",
      (r) => r.compileProgram({ name: "p" } as never),
      "ostrel_compile_program",
      { request: { program: { name: "p" } } },
      { graph, report: { status: "compiled" }, document },
      { graph, report: { status: "compiled" }, document },
    ],
    [
      "startRun",
      (r) => r.startRun(graph as never, {}, "local"),
      "ostrel_start_run",
      { request: { graph, inputs: {}, executor: "local" } },
      run("starting"),
      run("starting"),
    ],
    ["listRuns", (r) => r.listRuns(), "ostrel_list_runs", undefined, { runs: [run("finished")] }, { runs: [run("finished")] }],
    ["inspectRun", (r) => r.inspectRun("abc"), "ostrel_inspect_run", { value: "abc" }, run("running"), run("running")],
    ["cancelRun", (r) => r.cancelRun("abc"), "ostrel_cancel_run", { value: "abc" }, run("cancelled"), run("cancelled")],
    [
      "fetchRun defaults its names to an empty list",
      (r) => r.fetchRun("abc", true),
      "ostrel_fetch_run",
      { request: { id: "abc", all_artifacts: true, artifact_names: [] } },
      run("queued"),
      run("queued"),
    ],
    ["retryRun", (r) => r.retryRun("abc"), "ostrel_retry_run", { value: "abc" }, run("queued"), run("queued")],
    ["resumeRun", (r) => r.resumeRun("abc"), "ostrel_resume_run", { value: "abc" }, run("starting"), run("starting")],
    ["importAssets", (r) => r.importAssets(["/tmp/a.png"]), "ostrel_import_assets", { request: { paths: ["/tmp/a.png"] } }, { assets: [asset] }, { assets: [asset] }],
    ["importRunArtifact takes the asset member", (r) => r.importRunArtifact("abc", "out/a.png"), "ostrel_import_run_artifact", { request: { id: "abc", path: "out/a.png" } }, { asset, other: 1 }, asset],
    ["templates", (r) => r.templates(), "ostrel_templates", undefined, { available: true, document: { ...document, result: { templates: [template] } } }, { available: true, document: { ...document, result: { templates: [template] } } }],
    ["templates with a null document", (r) => r.templates(), "ostrel_templates", undefined, { available: false, document: null }, { available: false, document: null }],
    ["loadTemplate", (r) => r.loadTemplate("t"), "ostrel_load_template", { value: "t" }, { graph, inputs: {}, sidecar, document }, { graph, inputs: {}, sidecar, document }],
    [
      "publishTemplate",
      (r) => r.publishTemplate(graph as never, {}, { template_id: "t", title: "T", description: "D", tags: ["a"] }),
      "ostrel_publish_template",
      { request: { graph, inputs: {}, template_id: "t", title: "T", description: "D", tags: ["a"] } },
      { template, document },
      { template, document },
    ],
    ["inspectComfy", (r) => r.inspectComfy({ nodes: [] }), "ostrel_inspect_comfy", { request: { workflow: { nodes: [] } } }, document, document],
    ["importComfy", (r) => r.importComfy({ nodes: [] }, "m"), "ostrel_import_comfy", { request: { workflow: { nodes: [] }, model: "m" } }, { graph, inputs: {}, sidecar, document }, { graph, inputs: {}, sidecar, document }],
    ["modelPreflight", (r) => r.modelPreflight("m"), "ostrel_model_preflight", { request: { target: "m" } }, document, document],
    [
      "startModelPull sends unset flags as false",
      (r) => r.startModelPull("m", { acceptLicense: true }),
      "ostrel_model_pull",
      { request: { target: "m", accept_license: true, allow_unsupported: false, force: false } },
      pull("preparing"),
      pull("preparing"),
    ],
    ["inspectModelPull", (r) => r.inspectModelPull("m"), "ostrel_inspect_model_pull", { value: "m" }, pull("downloading"), pull("downloading")],
  ];

  it.each(cases)("%s", async (_name, method, command, args, reply, expected) => {
    const { calls, runtime } = recordedInvoker({ [command]: [reply] });
    expect(await method(runtime)).toEqual(expected);
    expect(calls).toEqual([{ command, args }]);
  });

  it("sends a project's program when it has one", async () => {
    const { calls, runtime } = recordedInvoker({ ostrel_save_project: [{ status: "saved", path: "p" }] });
    await runtime.saveProject({ path: "p", ...doc, program: { name: "x" } } as never);
    expect((calls[0]!.args!.request as Record<string, unknown>).program).toEqual({ name: "x" });
  });

  it("turns byte replies into typed blobs", async () => {
    const { calls, runtime } = recordedInvoker({
      ostrel_artifact: [new Uint8Array([1, 2, 3]).buffer],
      ostrel_input_asset: [[4, 5]],
    });
    const artifact = await runtime.artifactBlob("abc", "outputs/a.png", "image/png");
    expect(artifact.type).toBe("image/png");
    expect(Array.from(new Uint8Array(await artifact.arrayBuffer()))).toEqual([1, 2, 3]);
    const input = await runtime.inputAssetBlob("assets/a.bin");
    expect(input.type).toBe("");
    expect(input.size).toBe(2);
    expect(calls).toEqual([
      { command: "ostrel_artifact", args: { id: "abc", path: "outputs/a.png" } },
      { command: "ostrel_input_asset", args: { path: "assets/a.bin" } },
    ]);
  });

  it("reports on the desktop that models can be installed and leaves the scope unset", () => {
    const { runtime } = recordedInvoker({});
    expect(runtime.canInstallModels()).toBe(true);
    expect("executionScope" in runtime).toBe(false);
  });
});

describe("reply decoding and errors", () => {
  const failures: [string, (r: NativeRuntime) => Promise<unknown>, string, unknown, string][] = [
    ["a status without app_version", (r) => r.status(), "ostrel_status", { ...status, app_version: 1 }, "Invalid IPC ostrel_status.app_version: expected a string"],
    [
      "a status whose vorn_run lacks error",
      (r) => r.status(),
      "ostrel_status",
      { ...status, vorn_run: { path: null, available: false, version: null } },
      "Invalid IPC ostrel_status.vorn_run.error: expected a string",
    ],
    [
      "a catalog entry with a bad field type",
      (r) => r.catalog(),
      "ostrel_catalog",
      { ...document, result: { nodes: [{ kind: "k", title: "K", inputs: [{ name: "a", type: "text" }], outputs: [] }] } },
      "Invalid IPC ostrel_catalog.result.nodes[0].inputs[0].type: expected a supported field type",
    ],
    ["a catalog result without nodes", (r) => r.catalog(), "ostrel_catalog", { ...document, result: {} }, "Invalid IPC ostrel_catalog.result.nodes: expected an array"],
    ["templates with a missing document", (r) => r.templates(), "ostrel_templates", { available: true }, "Invalid IPC ostrel_templates.document: expected an object"],
    ["an artifact array holding 256", (r) => r.artifactBlob("a", "p"), "ostrel_artifact", [1, 256], "Invalid IPC ostrel_artifact: expected bytes from 0 to 255"],
    ["an imported run artifact without asset", (r) => r.importRunArtifact("a", "p"), "ostrel_import_run_artifact", {}, "Invalid IPC ostrel_import_run_artifact.asset: expected an object"],
    ["a comparison whose document is bad", (r) => r.comparePreflight(graph as never, {}, []), "ostrel_compare_preflight", { comparisons: [{ executor: "local", document: {} }] }, "Invalid IPC ostrel_compare_preflight.comparisons[0].document.exit_code: expected a finite number"],
    ["a run list with a bad run", (r) => r.listRuns(), "ostrel_list_runs", { runs: [{ ...run("x"), state: 3 }] }, "Invalid IPC ostrel_list_runs.runs[0].state: expected a string"],
    ["a loaded template with an array as inputs", (r) => r.loadTemplate("t"), "ostrel_load_template", { graph, inputs: [], sidecar, document }, "Invalid IPC ostrel_load_template.inputs: expected a JSON object"],
  ];
  it.each(failures)("fails on %s", async (_name, method, command, reply, message) => {
    const { runtime } = recordedInvoker({ [command]: [reply] });
    await expect(method(runtime)).rejects.toThrow(message);
    await method(runtime).catch((error: Error) => expect(error.message).toBe(message));
  });

  it("passes an error reply through unchanged", async () => {
    const { runtime } = recordedInvoker({ ostrel_inspect_run: [new Rejection("unknown Ostrel run: nope")] });
    await expect(runtime.inspectRun("nope")).rejects.toBe("unknown Ostrel run: nope");
  });
});

describe("watchRun", () => {
  afterEach(() => vi.useRealTimers());

  it("reports a run that is already finished once, without waiting", async () => {
    vi.useFakeTimers();
    const { calls, runtime } = recordedInvoker({ ostrel_inspect_run: [run("finished")] });
    const seen: string[] = [];
    await runtime.watchRun("abc", (r) => seen.push(r.state));
    expect(seen).toEqual(["finished"]);
    expect(calls).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("polls every 350 ms until the run ends", async () => {
    vi.useFakeTimers();
    const { calls, runtime } = recordedInvoker({ ostrel_inspect_run: [run("starting"), run("running"), run("failed")] });
    const seen: string[] = [];
    const watching = runtime.watchRun("abc", (r) => seen.push(r.state));
    await vi.advanceTimersByTimeAsync(349);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(350);
    await watching;
    expect(seen).toEqual(["starting", "running", "failed"]);
  });

  it("ends at once on an abort during the wait, without another inspection", async () => {
    vi.useFakeTimers();
    const { calls, runtime } = recordedInvoker({ ostrel_inspect_run: [run("running")] });
    const controller = new AbortController();
    const watching = runtime.watchRun("abc", () => {}, controller.signal);
    await vi.advanceTimersByTimeAsync(100);
    controller.abort();
    await watching;
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toHaveLength(1);
  });

  it("passes on the inspection under way when aborted, then stops", async () => {
    let answer: (value: unknown) => void = () => {};
    const runtime = new NativeRuntime(() => new Promise((resolve) => (answer = resolve)));
    const controller = new AbortController();
    const seen: string[] = [];
    const watching = runtime.watchRun("abc", (r) => seen.push(r.state), controller.signal);
    controller.abort();
    answer(run("running"));
    await watching;
    expect(seen).toEqual(["running"]);
  });

  it("rejects with a failing inspection's error and does not retry", async () => {
    const { calls, runtime } = recordedInvoker({ ostrel_inspect_run: [new Rejection("unknown Ostrel run: abc")] });
    await expect(runtime.watchRun("abc", () => {})).rejects.toBe("unknown Ostrel run: abc");
    expect(calls).toHaveLength(1);
  });
});

describe("pollModelPull", () => {
  afterEach(() => vi.useRealTimers());

  it("polls every 500 ms until installed or failed", async () => {
    vi.useFakeTimers();
    const states = ["preparing", "downloading", "installed"];
    const inspect = vi.fn(async () => pull(states.shift()!));
    const seen: string[] = [];
    const polling = pollModelPull(inspect, "video-lite-v1", (p) => seen.push(p.state));
    await vi.advanceTimersByTimeAsync(499);
    expect(inspect).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(501);
    await polling;
    expect(seen).toEqual(["preparing", "downloading", "installed"]);
    expect(inspect).toHaveBeenCalledWith("video-lite-v1");
  });

  it("fails with the lost-track message when an inspection fails", async () => {
    await expect(pollModelPull(async () => Promise.reject("gone"), "video-lite-v1", () => {})).rejects.toThrow(
      "Lost track of the video-lite-v1 install.",
    );
  });

  it("ends quietly when the inspection fails after an abort", async () => {
    const controller = new AbortController();
    const inspect = async () => {
      controller.abort();
      throw "gone";
    };
    await expect(pollModelPull(inspect, "m", () => {}, controller.signal)).resolves.toBeUndefined();
  });

  it("does not start when already aborted, and watchModelPull uses the inspect command", async () => {
    const controller = new AbortController();
    controller.abort();
    const inspect = vi.fn(async () => pull("installed"));
    await pollModelPull(inspect, "m", () => {}, controller.signal);
    expect(inspect).not.toHaveBeenCalled();
    const { calls, runtime } = recordedInvoker({ ostrel_inspect_model_pull: [pull("failed")] });
    const seen: string[] = [];
    await runtime.watchModelPull("m", (p) => seen.push(p.state));
    expect(seen).toEqual(["failed"]);
    expect(calls).toEqual([{ command: "ostrel_inspect_model_pull", args: { value: "m" } }]);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { OstrelRun } from "../../model/records";
import { runFixture, type RunFields } from "../../testing/run-fixture";
import type { NodeRunPreview } from "../../model/runs/node-preview";
import { CanvasRunBar } from "./CanvasRunBar";
import { NodeExecution } from "./NodeExecution";
import { NodeOutputPanel } from "./NodeOutputPanel";
import { RunsView, type RunsViewProps } from "./RunsView";

const run = (fields: RunFields = {}): OstrelRun => runFixture({ updated_at: "2026-01-01T10:01:15+00:00", ...fields });

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const noButton = (name: string) => expect(screen.queryByRole("button", { name })).toBeNull();

beforeEach(() => {
  URL.createObjectURL = vi.fn(() => "blob:artifact");
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("CanvasRunBar", () => {
  const props = { previous: false, error: null, onCancel: async () => {}, onReconnect: () => {}, onDetails: () => {} };

  it("shows a finished run's state and time to its last update, without Cancel", () => {
    render(<CanvasRunBar {...props} run={run({ state: "finished" })} />);
    const bar = screen.getByRole("status", { name: "Canvas run" });
    expect(bar.textContent).toContain("Completed");
    expect(bar.textContent).toContain("1 min 15 s");
    noButton("Cancel run");
    expect(screen.queryByText("Previous run · inputs changed")).toBeNull();
  });

  it("marks a run of another document, shows a stream error with Reconnect, and opens the details", () => {
    const onReconnect = vi.fn();
    const onDetails = vi.fn();
    render(<CanvasRunBar {...props} run={run({ state: "failed" })} previous error="Updates disconnected. Reconnect to check the run." onReconnect={onReconnect} onDetails={onDetails} />);
    expect(screen.getByText("Previous run · inputs changed")).toBeTruthy();
    expect(screen.getByText("Updates disconnected. Reconnect to check the run.")).toBeTruthy();
    fireEvent.click(button("Reconnect"));
    fireEvent.click(button("Run details"));
    expect([onReconnect.mock.calls.length, onDetails.mock.calls.length]).toEqual([1, 1]);
  });

  it("reads Cancelling, disabled, until the cancel request ends", async () => {
    let finish: () => void = () => {};
    const onCancel = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    render(<CanvasRunBar {...props} run={run({ state: "running" })} onCancel={onCancel} />);
    fireEvent.click(button("Cancel run"));
    expect(button("Cancelling").disabled).toBe(true);
    await act(async () => finish());
    expect(button("Cancel run").disabled).toBe(false);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});

describe("NodeExecution", () => {
  it("shows the progress of a running node", () => {
    render(<NodeExecution execution={{ state: "running", phase: "loading_model", fraction: 0.25, detail: "3 / 12 steps", startedAt: new Date().toISOString() }} />);
    const text = document.querySelector(".node-execution")!.textContent;
    for (const part of ["Running", "loading model", "25%", "3 / 12 steps", "0 s"]) expect(text).toContain(part);
    expect((screen.getByRole("progressbar", { name: "Node progress" }) as HTMLProgressElement).value).toBe(0.25);
  });

  it("shows an ended node's label and time, no progress", () => {
    render(<NodeExecution execution={{ state: "unknown", phase: "x", fraction: 0.5, startedAt: "2026-01-01T10:00:00Z", completedAt: "2026-01-01T10:00:59Z" }} />);
    expect(document.querySelector(".node-execution")!.textContent).toBe("Result unavailable59 s");
  });
});

describe("NodeOutputPanel", () => {
  const image = { name: "image", kind: "image", path: "nodes/01-a/image.png", content_type: "image/png" };
  const finished: NodeRunPreview = {
    runId: "r1",
    state: "finished",
    items: [
      { outputName: "text", value: { words: ["a", "b"] } },
      { outputName: "image", artifact: image },
    ],
    context: { prompt: "a fox", seed: "7" },
  };
  const handlers = () => ({ onPin: vi.fn(), onUnpin: vi.fn(), onSave: vi.fn(), onUse: vi.fn() });
  const blob = async () => new Blob(["png"], { type: "image/png" });

  it("shows the first output, pages through the gallery with wrap-around and offers the board and input on media", async () => {
    const on = handlers();
    render(<NodeOutputPanel preview={finished} loadArtifact={blob} {...on} />);
    expect(screen.getByText("Run output")).toBeTruthy();
    expect(document.querySelector(".output-value")!.textContent).toBe('{\n  "words": [\n    "a",\n    "b"\n  ]\n}');
    expect(screen.getByText("1 / 2")).toBeTruthy();
    noButton("Save to board");
    await act(async () => fireEvent.click(button("Previous output")));
    expect(screen.getByText("2 / 2")).toBeTruthy();
    expect(screen.getByRole("img", { name: "image" }).getAttribute("src")).toBe("blob:artifact");
    fireEvent.click(button("Save to board"));
    fireEvent.click(button("Use as input"));
    expect(on.onSave).toHaveBeenCalledWith(finished, finished.items[1]);
    expect(on.onUse).toHaveBeenCalledWith(finished, finished.items[1]);
    fireEvent.click(button("Next output"));
    expect(screen.getByText("1 / 2")).toBeTruthy();
    const settings = document.querySelector(".output-settings")!.textContent;
    expect(settings).toBe("Run settingsPrompta foxModelNot reportedSeed7Runr1");
  });

  it("offers a finished node's output beside the preview it showed while it ran, and not that preview", async () => {
    const on = handlers();
    const standIn = { name: "preview", kind: "graph.preview", path: "nodes/01-a/preview.png", content_type: "image/png" };
    const both: NodeRunPreview = { runId: "r1", state: "finished", items: [{ outputName: "image", artifact: image }, { outputName: "Preview", artifact: standIn }] };
    render(<NodeOutputPanel preview={both} loadArtifact={blob} {...on} />);
    expect(screen.getByText("Run output")).toBeTruthy();
    fireEvent.click(button("Save to board"));
    expect(on.onSave).toHaveBeenCalledWith(both, both.items[0]);
    await act(async () => fireEvent.click(button("Next output")));
    expect(screen.getByText("2 / 2")).toBeTruthy();
    for (const name of ["Save to board", "Use as input"]) noButton(name);
    expect(button("Pin output")).toBeTruthy();
  });

  it("goes back to the first output for a preview of another run", async () => {
    const { rerender } = render(<NodeOutputPanel preview={finished} loadArtifact={blob} {...handlers()} />);
    await act(async () => fireEvent.click(button("Next output")));
    expect(screen.getByText("2 / 2")).toBeTruthy();
    rerender(<NodeOutputPanel preview={{ ...finished }} loadArtifact={blob} {...handlers()} />);
    expect(screen.getByText("2 / 2")).toBeTruthy();
    rerender(<NodeOutputPanel preview={{ ...finished, runId: "r2" }} loadArtifact={blob} {...handlers()} />);
    expect(screen.getByText("1 / 2")).toBeTruthy();
  });

  it.each([
    ["an intermediate preview", { ...finished, intermediate: true }, "Intermediate preview"],
    ["a preview of a node still running", { ...finished, state: "running" as const }, "Run output"],
    ["a previous run's preview, still pinnable", { ...finished, previous: true }, "Previous run"],
  ])("%s", (name, preview, caption) => {
    render(<NodeOutputPanel preview={preview} loadArtifact={blob} {...handlers()} />);
    expect(screen.getByText(caption)).toBeTruthy();
    const final = name.includes("pinnable");
    expect(screen.queryByRole("button", { name: "Pin output" }) !== null).toBe(final);
  });

  it("pins, replaces the pin, compares side by side and keeps a pin without a current output", () => {
    const on = handlers();
    const pinned = { ...finished, runId: "r0" };
    const { rerender } = render(<NodeOutputPanel preview={finished} pinned={pinned} loadArtifact={blob} {...on} />);
    expect(button("Replace pin").title).toBe("Keep this output for comparison during this session");
    fireEvent.click(button("Replace pin"));
    expect(on.onPin).toHaveBeenCalled();
    fireEvent.click(button("Compare outputs"));
    const dialog = screen.getByRole("dialog", { name: "Compare outputs" });
    expect(within(dialog).getByRole("region", { name: "Pinned output" }).textContent).toContain("r0");
    expect(within(dialog).getByRole("region", { name: "Current output" }).textContent).toContain("r1");
    fireEvent.click(within(dialog).getByRole("button", { name: "Close comparison" }));

    rerender(<NodeOutputPanel pinned={pinned} loadArtifact={blob} {...on} />);
    expect(screen.getByText("Pinned output saved for comparison")).toBeTruthy();
    expect(button("Compare outputs").disabled).toBe(true);
    noButton("Pin output");
    fireEvent.click(button("Unpin output"));
    expect(on.onUnpin).toHaveBeenCalled();
  });

  it("opens the outputs enlarged", () => {
    render(<NodeOutputPanel preview={finished} loadArtifact={blob} {...handlers()} />);
    fireEvent.click(button("Expand outputs"));
    expect(within(screen.getByRole("dialog", { name: "Generated outputs" })).getByText("1 / 2")).toBeTruthy();
  });

  it("says the result is not there yet and tries again every 2 s, 8 times, then on Retry preview", async () => {
    vi.useFakeTimers();
    const load = vi.fn(() => Promise.reject(new Error("artifact is unavailable")));
    const preview: NodeRunPreview = { runId: "r1", state: "finished", items: [{ outputName: "image", artifact: image }] };
    render(<NodeOutputPanel preview={preview} loadArtifact={load} {...handlers()} />);
    expect(screen.getByText("Loading output")).toBeTruthy();
    await act(async () => {});
    expect(screen.getByText("Result not available yet.")).toBeTruthy();
    await act(async () => vi.advanceTimersByTimeAsync(1999));
    expect(load).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(load).toHaveBeenCalledTimes(2);
    await act(async () => vi.advanceTimersByTimeAsync(60_000));
    expect(load).toHaveBeenCalledTimes(9);
    expect(load).toHaveBeenCalledWith("r1", image.path, "image/png");
    await act(async () => fireEvent.click(button("Retry preview")));
    expect(load).toHaveBeenCalledTimes(10);
  });

  it("loads again when a newer event announced the output, and offers other files for download", async () => {
    const load = vi.fn(async () => new Blob(["{}"]));
    const data = { name: "table.csv", kind: "file", path: "nodes/01-a/table.csv", content_type: "text/csv" };
    const preview: NodeRunPreview = { runId: "r1", state: "running", items: [{ outputName: "table", artifact: data }], updatedAt: "4" };
    const { rerender } = render(<NodeOutputPanel preview={preview} loadArtifact={load} {...handlers()} />);
    await act(async () => {});
    expect(screen.getByRole("link", { name: "Download output" }).getAttribute("download")).toBe("table.csv");
    rerender(<NodeOutputPanel preview={{ ...preview, updatedAt: "9" }} loadArtifact={load} {...handlers()} />);
    await act(async () => {});
    expect(load).toHaveBeenCalledTimes(2);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:artifact");
  });
});

describe("RunsView", () => {
  const remote = "ssh://gpu-box/runs/abc";
  const artifacts = [
    { name: "image", kind: "image", path: "outputs/image.png", content_type: "image/png", size_bytes: 1536, sha256: "0123456789abcdef" },
    { name: "clip", kind: "video", path: "outputs/clip.bin", content_type: "application/octet-stream" },
  ];
  function show(props: Partial<RunsViewProps> = {}) {
    const all: RunsViewProps = {
      runs: [],
      selected: null,
      onSelect: vi.fn(),
      onRefresh: vi.fn(),
      onCancel: vi.fn(),
      onFetch: vi.fn(),
      onRetry: vi.fn(),
      onResume: vi.fn(),
      loadArtifact: vi.fn(async () => new Blob(["png"], { type: "image/png" })),
      ...props,
    };
    const view = render(<RunsView {...all} />);
    return { ...all, view };
  }

  it("says there are no runs and how to make one", () => {
    const { onRefresh } = show();
    expect(screen.getByText("No runs")).toBeTruthy();
    expect(screen.getByText("To view results, select a run. To create a run, use Run in the toolbar.")).toBeTruthy();
    fireEvent.click(button("Refresh runs"));
    expect(onRefresh).toHaveBeenCalled();
  });

  it("lists runs and selects one on a click, marking the selected row", () => {
    const first = run({ id: "aaaa0000-111", state: "finished" });
    const second = run({ id: "bbbb0000-222", executor: "ssh:gpu-box" });
    const { onSelect } = show({ runs: [first, second], selected: first });
    const rows = screen.getAllByRole("button").filter((element) => element.classList.contains("runs-row"));
    expect(rows.map((row) => row.getAttribute("aria-current"))).toEqual(["true", null]);
    expect(rows[1].textContent).toContain("ssh:gpu-boxbbbb0000-222");
    fireEvent.click(rows[1]);
    expect(onSelect).toHaveBeenCalledWith("bbbb0000-222");
  });

  it.each([
    ["a failed local run", { state: "failed" }, ["Resume"], ["Cancel", "Retry", "Download outputs"]],
    ["a finished remote run", { state: "finished", remote_reference: remote }, ["Retry", "Download outputs"], ["Cancel", "Resume"]],
    ["a queued run", { state: "queued", remote_reference: remote }, ["Cancel", "Download outputs"], ["Retry", "Resume"]],
  ])("offers the operations of %s", (_, fields, present, absent) => {
    show({ selected: run(fields) });
    for (const name of present) expect(button(name)).toBeTruthy();
    for (const name of absent) noButton(name);
  });

  it("ticks artifacts of a remote run for the download; another run starts with none", () => {
    const selected = run({ state: "finished", remote_reference: remote, artifacts });
    const { onFetch, view } = show({ selected });
    fireEvent.click(screen.getByRole("checkbox", { name: "Select image" }));
    fireEvent.click(screen.getByRole("checkbox", { name: "Select clip" }));
    fireEvent.click(button("Download 2"));
    expect(onFetch).toHaveBeenCalledWith(selected.id, false, ["image", "clip"]);
    fireEvent.click(button("Download all artifacts"));
    expect(onFetch).toHaveBeenLastCalledWith(selected.id, true, []);
    view.rerender(<RunsView {...{ runs: [], onSelect: vi.fn(), onRefresh: vi.fn(), onCancel: vi.fn(), onFetch, onRetry: vi.fn(), onResume: vi.fn(), loadArtifact: vi.fn() }} selected={{ ...selected, id: "other" }} />);
    expect(button("Download outputs")).toBeTruthy();
  });

  it("shows the facts, the errors, the artifacts with their sizes and hashes, and previews one", async () => {
    const selected = run({
      state: "failed",
      stderr: "error: node b failed",
      manifest: { error: "node b failed: boom", nodes: [] },
      artifacts,
      remote_reference: remote,
    });
    const { loadArtifact } = show({ selected });
    expect(document.querySelector(".run-facts")!.textContent).toContain(`Remote reference${remote}`);
    expect(screen.getByLabelText("Run errors").textContent).toBe("node b failed: boom\nerror: node b failed");
    expect(screen.getByText("0 nodes")).toBeTruthy();
    expect(screen.queryByLabelText(/^Log of/)).toBeNull();
    expect(screen.getByText("1.5 KB")).toBeTruthy();
    expect(screen.getByText("Size unavailable")).toBeTruthy();
    expect(screen.getByText("0123456789").getAttribute("title")).toBe("0123456789abcdef");
    expect(screen.getByText("no hash")).toBeTruthy();
    expect(screen.getByText("Select an artifact")).toBeTruthy();
    await act(async () => fireEvent.click(button("image")));
    expect(loadArtifact).toHaveBeenCalledWith(selected.id, "outputs/image.png", "image/png");
    expect(screen.getByRole("img", { name: "image" })).toBeTruthy();
    await act(async () => fireEvent.click(button("clip")));
    expect(screen.getByText("Preview unavailable for this format")).toBeTruthy();
  });

  it("shows a failed artifact load's text in the preview", async () => {
    show({ selected: run({ state: "finished", artifacts }), loadArtifact: async () => Promise.reject(new Error("artifact is unavailable")) });
    await act(async () => fireEvent.click(button("image")));
    expect(screen.getByText("artifact is unavailable")).toBeTruthy();
  });

  it("shows each node's execution and log, the timeline and the operations", () => {
    const selected = run({
      state: "finished",
      manifest: {
        nodes: [
          { id: "hello", kind: "text.value", state: "finished", attempt: 1, max_attempts: 2, fingerprint: "abcdef0123456789" },
          { id: "quiet", kind: "text.join" },
        ],
      },
      node_details: [{ id: "hello", stdout: "said hello", stderr: "[hello] step 1/1" }],
      events: [{ sequence: 1, type: "run_started", message: "Run started" }, { type: "node_progress", phase: "executing" }, { type: "x", state: "running" }],
      history: [{ created_at: "2026-01-01T10:00:00+00:00", kind: "created", message: "Run created in Ostrel", details: {} }],
    });
    show({ selected });
    expect(screen.getByText("2 nodes")).toBeTruthy();
    const strip = within(screen.getByRole("toolbar", { name: "Nodes" }));
    expect(strip.getAllByRole("button").map((node) => node.textContent)).toEqual(["hellotext.value1/2", "quiettext.join0/1"]);
    expect(screen.getByLabelText("Log of hello").textContent).toBe("said hello\n[hello] step 1/1");
    expect(screen.getByText("abcdef012345").getAttribute("title")).toBe("abcdef0123456789");
    fireEvent.click(strip.getByRole("button", { name: /quiet/ }));
    expect(screen.getByLabelText("Log of quiet").textContent).toBe("No log output for this node.");
    // A node the finished run never reached.
    expect(document.querySelector(".node-inspection dl")!.textContent).toBe("StateskippedAttemptAttempt 0");
    const timeline = screen.getByRole("region", { name: "Timeline" }).querySelectorAll("li");
    expect([...timeline].map((row) => row.textContent)).toEqual(["#1run_startedRun started", "#2node_progressexecuting", "#3xrunning"]);
    expect(screen.getByRole("region", { name: "Operations" }).textContent).toContain("Run created in Ostrel");
  });

  it.each([
    ["cancelled", "running", "cancelled"],
    ["failed", "running", "interrupted"],
    ["finished", "preflighting", "unknown"],
    ["cancelled", "planned", "skipped"],
    ["running", "running", "running"],
    ["cancelled", "finished", "finished"],
  ])("a %s run's node left %s reads %s in its tile and its detail", (state, left, shown) => {
    show({ selected: run({ state, manifest: { nodes: [{ id: "value", kind: "text.value", state: left, attempt: 1, max_attempts: 1 }] } }) });
    const tile = within(screen.getByRole("toolbar", { name: "Nodes" })).getByRole("button", { name: /value/ });
    expect(tile.querySelector(".state-dot")!.className).toBe(`state-dot run-${shown}`);
    expect(document.querySelector(".node-inspection dl")!.textContent).toBe(`State${shown}AttemptAttempt 1`);
  });

  it.each([
    ["a finished run", "finished", "finished", null, "node value (text.value) finished"],
    ["a cancelled run", "cancelled", "cancelled", null, "node value (text.value) finished"],
    ["a failed run", "failed", "failed", "node value (text.value) finished", null],
    ["a cancelled run with a failed node", "cancelled", "failed", "node value (text.value) finished", null],
  ])("shows the standard error of %s as its log, as an error only where something failed", (_, state, node, errors, log) => {
    show({ selected: run({ state, stderr: "node value (text.value) finished", manifest: { nodes: [{ id: "value", state: node }] } }) });
    expect(screen.queryByLabelText("Run errors")?.textContent ?? null).toBe(errors);
    expect(screen.queryByLabelText("Run log")?.textContent ?? null).toBe(log);
  });

  it("keeps the manifest's error an error beside a log", () => {
    show({ selected: run({ state: "finished", stderr: "run finished", manifest: { error: "a warning of the runtime", nodes: [] } }) });
    expect(screen.getByLabelText("Run errors").textContent).toBe("a warning of the runtime");
    expect(screen.getByLabelText("Run log").textContent).toBe("run finished");
  });

  it("says when a run has no events and no operations", () => {
    show({ selected: run() });
    expect(screen.getByText("No events")).toBeTruthy();
    expect(screen.getByText("No operation receipts")).toBeTruthy();
    expect(screen.getByText("This run has no recorded artifacts.")).toBeTruthy();
  });
});

import { describe, expect, it } from "vitest";
import type { OstrelRun } from "../records";
import { runFixture, type RunFields } from "../../testing/run-fixture";
import { canvasPreviews, nodePreviews } from "./previews";

const run = (fields: RunFields = {}): OstrelRun => runFixture({ id: "r1", ...fields });

const png = { name: "image", kind: "image", path: "nodes/01-a/image.png", content_type: "image/png", size_bytes: 120, sha256: "ab" };

describe("nodePreviews", () => {
  it("makes a value item, then an artifact item, of an output holding both", () => {
    const manifest = { nodes: [{ id: "a", state: "finished", outputs: [{ ...png, value: "v" }] }] };
    expect(nodePreviews(run({ manifest })).get("a")).toEqual({
      runId: "r1",
      state: "finished",
      items: [{ outputName: "image", value: "v" }, { outputName: "image", artifact: png }],
    });
  });

  it.each([
    ["a preview kind", { kind: "graph.preview", path: "p.png", name: "preview" }, { outputName: "Preview", artifact: { name: "preview", kind: "graph.preview", path: "p.png" } }],
    ["a node-output kind", { kind: "graph.node-output", path: "o.json", name: "o" }, { outputName: "Output", artifact: { name: "o", kind: "graph.node-output", path: "o.json" } }],
    ["no name, no kind, members of the wrong type", { path: "x.bin", size_bytes: "12", sha256: 5 }, { outputName: "x.bin", artifact: { name: "x.bin", kind: "file", path: "x.bin" } }],
  ])("names an artifact with %s", (_, artifact, item) => {
    expect(nodePreviews(run({ manifest: { nodes: [{ id: "a", artifacts: [artifact] }] } })).get("a")?.items).toEqual([item]);
  });

  it("names an unnamed output's artifact by the output's name only when the output has one", () => {
    const manifest = { nodes: [{ id: "a", outputs: [{ name: "image", path: "i.png", kind: "image" }] }] };
    expect(nodePreviews(run({ manifest })).get("a")!.items[0].artifact!.name).toBe("image");
  });

  it("takes each node's outputs, then its artifacts not seen yet; only previews make the preview intermediate", () => {
    const preview = { name: "preview", kind: "graph.preview", path: "nodes/01-a/preview.png", content_type: "image/png" };
    const manifest = {
      nodes: [
        { id: "a", state: "finished", outputs: [png], artifacts: [preview, png] },
        { id: "b", state: "finished", outputs: [{ name: "text", value: "Hello", kind: "value" }, { name: "bad", path: "" }] },
        { id: "c", state: "finished", outputs: [] },
        { state: "finished", outputs: [png] },
      ],
    };
    const previews = nodePreviews(run({ manifest }));
    expect([...previews.keys()]).toEqual(["a", "b"]);
    // The final output beside the preview the node showed while it ran.
    expect(previews.get("a")).toEqual({
      runId: "r1",
      state: "finished",
      items: [
        { outputName: "image", artifact: png },
        { outputName: "Preview", artifact: preview },
      ],
    });
    expect(previews.get("b")!.items).toEqual([{ outputName: "text", value: "Hello" }]);
    const running = nodePreviews(run({ manifest: { nodes: [{ id: "a", state: "running", outputs: [], artifacts: [preview] }] } }));
    expect(running.get("a")).toEqual({ runId: "r1", state: "running", intermediate: true, items: [{ outputName: "Preview", artifact: preview }] });
  });

  it("shows what the events announced until the manifest records the node", () => {
    const preview = { name: "preview", kind: "graph.preview", path: "nodes/01-a/preview.png" };
    const events = [
      { sequence: 4, type: "preview_ready", node_id: "a", artifact: preview },
      { sequence: 5, type: "artifact_ready", node_id: "b", state: "running", created_at: "t5", artifact: png },
      { type: "artifact_ready", node_id: "c", created_at: "t6", artifact: { ...png, path: "c.png" } },
      { sequence: 7, type: "artifact_ready", node_id: "d", artifact: { name: "no path" } },
      { sequence: 8, type: "node_finished", node_id: "e", artifact: png },
    ];
    const previews = nodePreviews(run({ events }));
    expect(Object.fromEntries([...previews].map(([id, p]) => [id, [p.state, p.intermediate ?? false, p.updatedAt, p.items[0].outputName]]))).toEqual({
      a: ["running", true, "4", "Preview"],
      b: ["running", false, "5", "image"],
      c: ["running", false, "t6", "image"],
    });
    const laterPreview = nodePreviews(run({ events: [...events, { sequence: 9, type: "artifact_ready", node_id: "a", state: "finished", artifact: png }] }));
    expect([laterPreview.get("a")!.updatedAt, laterPreview.get("a")!.intermediate]).toEqual(["9", undefined]);
    const recorded = nodePreviews(run({ events, manifest: { nodes: [{ id: "a", state: "finished", outputs: [png] }] } }));
    expect(recorded.get("a")).toEqual({ runId: "r1", state: "finished", items: [{ outputName: "image", artifact: png }] });
  });

  it("points a remote run's items at its own artifacts by path, name or hash", () => {
    const fetched = [
      { name: "other", kind: "file", path: "x" },
      { name: "nodes/01-a/image.png", kind: "image", path: "fetched/image.png", content_type: "image/png" },
      { name: "clip", kind: "video", path: "fetched/clip.mp4" },
      { name: "tone", kind: "audio", path: "fetched/tone.wav", sha256: "cd" },
    ];
    const manifest = {
      nodes: [
        { id: "a", state: "finished", outputs: [png] },
        { id: "b", state: "finished", outputs: [{ name: "clip", path: "remote/clip.mp4" }] },
        { id: "c", state: "finished", outputs: [{ name: "wave", path: "remote/w.wav", sha256: "cd" }] },
        { id: "d", state: "finished", outputs: [{ name: "lost", path: "remote/lost.bin" }, { name: "n", value: 1 }] },
      ],
    };
    const paths = (remote: string | null) =>
      [...nodePreviews(run({ manifest, artifacts: fetched, remote_reference: remote }))].map(([, p]) => p.items.map((item) => item.artifact?.path ?? "value"));
    expect(paths("ssh://gpu-box/runs/x")).toEqual([["fetched/image.png"], ["fetched/clip.mp4"], ["fetched/tone.wav"], ["remote/lost.bin", "value"]]);
    expect(paths(null)).toEqual([["nodes/01-a/image.png"], ["remote/clip.mp4"], ["remote/w.wav"], ["remote/lost.bin", "value"]]);
  });
});

describe("canvasPreviews", () => {
  const manifest = {
    nodes: [
      { id: "gen", state: "finished", outputs: [png], models: [{ id: "image-xl" }, { id: "second" }] },
      { id: "text", state: "finished", outputs: [{ name: "text", value: "Hi" }], models: [{ id: 3 }] },
      { id: "bare", state: "finished", outputs: [{ name: "n", value: 1 }] },
    ],
  };
  const contexts = new Map([
    ["gen", { prompt: "a fox", model: "image-krea2-turbo", seed: "7" }],
    ["text", { prompt: "p" }],
  ]);

  it("adds the captured context, the reported model winning, and marks a run of another document previous", () => {
    const previews = canvasPreviews(run({ manifest }), contexts, true);
    expect(previews.get("gen")!.context).toEqual({ prompt: "a fox", model: "image-xl", seed: "7" });
    expect(previews.get("text")!.context).toEqual({ prompt: "p" });
    expect(previews.get("bare")!.context).toBeUndefined();
    expect([...previews.values()].some((preview) => preview.previous)).toBe(false);

    const found = canvasPreviews(run({ manifest }), null, false);
    expect(found.get("gen")!.context).toEqual({ model: "image-xl" });
    expect([...found.values()].every((preview) => preview.previous === true)).toBe(true);
  });
});

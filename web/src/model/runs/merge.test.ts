import { describe, expect, it } from "vitest";
import type { OstrelRun } from "../records";
import { runFixture, type RunFields } from "../../testing/run-fixture";
import { MAX_MERGED_EVENTS, mergeRunUpdate } from "./merge";

const run = (fields: RunFields = {}): OstrelRun => runFixture({ id: "r1", ...fields });

const numbered = (from: number, to: number, type = "node_progress") =>
  Array.from({ length: to - from + 1 }, (_, i) => ({ sequence: from + i, type }));

describe("mergeRunUpdate", () => {
  it("takes the next run as it is without a previous one or for another run", () => {
    const next = run({ events: numbered(1, 2) });
    expect(mergeRunUpdate(null, next)).toBe(next);
    expect(mergeRunUpdate(run({ id: "r0", events: numbered(1, 9) }), next)).toBe(next);
  });

  it("merges two windows of the log by sequence, in sequence order", () => {
    const merged = mergeRunUpdate(run({ events: numbered(1, 250) }), run({ events: numbered(200, 450, "later"), state: "finished" }));
    expect(merged.events!.map((event) => event.sequence)).toEqual(numbered(1, 450).map((event) => event.sequence));
    expect(merged.events![198].type).toBe("node_progress");
    expect(merged.events![199].type).toBe("later");
    expect(merged.state).toBe("finished");
  });

  it("lets a later event with the same key replace the earlier one in its place; without sequences the position is the key", () => {
    const previous = run({ events: [{ sequence: 1, type: "a" }, { sequence: 2, type: "b" }, { type: "x" }] });
    const next = run({ events: [{ sequence: 1, type: "A" }, { sequence: 3, type: "c" }, { type: "y" }, { type: "z" }] });
    expect(mergeRunUpdate(previous, next).events!.map((event) => event.type)).toEqual(["A", "b", "y", "c", "z"]);
  });

  it("puts an event the earlier replies skipped after them, and merges further replies the same way", () => {
    const first = mergeRunUpdate(run({ events: [{ sequence: 1 }, { sequence: 2 }, { sequence: 4 }] }), run({ events: [{ sequence: 3 }, { sequence: 5 }] }));
    expect(first.events!.map((event) => event.sequence)).toEqual([1, 2, 4, 3, 5]);
    const second = mergeRunUpdate(first, run({ events: [{ sequence: 5, type: "again" }, { sequence: 6 }] }));
    expect(second.events!.map((event) => [event.sequence, event.type])).toEqual([[1, undefined], [2, undefined], [4, undefined], [3, undefined], [5, "again"], [6, undefined]]);
  });

  it(`keeps the last ${MAX_MERGED_EVENTS} events`, () => {
    const merged = mergeRunUpdate(run({ events: numbered(1, 4900) }), run({ events: numbered(4801, 5200) }));
    expect(merged.events!.length).toBe(MAX_MERGED_EVENTS);
    expect([merged.events![0].sequence, merged.events!.at(-1)!.sequence]).toEqual([201, 5200]);
  });

  it("keeps the previous manifest when the reply has none (a cancel's record)", () => {
    const manifest = { nodes: [{ id: "a", state: "running" }] };
    const merged = mergeRunUpdate(run({ manifest, events: numbered(1, 3) }), run({ state: "cancelled" }));
    expect(merged.manifest).toBe(manifest);
    expect(merged.events!.length).toBe(3);
    expect(merged.state).toBe("cancelled");
  });

  it("overlays the manifests and merges their nodes by id, each keeping its first place", () => {
    const previous = run({
      manifest: { state: "running", error: "kept", nodes: [{ id: "a", state: "finished", attempt: 1 }, { id: "b", state: "running" }] },
    });
    const next = run({ manifest: { state: "finished", nodes: [{ id: "c", state: "finished" }, { id: "b", state: "finished", attempt: 2 }] } });
    expect(mergeRunUpdate(previous, next).manifest).toEqual({
      state: "finished",
      error: "kept",
      nodes: [
        { id: "a", state: "finished", attempt: 1 },
        { id: "b", state: "finished", attempt: 2 },
        { id: "c", state: "finished" },
      ],
    });
  });

  it("takes a new manifest whole when one of the two is no object", () => {
    expect(mergeRunUpdate(run({ manifest: [1] }), run({ manifest: { a: 1 } })).manifest).toEqual({ a: 1 });
    expect(mergeRunUpdate(run({ manifest: { nodes: [{ id: "a" }] } }), run({ manifest: { nodes: "x" } })).manifest).toEqual({ nodes: "x" });
  });
});

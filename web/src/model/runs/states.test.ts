import { describe, expect, it } from "vitest";
import { runActive, runFinal, runState, runStateLabel, runStopped, runWatched, type NodeState } from "./states";

describe("run states", () => {
  // state, active, watched, final, stopped, label
  it.each<[string, boolean, boolean, boolean, boolean, string]>([
    ["starting", true, true, false, false, "Starting"],
    ["submitting", true, true, false, false, "Submitting"],
    ["running", true, true, false, false, "Running"],
    ["queued", true, true, false, false, "Queued"],
    ["assigned", true, true, false, false, "Assigned"],
    ["planned", true, false, false, false, "Waiting"],
    ["preflighting", true, false, false, false, "Checking requirements"],
    ["finished", false, false, true, false, "Completed"],
    ["failed", false, false, true, true, "Failed"],
    ["cancelled", false, false, true, true, "Cancelled"],
    ["paused", false, false, false, false, "paused"],
  ])("%s: active %s, watched %s, final %s, stopped %s, shown as %s", (word, active, watched, final, stopped, label) => {
    const state = runState(word);
    expect([runActive(state), runWatched(state), runFinal(state), runStopped(state), runStateLabel(state)]).toEqual([active, watched, final, stopped, label]);
  });

  it("labels the node-only words", () => {
    expect((["skipped", "unknown", "interrupted"] as NodeState[]).map(runStateLabel)).toEqual(["Not run", "Result unavailable", "Stopped"]);
  });
});

import { describe, expect, it } from "vitest";
import { artifactRetryDelay } from "./artifact-retry";
import { runState } from "../../model/runs/states";
import { downloadLabel, runActions } from "./run-actions";

const REMOTE = "ssh://gpu-box/runs/x";

describe("runActions", () => {
  it.each([
    ["a failed local run", "failed", null, { cancel: false, retry: false, resume: true, download: false }],
    ["a cancelled local run", "cancelled", null, { cancel: false, retry: false, resume: true, download: false }],
    ["a finished local run", "finished", null, { cancel: false, retry: false, resume: false, download: false }],
    ["a running local run", "running", null, { cancel: true, retry: false, resume: false, download: false }],
    ["a finished remote run", "finished", REMOTE, { cancel: false, retry: true, resume: false, download: true }],
    ["a failed remote run", "failed", REMOTE, { cancel: false, retry: true, resume: false, download: true }],
    ["a queued remote run", "queued", REMOTE, { cancel: true, retry: false, resume: false, download: true }],
    ["a state word of the runtime's own", "planned", null, { cancel: true, retry: false, resume: false, download: false }],
    ["a word outside the list", "paused", REMOTE, { cancel: true, retry: false, resume: false, download: true }],
  ])("%s", (_, state, remote_reference, expected) => {
    expect(runActions({ state: runState(state), remote_reference })).toEqual(expected);
  });

  it("labels the download by the ticked artifacts", () => {
    expect([0, 1, 2].map(downloadLabel)).toEqual(["Download outputs", "Download 1", "Download 2"]);
  });
});

describe("artifactRetryDelay", () => {
  it.each([
    [0, null],
    [1, 2000],
    [8, 2000],
    [9, null],
  ])("after %s failures", (failures, expected) => {
    expect(artifactRetryDelay(failures)).toBe(expected);
  });
});

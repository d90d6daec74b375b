import { describe, expect, it } from "vitest";
import { runFixture } from "../../testing/run-fixture";
import { workerEnded } from "./worker";

const entries = (...kinds: string[]) => kinds.map((kind) => ({ created_at: "2026-01-01T10:00:00+00:00", kind, message: kind, details: {} }));

describe("workerEnded", () => {
  it.each([
    ["cancelled while its process runs", ["created", "execution_started", "cancelled"], false],
    ["cancelled, then seen to end by its worker", ["created", "execution_started", "cancelled", "execution_finished"], true],
    ["ended through the failure step", ["created", "execution_failed"], true],
    ["cancelled before its worker started", ["created", "cancelled"], false],
    ["resumed after it ended, running again", ["created", "execution_started", "execution_finished", "resumed", "execution_started", "cancelled"], false],
    ["resumed and ended again", ["created", "execution_finished", "resumed", "execution_started", "execution_finished"], true],
    ["ended, then marked cancelled", ["created", "execution_started", "execution_finished", "cancelled"], true],
    ["ended, then its artifacts fetched", ["created", "execution_finished", "retried", "fetch_started", "fetch_finished"], true],
    ["without history", [], false],
  ])("%s", (_, kinds, ended) => {
    expect(workerEnded(runFixture({ state: "cancelled", history: entries(...kinds) }))).toBe(ended);
  });
});

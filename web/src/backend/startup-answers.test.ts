import { describe, expect, it } from "vitest";
import { NativeRuntime } from "./runtime";
import { STARTUP_CALLS, withStartupAnswers } from "./startup-answers";

const document = { exit_code: 0, result: { nodes: [] }, stderr: "", stdout: "" };
const replies: Record<string, unknown> = {
  ostrel_catalog: document,
  ostrel_executors: document,
  ostrel_templates: { available: false, document: null },
  ostrel_models: document,
  ostrel_list_runs: { runs: [] },
  ostrel_projects: { projects: [] },
};

function counted(fail: string[] = []) {
  const calls: string[] = [];
  const runtime = new NativeRuntime(async (command) => {
    calls.push(command);
    if (fail.includes(command)) throw `${command} refused`;
    if (!(command in replies)) throw `Command ${command} not found`;
    return replies[command];
  });
  return { calls, runtime };
}

describe("withStartupAnswers", () => {
  it("asks the opening calls at once and answers each of them once from what it asked", async () => {
    const { calls, runtime } = counted();
    const opening = withStartupAnswers(runtime);
    expect(calls).toEqual(["ostrel_catalog", "ostrel_executors", "ostrel_templates", "ostrel_models", "ostrel_list_runs"]);
    for (const name of STARTUP_CALLS) await opening[name]();
    expect(calls).toHaveLength(5);
    // A second ask (the reconnect button, a refresh) goes to the backend.
    await opening.catalog();
    await opening.listRuns();
    expect(calls.slice(5)).toEqual(["ostrel_catalog", "ostrel_list_runs"]);
  });

  it("passes every other method and field through to the runtime", async () => {
    const { calls, runtime } = counted();
    const opening = withStartupAnswers(runtime);
    expect(await opening.projects()).toEqual({ projects: [] });
    expect(opening.executionScope).toBeUndefined();
    expect(calls.at(-1)).toBe("ostrel_projects");
  });

  it("hands a failed opening call's rejection to the one who asks, and never leaves it unhandled", async () => {
    const { runtime } = counted(["ostrel_catalog"]);
    const opening = withStartupAnswers(runtime);
    await expect(opening.catalog()).rejects.toBe("ostrel_catalog refused");
    // The executors' failure below is never asked for: without its own handler it would be
    // reported as an unhandled rejection and fail the run.
    withStartupAnswers(counted(["ostrel_executors"]).runtime);
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
});

import { describe, expect, it } from "vitest";
import type { NodeExecution } from "../../model/documents";
import { shownAttempts, shownCache, shownTimeout, withAttempts, withCache, withTimeout } from "./execution-settings";
import { node } from "../../testing/inspector-fixtures";

const withExecution = (execution?: NodeExecution) => node("n", "text.value", {}, execution ? { execution } : {});

describe("execution settings", () => {
  it("shows the runtime's defaults for what is unset", () => {
    expect([shownCache(withExecution()), shownAttempts(withExecution()), shownTimeout(withExecution())]).toEqual(["auto", 1, undefined]);
    const set = withExecution({ cache: "never", max_attempts: 3, timeout_seconds: 30 });
    expect([shownCache(set), shownAttempts(set), shownTimeout(set)]).toEqual(["never", 3, 30]);
  });

  it.each<[string, NodeExecution | undefined, (n: ReturnType<typeof withExecution>) => ReturnType<typeof withExecution>, NodeExecution | undefined]>([
    ["the cache creates the execution object", undefined, (n) => withCache(n, "refresh"), { cache: "refresh" }],
    ["the cache changes only its member", { max_attempts: 2 }, (n) => withCache(n, "never"), { max_attempts: 2, cache: "never" }],
    ["typed attempts are stored", undefined, (n) => withAttempts(n, "3"), { max_attempts: 3 }],
    ["emptied attempts are removed, not stored as 0", { cache: "never", max_attempts: 3 }, (n) => withAttempts(n, ""), { cache: "never" }],
    ["emptied attempts on a node without settings add nothing", undefined, (n) => withAttempts(n, ""), undefined],
    ["a typed timeout is stored", { cache: "auto" }, (n) => withTimeout(n, "2.5"), { cache: "auto", timeout_seconds: 2.5 }],
    ["an emptied timeout is removed", { timeout_seconds: 30 }, (n) => withTimeout(n, ""), {}],
    ["a timeout of 0 is removed", { timeout_seconds: 30, max_attempts: 2 }, (n) => withTimeout(n, "0"), { max_attempts: 2 }],
  ])("%s", (_, before, edit, after) => {
    expect(edit(withExecution(before)).execution).toEqual(after);
  });
});

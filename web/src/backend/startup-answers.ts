// The workspace's first backend answers, asked for as soon as the start status shows that the
// workspace opens: they travel while the workspace renders its first frame instead of after it.

import type { OstrelRuntime } from "./runtime";

/** The calls a workspace makes as it opens (the environment load and the silent run list). */
export const STARTUP_CALLS = ["catalog", "executors", "templates", "models", "listRuns"] as const;

/**
 * Starts the workspace's opening calls at once and returns the runtime that answers each of them
 * once from what was asked; every later call, and every other method, goes to `runtime`.
 */
export function withStartupAnswers(runtime: OstrelRuntime): OstrelRuntime {
  const early = new Map<string, Promise<unknown>>();
  for (const name of STARTUP_CALLS) {
    const answer: Promise<unknown> = runtime[name]();
    // An answer nobody takes (the workspace left before asking) must not count as unhandled.
    answer.catch(() => {});
    early.set(name, answer);
  }
  return new Proxy(runtime, {
    get(target, key) {
      const value: unknown = Reflect.get(target, key);
      if (typeof value !== "function") return value;
      const method = value as (...args: unknown[]) => unknown;
      return (...args: unknown[]) => {
        const held = typeof key === "string" ? early.get(key) : undefined;
        if (!held) return method.apply(target, args);
        // Asked once: the answer is handed over and forgotten.
        early.delete(key as string);
        return held;
      };
    },
  });
}

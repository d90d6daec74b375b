import { describe, expect, it } from "vitest";
import { forwarders } from "./stable-handlers";

describe("forwarders", () => {
  it("stay the same functions and call the latest handler with its arguments and answer", () => {
    const calls: string[] = [];
    const latest = { current: { onMove: (x: number) => (calls.push(`first ${x}`), x + 1) } };
    const stable = forwarders(latest);
    const onMove = stable.onMove;
    expect(onMove(1)).toBe(2);
    latest.current = { onMove: (x: number) => (calls.push(`second ${x}`), x * 10) };
    expect(stable.onMove).toBe(onMove);
    expect(onMove(3)).toBe(30);
    expect(calls).toEqual(["first 1", "second 3"]);
  });
});

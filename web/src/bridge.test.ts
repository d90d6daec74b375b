import { afterEach, describe, expect, it } from "vitest";
import { errorMessage, invokeCommand, isNativeDesktop, type OstrelBridge } from "./bridge";

function bridge(invoke: OstrelBridge["invoke"]): OstrelBridge {
  return {
    invoke,
    dialog: { open: async () => null },
    scaleFactor: async () => 1,
    onFileDrop: () => () => {},
  };
}

const globals = globalThis as { window?: unknown };

afterEach(() => {
  delete globals.window;
});

describe("isNativeDesktop", () => {
  it.each([
    ["no window at all", undefined, false],
    ["a window without the bridge", {}, false],
    ["a bridge without invoke", { __OSTREL__: { dialog: {} } }, false],
    ["the bridge object", { __OSTREL__: bridge(async () => null) }, true],
  ])("%s", (_case, window, expected) => {
    if (window !== undefined) globals.window = window;
    expect(isNativeDesktop()).toBe(expected);
  });
});

describe("invokeCommand", () => {
  it("passes the command and arguments, then decodes under the channel path", async () => {
    const calls: unknown[] = [];
    const paths: string[] = [];
    const value = await invokeCommand(
      "ostrel_inspect_run",
      { value: "run-1" },
      (reply, path) => {
        paths.push(path);
        return reply as { id: string };
      },
      bridge(async (command, args) => {
        calls.push([command, args]);
        return { id: "run-1" };
      }),
    );
    expect(value).toEqual({ id: "run-1" });
    expect(calls).toEqual([["ostrel_inspect_run", { value: "run-1" }]]);
    expect(paths).toEqual(["IPC ostrel_inspect_run"]);
  });

  it("rejects with the command's error text unchanged and never decodes it", async () => {
    let decoded = false;
    const call = invokeCommand(
      "ostrel_status",
      undefined,
      () => (decoded = true),
      bridge(() => Promise.reject("Could not read config.json")),
    );
    await expect(call).rejects.toBe("Could not read config.json");
    expect(decoded).toBe(false);
  });

  it("lets a decoding failure through as it was raised", async () => {
    const failure = new Error("Invalid IPC ostrel_status: expected an object");
    const call = invokeCommand(
      "ostrel_status",
      undefined,
      () => {
        throw failure;
      },
      bridge(async () => 3),
    );
    await expect(call).rejects.toBe(failure);
  });

  it("without the bridge fails before calling anything", async () => {
    await expect(invokeCommand("ostrel_status", undefined, (value) => value)).rejects.toThrow(
      "The desktop bridge is not available",
    );
  });
});

describe("errorMessage", () => {
  it.each([
    ["a plain error text", "Runtime is unavailable", "Runtime is unavailable"],
    ["a raised error", new TypeError("Load failed"), "Load failed"],
    ["anything else", 42, "42"],
  ])("%s", (_case, error, text) => {
    expect(errorMessage(error)).toBe(text);
  });
});

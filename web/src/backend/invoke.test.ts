import { describe, expect, it } from "vitest";
import { invokeCommand } from "./invoke";
import { NativeRuntime } from "./runtime";

describe("invokeCommand", () => {
  it("passes the command and arguments, then decodes under the channel path", async () => {
    const calls: unknown[] = [];
    const paths: string[] = [];
    const value = await invokeCommand(
      async (command, args) => {
        calls.push([command, args]);
        return { id: "run-1" };
      },
      "ostrel_inspect_run",
      { value: "run-1" },
      (reply, path) => {
        paths.push(path);
        return reply as { id: string };
      },
    );
    expect(value).toEqual({ id: "run-1" });
    expect(calls).toEqual([["ostrel_inspect_run", { value: "run-1" }]]);
    expect(paths).toEqual(["IPC ostrel_inspect_run"]);
  });

  it("rejects with the command's error text unchanged and never decodes it", async () => {
    let decoded = false;
    const call = invokeCommand(
      () => Promise.reject("Could not read config.json"),
      "ostrel_status",
      undefined,
      () => (decoded = true),
    );
    await expect(call).rejects.toBe("Could not read config.json");
    expect(decoded).toBe(false);
  });

  it("lets a decoding failure through as it was raised", async () => {
    const failure = new Error("Invalid IPC ostrel_status: expected an object");
    const call = invokeCommand(
      async () => 3,
      "ostrel_status",
      undefined,
      () => {
        throw failure;
      },
    );
    await expect(call).rejects.toBe(failure);
  });

  it("without the bridge the desktop runtime fails before calling anything", async () => {
    await expect(new NativeRuntime().status()).rejects.toThrow("The desktop bridge is not available");
  });
});


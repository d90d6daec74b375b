// The throwaway homes of the real-window suites: a home is removed only once every process that
// uses it has ended, as a closed window's web and network processes go on writing browser storage
// into it for a while after the application ended (for seconds on a busy machine).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import { makeHome, processesUsing, removeHome } from "./support.mjs";

// A process that writes into the home for about `seconds` after it started, as a storage process
// does after its application ended; resolves once it ended.
function writer(home, env, seconds) {
  const script = `for i in $(seq ${seconds * 20}); do mkdir -p "${join(home, ".local/share/net.vorn.graph-ostrel/storage")}/$i" && echo x > "${join(home, ".local/share/net.vorn.graph-ostrel/storage")}/$i/item"; sleep 0.05; done`;
  const child = spawn("sh", ["-c", script], { env: { ...process.env, ...env }, stdio: "ignore" });
  return new Promise((resolve) => child.once("exit", resolve));
}

describe("throwaway homes", () => {
  test("are removed after the last process that writes into them has ended, and stay removed", async () => {
    const home = makeHome();
    const ended = writer(home.home, home.env, 3);
    await home.cleanup();
    assert.equal(existsSync(home.home), false);
    await ended;
    assert.equal(existsSync(home.home), false, "nothing wrote the home again after its removal");
  });

  test("count a process working in the home, whatever its HOME", async () => {
    const home = makeHome();
    const child = spawn("sh", ["-c", "sleep 1.5; touch late"], { cwd: home.home, stdio: "ignore" });
    const ended = new Promise((resolve) => child.once("exit", resolve));
    // The shell and, once it started it, its sleep.
    assert.ok(processesUsing(home.home).some(({ pid }) => pid === child.pid));
    await home.cleanup();
    await ended;
    assert.equal(existsSync(home.home), false);
  });

  test("report a process that never ends, after killing it", async () => {
    const home = makeHome();
    const child = spawn("sleep", ["600"], { env: { ...process.env, ...home.env }, stdio: "ignore" });
    const ended = new Promise((resolve) => child.once("exit", (code, signal) => resolve(signal)));
    await assert.rejects(removeHome(home.home, { limit: 1000 }), new RegExp(`^Error: still using ${home.home} 1 s after the test, killed: ${child.pid} sleep$`));
    assert.equal(await ended, "SIGKILL");
    assert.equal(existsSync(home.home), false);
  });
});

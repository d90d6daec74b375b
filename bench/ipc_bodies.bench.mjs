#!/usr/bin/env node
// Large IPC bodies: what four at once cost the process that receives them, refused (100 MB,
// over the limit) and decoded (at the 64 MiB limit), through ostrel-harness and through the real
// window's carrier; and, in the window, how long a small call waits behind a large body.
//   scripts/build && node bench/ipc_bodies.bench.mjs harness
//   scripts/build && xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session node bench/ipc_bodies.bench.mjs window
import { execFile, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";
import { appBinary, binDir, makeHome } from "../tests/e2e/support.mjs";
import { Session, startDriver } from "../tests/e2e/webdriver.mjs";
import { tree } from "./proc.mjs";

const limit = 64 * 1024 * 1024;
const over = 100 * 1000 * 1000;
const where = process.argv[2] ?? "harness";

// Resident memory now and at its peak over the process's life, MiB.
function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB$`, "m").exec(status)?.[1] ?? 0) / 1024;
  return { resident: field("VmRSS"), peak: field("VmHWM") };
}
// ostrel_status takes no argument: a member it ignores, as large as the body.
const padded = (size) => '{"pad":"' + "x".repeat(size - 10) + '"}';
const shown = (figures) => `peak ${figures.peak.toFixed(0)} MiB, ${figures.resident.toFixed(0)} MiB held after`;

async function harnessRound(size) {
  const appData = mkdtempSync(join(tmpdir(), "ostrel-bench-bodies-"));
  const child = spawn(join(binDir, "ostrel-harness"), ["--app-data", appData], { stdio: ["pipe", "pipe", "inherit"] });
  const { url, token } = await new Promise((resolve) => createInterface({ input: child.stdout }).once("line", (line) => resolve(JSON.parse(line))));
  try {
    const before = memory(child.pid);
    // One client process each, so that no body waits behind another's (the server gives up on a
    // body that stops arriving for 5 s).
    const bodyFile = join(appData, "body.json");
    writeFileSync(bodyFile, padded(size));
    const statuses = await Promise.all(
      Array.from({ length: 4 }, async () => {
        const { stdout } = await promisify(execFile)("curl", [
          "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", `X-Ostrel-Token: ${token}`, "-H", "Content-Type: application/json",
          "--data-binary", `@${bodyFile}`, `${url}/ipc/ostrel_status`,
        ]);
        return stdout;
      }),
    );
    await sleep(1000);
    return { statuses, before, after: memory(child.pid) };
  } finally {
    child.stdin.end();
    await new Promise((resolve) => child.once("exit", resolve));
    rmSync(appData, { recursive: true, force: true });
  }
}

async function windowRounds() {
  const home = makeHome();
  const driver = await startDriver({ env: home.env });
  let session;
  try {
    session = await Session.create(driver, { binary: appBinary });
    await session.waitFor("return !document.querySelector('[role=status]')");
    // Four bodies of 100 MB take the old carrier minutes.
    await session.send("POST", "/timeouts", { script: 600000 });
    // Found by its program: the application names its main thread "main".
    const app = tree(driver.pid).find((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`).endsWith("/vorn-graph-ostrel");
      } catch {
        return false;
      }
    });
    if (!app) throw new Error("the application's process was not found");
    const four = `const [size, done] = arguments;
      const body = '{"pad":"' + "x".repeat(size - 10) + '"}';
      Promise.all(Array.from({ length: 4 }, () => fetch("ipc://localhost/ostrel_status", { method: "POST", body }).then((r) => r.status)))
        .then(done, (error) => done(String(error)));`;
    const rounds = [];
    for (const size of [over, limit]) {
      const statuses = await session.executeAsync(four, [size]);
      await sleep(1000);
      rounds.push({ size, statuses, after: memory(app) });
    }
    // The page's clock is coarse, but seconds show.
    const waited = await session.executeAsync(`const [size, done] = arguments;
      const large = '{"request":"' + "x".repeat(size - 14) + '"}';
      const sent = performance.now();
      const timings = {};
      Promise.all([
        fetch("ipc://localhost/ostrel_inspect_run", { method: "POST", body: large }).then(() => (timings.large = performance.now() - sent)),
        fetch("ipc://localhost/ostrel_projects", { method: "POST", body: "{}" }).then(() => (timings.small = performance.now() - sent)),
      ]).then(() => done(timings), (error) => done(String(error)));`, [limit]);
    return { rounds, waited };
  } finally {
    await session?.end();
    await driver.stop();
    await home.cleanup();
  }
}

if (where === "harness") {
  for (const size of [over, limit]) {
    const { statuses, before, after } = await harnessRound(size);
    console.log(`harness, four bodies of ${size} bytes at once: answered ${statuses.join(" ")}; ${shown(after)} (${before.resident.toFixed(0)} MiB before)`);
  }
} else {
  const { rounds, waited } = await windowRounds();
  // The peak is the process's whole life so far: the second round's includes the first's.
  for (const { size, statuses, after } of rounds) {
    console.log(`window, four bodies of ${size} bytes at once: answered ${statuses}; application ${shown(after)}`);
  }
  console.log(`window, a ${limit}-byte body and ostrel_projects sent after it: projects answered after ${waited.small?.toFixed(0)} ms, the large body after ${waited.large?.toFixed(0)} ms`);
}

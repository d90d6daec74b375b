#!/usr/bin/env node
// Figures of the real window under Xvfb: process start to the first paint of the page and memory
// once idle, each beside a bare GTK + WebKitGTK window (bench/bare_window.c), and the round trip
// of IPC calls through the real carrier.
//   scripts/build && xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session node bench/shell_window.bench.mjs [starts]
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";
import { appBinary, binDir, makeHome } from "../tests/e2e/support.mjs";
import { parents, proportionalKiB, waitForExit } from "./proc.mjs";
import { Session, startDriver } from "../tests/e2e/webdriver.mjs";

const starts = Number(process.argv[2] ?? 10);
const probe = join(binDir, "window-paint-probe");

function residentKiB(pid) {
  return Number(/^VmRSS:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
}

function children(pid) {
  return [...parents()].filter(([, parent]) => parent === pid).map(([child]) => child);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

// One home for every start, as a person's own: the first start fills the caches (GStreamer's
// registry, Mesa's shaders, WebKit's) and is reported apart. The bare window (bench/bare_window.c)
// starts in turn with the application, in the same home, so each pair shares the machine's mood.
const home = makeHome();
delete home.env.MESA_SHADER_CACHE_DISABLE;
const env = { ...process.env, ...home.env };
const programs = [
  { name: "application", title: "Vorn Graph Ostrel", binary: appBinary },
  { name: "bare window", title: "bare-window", binary: join(binDir, "bare-window") },
];
for (const program of programs) Object.assign(program, { paints: [], memory: [], cold: null });

for (let run = 0; run <= starts; run++) {
  for (const program of programs) {
    // The probe starts the program itself and watches the window's pixels: the start-up
    // screen's first frame is the first paint.
    const { stdout } = await promisify(execFile)(probe, [program.title, "0c0e12", "20000", program.binary], { env });
    const [milliseconds, pid] = stdout.trim().split(" ").map(Number);
    if (run === 0) {
      program.cold = milliseconds;
    } else {
      program.paints.push(milliseconds);
      await sleep(3000);
      const helpers = children(pid);
      program.memory.push({
        resident: residentKiB(pid),
        total: [pid, ...helpers].reduce((sum, each) => sum + proportionalKiB(each), 0),
      });
    }
    process.kill(pid, "SIGTERM");
    await waitForExit(pid);
  }
}
const [app, bare] = programs;
const ratios = (values, floors) => values.map((value, i) => value / floors[i]);

// The page's clock is coarsened to whole milliseconds, so calls are timed in batches of 20
// sequential round trips; each figure is one batch's mean per call.
const driver = await startDriver({ env: home.env });
let session;
let roundTrips;
try {
  session = await Session.create(driver, { binary: appBinary });
  await session.waitFor("return !document.querySelector('[role=status]')");
  roundTrips = await session.executeAsync(`const done = arguments[0];
    const timings = { unknown: [], ostrel_list_runs: [] };
    (async () => {
      for (const command of Object.keys(timings)) {
        for (let batch = 0; batch < 55; batch++) {
          const start = performance.now();
          for (let i = 0; i < 20; i++) await window.__OSTREL__.invoke(command).catch(() => {});
          if (batch >= 5) timings[command].push((performance.now() - start) / 20);
        }
      }
      done(timings);
    })();`);
} finally {
  await session?.end();
  await driver.stop();
  await home.cleanup();
}

const mib = (kib) => (kib / 1024).toFixed(1);
for (const program of programs) {
  console.log(`${program.name}: process start -> first paint: cold ${program.cold.toFixed(0)} ms; warm (${starts} starts) median ${median(program.paints).toFixed(0)} ms, max ${Math.max(...program.paints).toFixed(0)} ms`);
  console.log(`${program.name}: idle memory (3 s after paint): resident ${mib(median(program.memory.map((m) => m.resident)))} MiB; with its web and network processes, proportional ${mib(median(program.memory.map((m) => m.total)))} MiB`);
}
const paintRatios = ratios(app.paints, bare.paints);
const memoryRatios = ratios(app.memory.map((m) => m.total), bare.memory.map((m) => m.total));
console.log(`application / bare window, pair by pair: first paint median ${median(paintRatios).toFixed(3)} (${Math.min(...paintRatios).toFixed(3)} to ${Math.max(...paintRatios).toFixed(3)}); proportional memory median ${median(memoryRatios).toFixed(3)} (${Math.min(...memoryRatios).toFixed(3)} to ${Math.max(...memoryRatios).toFixed(3)})`);
for (const [command, values] of Object.entries(roundTrips)) {
  console.log(`IPC round trip (${command}, ${values.length} batches of 20): median ${median(values).toFixed(3)} ms, p95 ${percentile(values, 0.95).toFixed(3)} ms`);
}

#!/usr/bin/env node
// Figures of the real window under Xvfb: process start to first paint of the page, resident
// memory once idle, and the round trip of IPC calls through the real carrier.
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/shell_window.bench.mjs [starts]
import { readFileSync, readdirSync, readlinkSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";
import { appBinary, makeHome } from "../tests/e2e/support.mjs";
import { Session, startDriver } from "../tests/e2e/webdriver.mjs";

const starts = Number(process.argv[2] ?? 5);
const ticksPerSecond = 100; // USER_HZ on Linux
const bootTime = Number(/^btime (\d+)$/m.exec(readFileSync("/proc/stat", "utf8"))[1]);

function processes() {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      found.push({ pid: Number(entry), ppid: Number(fields[1]), start: Number(fields[19]), exe: readlinkSync(`/proc/${entry}/exe`) });
    } catch {
      // Gone meanwhile, or not ours to read.
    }
  }
  return found;
}

function residentKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/^VmRSS:\s+(\d+) kB$/m.exec(status)?.[1] ?? 0);
}

// Proportional set size: shared pages (the WebKit library maps into every process) are split
// between the processes that share them, so a sum over processes counts each page once.
function proportionalKiB(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  return Number(/^Pss:\s+(\d+) kB$/m.exec(rollup)?.[1] ?? 0);
}

function descendants(all, pid) {
  const children = all.filter((process) => process.ppid === pid);
  return children.flatMap((child) => [child, ...descendants(all, child.pid)]);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

const paints = [];
const navigations = [];
const memory = [];
let roundTrips = null;

// One home for every start, as a person's own: the first start fills the caches (GStreamer's
// registry, Mesa's shaders, WebKit's) and is reported apart; the others are the figures.
const home = makeHome();
delete home.env.MESA_SHADER_CACHE_DISABLE;
let coldPaint = null;

for (let run = 0; run <= starts; run++) {
  const driver = await startDriver({ env: home.env });
  const session = await Session.create(driver, { binary: appBinary });
  const app = processes().find((process) => process.exe === appBinary);
  // WebKitGTK records no paint timing entries: the first frame is drawn right after the load
  // event, once the module script has run and the start-up screen is committed.
  const page = await session.waitFor(`const nav = performance.getEntriesByType("navigation")[0];
    return nav && nav.loadEventEnd > 0 ? { origin: performance.timeOrigin, load: nav.loadEventEnd, response: nav.responseEnd } : null;`);
  const startEpoch = (bootTime + app.start / ticksPerSecond) * 1000;
  if (run === 0) {
    coldPaint = page.origin + page.load - startEpoch;
  } else {
    paints.push(page.origin + page.load - startEpoch);
    navigations.push(page.origin - startEpoch);
  }

  await session.waitFor("return !document.querySelector('[role=status]')");
  await sleep(2000);
  const all = processes();
  const web = descendants(all, app.pid);
  if (run > 0) memory.push({
    app: residentKiB(app.pid),
    total: [app, ...web].reduce((sum, process) => sum + proportionalKiB(process.pid), 0),
  });

  if (run === 1) {
    // The page's clock is coarsened to whole milliseconds, so calls are timed in batches of
    // 20 sequential round trips; each figure is one batch's mean per call.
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
  }
  await session.end();
  await driver.stop();
}
home.cleanup();

const mib = (kib) => (kib / 1024).toFixed(1);
console.log(`starts: ${starts} after one cold start (first paint ${coldPaint.toFixed(0)} ms)`);
console.log(`process start -> navigation start: median ${median(navigations).toFixed(0)} ms`);
console.log(`process start -> first paint: median ${median(paints).toFixed(0)} ms, max ${Math.max(...paints).toFixed(0)} ms`);
console.log(`idle memory: app resident ${mib(median(memory.map((m) => m.app)))} MiB; app with its web and network processes, proportional ${mib(median(memory.map((m) => m.total)))} MiB (medians)`);
for (const [command, values] of Object.entries(roundTrips)) {
  console.log(`IPC round trip (${command}, ${values.length} batches of 20): median ${median(values).toFixed(3)} ms, p95 ${percentile(values, 0.95).toFixed(3)} ms`);
}

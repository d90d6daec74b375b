#!/usr/bin/env node
// Where a reload with a 1,000-node recovery copy spends the page's main thread, in headless
// Chromium through ostrel-harness and the fake runtime (as canvas.bench.mjs --only=reload): the
// DevTools protocol's sampling profile of each reload, from navigation to the cards drawn, summed
// by source file of the UI build (through its source map) and by function, with the page's own
// counters (Performance.getMetrics) and the backend calls' times from the page's resource entries.
//   scripts/build --target ostrel-harness fake-vorn-run && node bench/ui/reload_profile.mjs [reloads]
// OSTREL_BIN_DIR picks another build's programs; OSTREL_UI_DIST the folder of its UI build (for
// the source map; build/ui/dist by default).
import { readFileSync } from "node:fs";
import { openBenchPage, seedStorage } from "./bench-page.mjs";
import { DRAWN_PROBE, benchDocument, median } from "./canvas-probe.mjs";
import { addSelfTimes } from "./profile-sources.mjs";

const reloads = Number(process.argv[2] ?? 5);
const { harness, page, close } = await openBenchPage({ name: "reload-profile" });
// The page's long tasks (over 50 ms) from navigation: the script's evaluation and the renders.
await page.addInitScript(() => {
  window.__longTasks = [];
  new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((entry) => [entry.startTime, entry.duration]))).observe({ type: "longtask", buffered: true });
});
const cdp = await page.context().newCDPSession(page);
await cdp.send("Performance.enable");
await cdp.send("Profiler.enable");
await cdp.send("Profiler.setSamplingInterval", { interval: 200 });

const bySource = new Map();
const byFunction = new Map();
const metrics = { drawn: [], TaskDuration: [], ScriptDuration: [], RecalcStyleDuration: [], LayoutDuration: [] };
const calls = new Map();
const longTasks = [];
const spread = JSON.stringify(benchDocument(1000));
try {
  await page.goto(harness.url);
  for (let round = 0; round < reloads; round += 1) {
    await seedStorage(page, spread);
    await cdp.send("Profiler.start");
    await page.reload();
    const drawn = await page.evaluate((probe) => (0, eval)(probe)({ timeout: 60000 }), DRAWN_PROBE);
    const { profile } = await cdp.send("Profiler.stop");
    const after = Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((one) => [one.name, one.value]));
    metrics.drawn.push(drawn);
    // The counters start again with each document.
    for (const key of Object.keys(metrics).filter((one) => one !== "drawn")) {
      metrics[key].push(1000 * after[key]);
    }
    const entries = await page.evaluate((at) =>
      performance.getEntriesByType("resource").filter((entry) => entry.name.includes("/ipc/") && entry.responseEnd <= at)
        .map((entry) => ({ name: decodeURIComponent(entry.name.split("/ipc/")[1]), start: entry.startTime, end: entry.responseEnd })), drawn);
    const tasks = await page.evaluate(() => window.__longTasks);
    longTasks.push(tasks.map(([start, duration]) => `${start.toFixed(0)}+${duration.toFixed(0)}`).join(" "));
    for (const entry of entries) {
      if (!calls.has(entry.name)) calls.set(entry.name, { start: [], end: [] });
      calls.get(entry.name).start.push(entry.start);
      calls.get(entry.name).end.push(entry.end);
    }
    addSelfTimes(profile, bySource, byFunction);
  }
} finally {
  await close();
}

const load = readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
console.log(`${reloads} reloads, load average ${load}; medians in ms`);
for (const [key, values] of Object.entries(metrics)) console.log(`  ${key.padEnd(22)} ${median(values).toFixed(0).padStart(6)}  (${values.map((one) => one.toFixed(0)).join(", ")})`);
console.log("backend calls answered before drawn, from navigation: start → end");
for (const [name, { start, end }] of calls) console.log(`  ${name.padEnd(28)} ${median(start).toFixed(0).padStart(6)} → ${median(end).toFixed(0).padStart(6)}`);
const top = (table, count) => [...table].sort((a, b) => b[1] - a[1]).slice(0, count);
console.log("long tasks of each reload, start+duration:");
for (const tasks of longTasks) console.log(`  ${tasks}`);
console.log("sampled self time a reload, by source (idle and garbage collection included):");
for (const [name, ms] of top(bySource, 25)) console.log(`  ${(ms / reloads).toFixed(1).padStart(8)}  ${name}`);
console.log("by function:");
for (const [name, ms] of top(byFunction, 25)) console.log(`  ${(ms / reloads).toFixed(1).padStart(8)}  ${name}`);

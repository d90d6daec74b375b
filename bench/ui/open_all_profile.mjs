#!/usr/bin/env node
// Where a reload on a large recovery copy with every card in view (the "dense" bench document at
// zoom 0.25) goes, in headless Chromium: every frame over 50 ms from navigation, the ResizeObserver
// registrations, and with --profile a sampling profile (by source, by function, inclusive, and the
// stacks through STACKS=a,b; PROFILE_FROM=ms starts it late) or with --trace the main thread's split.
//   scripts/build --target ostrel-harness fake-vorn-run && node bench/ui/open_all_profile.mjs [cards] [--profile|--trace]
import { readFileSync } from "node:fs";
import { openBenchPage, seedStorage } from "./bench-page.mjs";
import { benchDocument } from "./canvas-probe.mjs";
import { addSelfTimes, sourceOf } from "./profile-sources.mjs";
import { traceSplit, traced } from "./trace-split.mjs";

const count = Number(process.argv[2] ?? 20000);
const profiling = process.argv.includes("--profile");
const { harness, page, close } = await openBenchPage({ name: "open-all" });
await page.addInitScript(() => {
  window.__frames = [];
  const tick = (now) => {
    window.__frames.push(now);
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  window.__observed = [];
  const observe = ResizeObserver.prototype.observe;
  ResizeObserver.prototype.observe = function (target, options) {
    window.__observed.push([performance.now(), target.className]);
    return observe.call(this, target, options);
  };
});
const cdp = await page.context().newCDPSession(page);
await cdp.send("Profiler.enable");
await cdp.send("Profiler.setSamplingInterval", { interval: 500 });
const doc = benchDocument(count, "dense");
const bySource = new Map();
const byFunction = new Map();
try {
  await page.goto(harness.url);
  await seedStorage(page, JSON.stringify(doc));
  const late = Number(process.env.PROFILE_FROM ?? 0);
  if (profiling && !late) await cdp.send("Profiler.start");
  if (profiling && late) setTimeout(() => void cdp.send("Profiler.start"), late);
  const opening = async () => {
    await page.reload();
    await page.waitForFunction((n) => document.querySelectorAll(".react-flow__node").length >= n && document.querySelector(".low-detail-layer"), count, { timeout: 120000, polling: 200 });
    if (!late) await page.waitForTimeout(4000);
  };
  if (process.argv.includes("--trace")) {
    const { events } = await traced(page, opening);
    console.log("trace split, ms:", traceSplit(events, 1));
    const self = new Map();
    const main = events.filter((e) => e.ph === "X" && typeof e.dur === "number");
    const names = new Map(events.filter((e) => e.ph === "M" && e.name === "thread_name").map((e) => [`${e.pid}:${e.tid}`, e.args.name]));
    const byThread = new Map();
    for (const e of main) if (names.get(`${e.pid}:${e.tid}`) === "CrRendererMain") (byThread.get(`${e.pid}:${e.tid}`) ?? byThread.set(`${e.pid}:${e.tid}`, []).get(`${e.pid}:${e.tid}`)).push(e);
    const list = [...byThread.values()].sort((a, b) => b.length - a.length)[0].sort((a, b) => a.ts - b.ts || b.dur - a.dur);
    const stack = [];
    for (const e of list) {
      while (stack.length && stack.at(-1).end <= e.ts) stack.pop();
      self.set(e.name, (self.get(e.name) ?? 0) + e.dur);
      if (stack.length) self.set(stack.at(-1).name, self.get(stack.at(-1).name) - e.dur);
      stack.push({ end: e.ts + e.dur, name: e.name });
    }
    for (const [name, us] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log(`  ${(us / 1000).toFixed(0).padStart(8)}  ${name}`);
  } else await opening();
  if (profiling) {
    const { profile } = await cdp.send("Profiler.stop");
    addSelfTimes(profile, bySource, byFunction);
    // Stacks that pass through the named functions, and the samples' time by the frames they fell in.
    const nodes = new Map(profile.nodes.map((node) => [node.id, node]));
    const parent = new Map();
    for (const node of profile.nodes) for (const child of node.children ?? []) parent.set(child, node.id);
    const name = (frame) => (frame.url ? sourceOf(frame.url, frame.lineNumber, frame.columnNumber, true) : frame.functionName || "(program)");
    const wanted = (process.env.STACKS ?? "getHandleBounds,getBoundingClientRect,getPropertyValue").split(",");
    const chains = new Map();
    profile.samples.forEach((id, index) => {
      const ms = (profile.timeDeltas[index + 1] ?? 0) / 1000;
      const names = [];
      for (let at = id; at !== undefined; at = parent.get(at)) names.push(name(nodes.get(at).callFrame));
      const hit = wanted.find((want) => names.some((one) => one.includes(want)));
      if (!hit) return;
      const key = `${hit}: ${names.filter((one) => one.startsWith("src/") || one.includes("xyflow")).slice(0, 8).join(" < ")}`;
      chains.set(key, (chains.get(key) ?? 0) + ms);
    });
    const inclusive = new Map();
    profile.samples.forEach((id, index) => {
      const ms = (profile.timeDeltas[index + 1] ?? 0) / 1000;
      const seen = new Set();
      for (let at = id; at !== undefined; at = parent.get(at)) {
        const one = name(nodes.get(at).callFrame);
        if (seen.has(one)) continue;
        seen.add(one);
        inclusive.set(one, (inclusive.get(one) ?? 0) + ms);
      }
    });
    console.log("inclusive:");
    for (const [key, ms] of [...inclusive].sort((a, b) => b[1] - a[1]).slice(0, 60)) console.log(`  ${ms.toFixed(1).padStart(8)}  ${key}`);
    console.log("stacks:");
    for (const [key, ms] of [...chains].sort((a, b) => b[1] - a[1]).slice(0, 20)) console.log(`  ${ms.toFixed(1).padStart(8)}  ${key}`);
  }
  const frames = await page.evaluate(() => window.__frames);
  const observed = await page.evaluate(() => window.__observed);
  const kinds = new Map();
  for (const [, name] of observed) kinds.set(String(name).split(" ").slice(0, 3).join(" "), (kinds.get(String(name).split(" ").slice(0, 3).join(" ")) ?? 0) + 1);
  console.log(`observed ${observed.length}: first ${observed[0]?.[0].toFixed(0)}, last ${observed.at(-1)?.[0].toFixed(0)}`, [...kinds].slice(0, 8));
  const gaps = [];
  for (let i = 1; i < frames.length; i += 1) if (frames[i] - frames[i - 1] > 50) gaps.push(`${frames[i - 1].toFixed(0)}+${(frames[i] - frames[i - 1]).toFixed(0)}`);
  console.log(`${count} cards, load ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);
  console.log(`frames over 50 ms (start+length): ${gaps.join(" ")}`);
} finally {
  await close();
}
const top = (table, n) => [...table].sort((a, b) => b[1] - a[1]).slice(0, n);
if (profiling) {
  console.log("by source:");
  for (const [name, ms] of top(bySource, 25)) console.log(`  ${ms.toFixed(1).padStart(8)}  ${name}`);
  console.log("by function:");
  for (const [name, ms] of top(byFunction, 40)) console.log(`  ${ms.toFixed(1).padStart(8)}  ${name}`);
}

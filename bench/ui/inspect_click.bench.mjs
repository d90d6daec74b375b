#!/usr/bin/env node
// A click on a card to the inspector showing its node: from the click's mousedown to the end of
// the frame that shows the node's inspector, on documents of the given sizes (Pro mode, the
// inspector unfolded, cards at zoom 1), each click on another card, from another node's inspector
// and from the graph's (nothing selected: "Back to workflow" pressed before the click).
// In headless Chromium through ostrel-harness and the fake runtime, or with --window in the real
// window (WebKitGTK through WebKitWebDriver). With --profile (Chromium), the DevTools protocol's
// sampling profile of the clicks, summed by function of the UI build (self and total time).
//   scripts/build && node bench/ui/inspect_click.bench.mjs [--clicks=N] [--profile] 3000 20000
//   scripts/build && xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" dbus-run-session node bench/ui/inspect_click.bench.mjs --window 3000 20000
import { readFileSync } from "node:fs";
import { makeConfiguredHome } from "../../tests/e2e/support.mjs";
import { startDriver } from "../../tests/e2e/webdriver.mjs";
import { openBenchPage, seedStorage } from "./bench-page.mjs";
import { DRAG_CARDS_PROBE, DRAWN_PROBE, benchDocument, median } from "./canvas-probe.mjs";
import { addSelfTimes, addTotalTimes } from "./profile-sources.mjs";
import { runProbe, startOnDocument } from "./window-session.mjs";

const clicks = Number(process.argv.find((arg) => arg.startsWith("--clicks="))?.slice(9) ?? 12);
const inWindow = process.argv.includes("--window");
const profiling = process.argv.includes("--profile") && !inWindow;
const sizes = process.argv.slice(2).filter((arg) => !arg.startsWith("--")).map(Number);
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

const frameEnd = "new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))";

// Clicks the card under (x, y); answers the times from the mousedown to the end of the click's own
// handlers, to the inspector showing the node (its heading's subtitle is the node id in Pro mode)
// and to the end of the frame after.
const CLICK_PROBE = `async ({ x, y }) => {
  const target = document.elementFromPoint(x, y);
  const id = target.closest(".react-flow__node").dataset.id;
  const subtitle = () => document.querySelector('[aria-label="Inspector"] .inspector-heading-text p')?.textContent;
  let shown = null;
  const observer = new MutationObserver(() => {
    if (shown === null && subtitle() === id) shown = performance.now();
  });
  observer.observe(document.querySelector('[aria-label="Inspector"]'), { subtree: true, childList: true, characterData: true });
  const start = performance.now();
  for (const type of ["mousedown", "mouseup", "click"]) {
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: window, clientX: x, clientY: y, button: 0, buttons: type === "mousedown" ? 1 : 0 }));
  }
  const handled = performance.now() - start;
  for (let i = 0; i < 5000 && subtitle() !== id; i += 1) await new Promise((resolve) => setTimeout(resolve, 1));
  if (subtitle() !== id) throw new Error("the inspector did not show " + id);
  await ${frameEnd};
  observer.disconnect();
  const options = [...document.querySelectorAll('[aria-label="Inspector"] select')].reduce((sum, select) => sum + select.options.length, 0);
  return { id, options, handled, shown: (shown ?? performance.now()) - start, frame: performance.now() - start };
}`;

// Unfolds the inspector when folded; then, when a node is shown, goes back to the graph's inspector.
const PANEL_PROBE = `async ({ back }) => {
  document.querySelector('button[title="Expand inspector"]')?.click();
  if (back) document.querySelector(".inspector-back")?.click();
  for (let i = 0; i < 5000 && back && !document.querySelector('[aria-label="Workflow outline"]'); i += 1) await new Promise((resolve) => setTimeout(resolve, 1));
  await ${frameEnd};
  await new Promise((resolve) => setTimeout(resolve, 300));
}`;

const top = (table, count) => [...table].sort((a, b) => b[1] - a[1]).slice(0, count);

// One engine's page on a document: `run` a probe in it, `profile` (Chromium) around a step.
async function chromiumEngine() {
  const { harness, page, close } = await openBenchPage({ name: "inspect-click" });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await page.goto(harness.url);
  const run = (probe, options) => page.evaluate(([source, given]) => (0, eval)(source)(given), [probe, options]);
  return {
    name: "Chromium",
    async open(document) {
      await seedStorage(page, JSON.stringify(document));
      await page.reload();
      await page.locator(".health-chip").getByText("Ready", { exact: true }).waitFor();
      await run(DRAWN_PROBE, { timeout: 120000 });
      return { run, done: async () => {} };
    },
    async profile(step, tables) {
      await cdp.send("Profiler.start");
      const result = await step();
      const { profile } = await cdp.send("Profiler.stop");
      addSelfTimes(profile, tables.bySource, tables.byFunction);
      addTotalTimes(profile, tables.totals);
      return result;
    },
    close,
  };
}

async function windowEngine() {
  const { env } = makeConfiguredHome();
  const driver = await startDriver({ env });
  return {
    name: "the real window",
    async open(document) {
      const { session } = await startOnDocument(driver, document, { timeout: 180000 });
      await session.setWindowRect({ x: 0, y: 0, width: 1920, height: 1080 });
      await new Promise((resolve) => setTimeout(resolve, 500));
      return { run: (probe, options) => runProbe(session, probe, options), done: () => session.end().catch(() => {}) };
    },
    close: () => driver.stop(),
  };
}

const engine = inWindow ? await windowEngine() : await chromiumEngine();
try {
  console.log(`${engine.name}, 1920 x 1080, Pro mode, the inspector unfolded`);
  for (const count of sizes) {
    const { run, done } = await engine.open(benchDocument(count));
    try {
      if (process.env.EXTRA_CSS) await run(`async (css) => { const style = document.createElement("style"); style.textContent = css; document.head.append(style); }`, process.env.EXTRA_CSS);
      await run(PANEL_PROBE, { back: false });
      // The cards clear of the view's rim, taken in turn (the last one for the first click).
      const points = await run(DRAG_CARDS_PROBE, { count: clicks + 1 });
      if (points.length < 3) throw new Error("too few cards in view");
      // One click first, not counted: the first inspector of a kind compiles its code.
      await run(CLICK_PROBE, points.at(-1));
      for (const from of ["node", "graph"]) {
        const before = load();
        const results = [];
        const tables = { bySource: new Map(), byFunction: new Map(), totals: new Map() };
        for (let i = 0; i < clicks; i += 1) {
          const point = points[i % (points.length - 1)];
          await run(PANEL_PROBE, { back: from === "graph" });
          const click = () => run(CLICK_PROBE, point);
          results.push(profiling ? await engine.profile(click, tables) : await click());
          await new Promise((resolve) => setTimeout(resolve, 150));
        }
        const span = (key) => {
          const values = results.map((one) => one[key]);
          return `${median(values).toFixed(1)} (${Math.min(...values).toFixed(1)}–${Math.max(...values).toFixed(1)})`;
        };
        console.log(`${count} nodes, from the ${from}'s inspector, ${results.length} clicks, load ${before} → ${load()}: medians (min–max) in ms`);
        console.log(`  the click's own handlers ${span("handled")}, inspector shown ${span("shown")}, end of the frame after ${span("frame")}`);
        // By the card clicked: a node whose argument is a reference shows a select of every compatible output.
        const byCard = new Map();
        for (const one of results) byCard.set(`${one.id} (${one.options} options)`, [...(byCard.get(`${one.id} (${one.options} options)`) ?? []), one]);
        console.log(`  end of the frame after, by card: ${[...byCard].map(([card, ones]) => `${card} ${median(ones.map((one) => one.frame)).toFixed(1)}`).join(", ")}`);
        if (profiling) {
          console.log("  self time a click, by function:");
          for (const [name, ms] of top(tables.byFunction, 25)) console.log(`    ${(ms / results.length).toFixed(2).padStart(8)}  ${name}`);
          console.log("  total time a click, by function of the UI's sources:");
          for (const [name, ms] of top(tables.totals, 40)) console.log(`    ${(ms / results.length).toFixed(2).padStart(8)}  ${name}`);
        }
      }
    } finally {
      await done();
    }
  }
} finally {
  await engine.close();
}

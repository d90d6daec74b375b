#!/usr/bin/env node
// The canvas in Chromium, as built here, served by ostrel-harness with the fake runtime: frame
// times while panning 1,000 and 5,000 cards (at zoom 1 and all in view) beside the pan's floor and
// its peer (LiteGraph, bench/ui/peer-litegraph.mjs), opening a 1,000-node document until it is
// drawn, and the end of a drag of 90 selected cards beside its floor.
//   scripts/build --target ostrel-harness fake-vorn-run && node bench/ui/canvas.bench.mjs
// Frame times come from requestAnimationFrame. At the display's 60 Hz (the default) a frame that
// is missed shows as a multiple of 16.7 ms; with --unthrottled the frame rate is not limited and
// the times are the work each frame took.
import { readFileSync } from "node:fs";
import { pasteText } from "../../tests/e2e/support.mjs";
import { RECOVERY_KEY, openBenchPage, seedStorage } from "./bench-page.mjs";
import { DRAG_CARDS_PROBE, DRAG_END_PROBE, DRAWN_PROBE, PAN_PROBE, STILL_CSS, STILL_PROBE, benchDocument, median, percentile } from "./canvas-probe.mjs";
import { SPLIT_NAMES, traceSplit, traced } from "./trace-split.mjs";
import { CAPTURE_PROBE, dragFloorPage, floorPage } from "./pan-floor.mjs";
import { LITEGRAPH_VERSION, PEER_CARDS_PROBE, peerGraph, peerPage } from "./peer-litegraph.mjs";

const unthrottled = process.argv.includes("--unthrottled");
// --only=pan,open,reload,drag runs those measures alone.
const only = process.argv.find((arg) => arg.startsWith("--only="))?.slice(7).split(",");
const measures = (name) => !only || only.includes(name);
// --trace pans each document once more under a DevTools trace and prints where its frames went;
// for the drag, six more releases of each under a trace.
const trace = process.argv.includes("--trace");
// --rounds=N: how many rounds of the pan and drag measures, each beside its floor (3 unless told).
const rounds = Number(process.argv.find((arg) => arg.startsWith("--rounds="))?.slice(9) ?? 3);
// --still: the drag measure with every CSS animation and the edges' stepped flow stopped, in the
// application and its floor alike (the selection's edges are drawn moving, which repaints them).
const still = process.argv.includes("--still");
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const dragRounds = [];

const { harness, browser, page, close } = await openBenchPage({
  name: "canvas-bench",
  args: unthrottled ? ["--disable-frame-rate-limit", "--disable-gpu-vsync"] : [],
});
const run = (probe, options) => page.evaluate(([source, given]) => (0, eval)(source)(given), [probe, options]);

// The workspace opened on a document (as its recovery copy), in Pro mode with both panels folded.
async function open(document) {
  if (!page.url().startsWith(harness.url)) await page.goto(harness.url);
  await seedStorage(page, document ? JSON.stringify(document) : null);
  await page.reload();
  await page.locator(".health-chip").getByText("Ready", { exact: true }).waitFor();
  if (document) await run(DRAWN_PROBE, {});
}

// A static page shown in the same browser page. It leaves the application's origin first: that
// page's policy allows no inline script, and the copy's own script would not run under it.
async function showStatic(html) {
  await page.goto("about:blank");
  await page.setContent(html);
}

// A static page that reports its answer as its title, "result …".
async function pageResult(html) {
  await showStatic(html);
  await page.waitForFunction(() => document.title.startsWith("result "), null, { timeout: 300000 });
  const result = JSON.parse((await page.title()).slice(7));
  if (result.error) throw new Error(result.error);
  return result;
}
const spanOf = (values, digits = 2) => `${median(values).toFixed(digits)} (${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)})`;

const line = (name, values, unit = "ms") =>
  console.log(`${name.padEnd(58)} median ${median(values).toFixed(1).padStart(6)} ${unit}  p95 ${percentile(values, 0.95).toFixed(1).padStart(6)} ${unit}  (${values.length})`);

try {
  console.log(`Chromium ${browser.version()}, window 1920 x 1080, Pro mode, panels folded${unthrottled ? ", frame rate unlimited" : ", 60 Hz"}`);
  // Each pan beside its floor (the canvas as drawn, copied into a static page and moved by a bare
  // script, bench/ui/pan-floor.mjs) and its peer (LiteGraph with the same graph and pan), in turn.
  const pans = {};
  for (let round = 1; round <= (measures("pan") ? rounds : 0); round += 1) {
    for (const count of [1000, 5000]) {
      for (const layout of ["spread", "dense"]) {
        const document = benchDocument(count, layout);
        await open(document);
        const drawn = await page.locator(".react-flow__node").count();
        // At zoom 1 the pan goes far enough for cards to keep entering the view; all in view it stays
        // small enough for none to leave it.
        const pan = layout === "spread" ? { step: 6, swing: 50 } : { step: 2, swing: 20 };
        const name = `pan, ${count} cards, ${layout === "spread" ? "zoom 1" : "all in view (zoom 0.25)"}`;
        const loadBefore = load();
        const times = await run(PAN_PROBE, pan);
        const capture = await run(CAPTURE_PROBE);
        const cards = await run(PEER_CARDS_PROBE);
        if (trace) {
          const { result, events } = await traced(page, () => run(PAN_PROBE, pan));
          const split = traceSplit(events, result.length);
          const sum = result.reduce((total, each) => total + each, 0);
          console.log(`  ${name}, traced: ${(sum / result.length).toFixed(1)} ms a frame (mean); main thread per frame: ${SPLIT_NAMES.map((each) => `${each} ${split[each].toFixed(2)}`).join(", ")}`);
        }
        const floor = await pageResult(floorPage(capture, "floor", pan));
        const peer = await pageResult(peerPage(peerGraph(document, cards), pan));
        const row = (pans[name] ??= { drawn, application: [], floor: [], peer: [], loads: [] });
        row.application.push(median(times));
        row.floor.push(median(floor));
        row.peer.push(median(peer.times));
        row.loads.push(`${loadBefore} → ${load()}`);
        console.log(`round ${round}, ${name}, ${drawn} drawn, load ${row.loads.at(-1)}`);
        console.log(`  application ${median(times).toFixed(1)} ms (p95 ${percentile(times, 0.95).toFixed(1)}), floor ${median(floor).toFixed(1)} ms (p95 ${percentile(floor, 0.95).toFixed(1)}), LiteGraph ${median(peer.times).toFixed(1)} ms (p95 ${percentile(peer.times, 0.95).toFixed(1)}; ${peer.nodes} nodes, ${peer.links} links)`);
      }
    }
  }
  for (const [name, row] of Object.entries(pans)) {
    const ratios = (of) => row.application.map((value, i) => value / row[of][i]);
    console.log(`${name}, ${row.drawn} drawn, over ${row.application.length} rounds, medians of the round medians (min–max):`);
    console.log(`  application ${spanOf(row.application, 1)} ms, floor ${spanOf(row.floor, 1)} ms, LiteGraph ${LITEGRAPH_VERSION} ${spanOf(row.peer, 1)} ms`);
    console.log(`  ratio to the floor ${spanOf(ratios("floor"))}, to LiteGraph ${spanOf(ratios("peer"))}`);
  }

  // Opening: the JSON view applies a 1,000-node graph and shows the canvas.
  const openings = [];
  const text = JSON.stringify(benchDocument(1000).graph, null, 2);
  for (let i = 0; i < (measures("open") ? 5 : 0); i += 1) {
    await open(null);
    await page.getByRole("tablist", { name: "Views" }).getByRole("tab", { name: "JSON", exact: true }).click();
    // Typing a megabyte through the input pipeline takes longer than the opening measured here.
    await page.getByRole("textbox", { name: "Workflow JSON" }).click();
    await page.keyboard.press("Control+a");
    await page.evaluate(pasteText, text);
    const button = page.getByRole("button", { name: "Apply", exact: true });
    await button.waitFor();
    const elapsed = await page.evaluate(async (probe) => {
      const start = performance.now();
      [...document.querySelectorAll("button")].find((each) => each.textContent === "Apply").click();
      const drawnAt = await (0, eval)(probe)({});
      return drawnAt - start;
    }, DRAWN_PROBE);
    openings.push(elapsed);
  }
  if (openings.length) line("open a 1,000-node graph (JSON view Apply) to drawn", openings);

  // Reopening: a reload whose recovery copy holds the 1,000-node document, from navigation.
  const reloads = [];
  // Where a reload's time goes, from navigation: the page's first byte, the last byte of its script
  // and style files, the end of the module script's run (DOMContentLoaded) and the last backend
  // call answered before the cards were drawn.
  const split = { page: [], files: [], script: [], calls: [] };
  const spread = JSON.stringify(benchDocument(1000));
  for (let i = 0; i < (measures("reload") ? 5 : 0); i += 1) {
    await open(null);
    await page.evaluate(([key, value]) => localStorage.setItem(key, value), [RECOVERY_KEY, spread]);
    await page.reload();
    const drawnAt = await run(DRAWN_PROBE, {});
    reloads.push(drawnAt);
    const times = await page.evaluate((drawn) => {
      const navigation = performance.getEntriesByType("navigation")[0];
      const resources = performance.getEntriesByType("resource");
      const ends = (entries) => Math.max(0, ...entries.map((entry) => entry.responseEnd));
      return {
        page: navigation.responseStart,
        files: ends(resources.filter((entry) => entry.name.includes("/assets/"))),
        script: navigation.domContentLoadedEventEnd,
        calls: ends(resources.filter((entry) => entry.name.includes("/ipc/") && entry.responseEnd <= drawn)),
      };
    }, drawnAt);
    for (const key of Object.keys(split)) split[key].push(times[key]);
  }
  if (reloads.length) {
    line("reload with a 1,000-node recovery copy, navigation to drawn", reloads);
    line("  the same: first byte of the page", split.page);
    line("  the same: last byte of the script and style files", split.files);
    line("  the same: module script run (DOMContentLoaded)", split.script);
    line("  the same: last backend call answered before drawn", split.calls);
  }

  // The end of a drag of 90 selected cards in the 1,000-card document, each round beside its floor:
  // the same canvas copied into a static page, whose own few handlers move the same cards and
  // their edges' ends for the same drags, timed by the same probe.
  for (let round = 1; round <= (measures("drag") ? rounds : 0); round += 1) {
    const loadBefore = load();
    // The spread document at a quarter of its size: no card covers another, and 90 of them are
    // clicked clear of the controls and the minimap at the bottom.
    const spread = benchDocument(1000);
    await open({ ...spread, sidecar: { ...spread.sidecar, viewport: { x: 40, y: 40, zoom: 0.25 } } });
    const cards = await run(DRAG_CARDS_PROBE, { count: 90 });
    await page.mouse.click(cards[0].x, cards[0].y);
    await page.keyboard.down("Control");
    for (const at of cards.slice(1)) await page.mouse.click(at.x, at.y);
    await page.keyboard.up("Control");
    const selected = await page.locator(".workflow-node.selected").count();
    if (still && !(await run(STILL_PROBE))) throw new Error("the edges' flow did not stop");
    // The copy is taken before the drags, so that both start from the same places.
    const capture = await run(CAPTURE_PROBE);
    // Each drag takes a card from the middle of the selection, clear of the pane's rim where the
    // widget would pan the view, and starts once the recovery copy the last one owed is written
    // (at most a second after it), as a person's next drag would.
    const drag = async (i) => {
      await new Promise((resolve) => setTimeout(resolve, 1100));
      const box = await page.locator(".workflow-node.selected").nth(Math.floor(selected / 2)).boundingBox();
      return run(DRAG_END_PROBE, { x: box.x + 6, y: box.y + 6, dx: i % 2 ? -48 : 48, dy: i % 2 ? -32 : 32 });
    };
    const drags = async () => {
      const commits = [];
      const frames = [];
      for (let i = 0; i < 12; i += 1) {
        const result = await drag(i);
        commits.push(result.commit);
        frames.push(result.frame);
      }
      return { commit: median(commits), frame: median(frames), commitP95: percentile(commits, 0.95), frameP95: percentile(frames, 0.95) };
    };
    // With --trace, six more drags each under a trace: the main thread's time from the release's
    // event to the next frame, split as the pan's is (means of the six).
    const tracedReleases = async (name) => {
      const splits = [];
      for (let i = 0; i < (trace ? 6 : 0); i += 1) {
        const { result, events } = await traced(page, () => drag(i));
        const release = events.find((event) => event.name === "TimeStamp" && event.args?.data?.message === "release");
        if (!release) continue;
        const end = release.ts + result.frame * 1000;
        splits.push(traceSplit(events.filter((event) => event.ph === "M" || (event.ts >= release.ts && event.ts < end)), 1));
      }
      if (splits.length === 0) return;
      const mean = (each) => (splits.reduce((sum, split) => sum + split[each], 0) / splits.length).toFixed(2);
      console.log(`  ${name}, traced release to next frame, main thread ms: ${SPLIT_NAMES.map((each) => `${each} ${mean(each)}`).join(", ")}`);
    };
    const application = await drags();
    await tracedReleases("application");
    await showStatic(dragFloorPage(capture, still ? STILL_CSS : ""));
    await run(DRAWN_PROBE, {});
    const floor = await drags();
    await tracedReleases("floor");
    const figures = { selected, application, floor, loads: `${loadBefore} → ${load()}` };
    dragRounds.push(figures);
    const pair = (what) => `${what.commit.toFixed(1)} ms (p95 ${what.commitP95.toFixed(1)}), to the next frame ${what.frame.toFixed(1)} ms (p95 ${what.frameP95.toFixed(1)})`;
    console.log(`drag end round ${round}, load ${figures.loads}, ${selected} selected cards${still ? ", animations stopped" : ""}`);
    console.log(`  application: release and its work ${pair(application)}`);
    console.log(`  floor:       release and its work ${pair(floor)}`);
    console.log(`  ratio:       ${(application.commit / floor.commit).toFixed(2)}, to the next frame ${(application.frame / floor.frame).toFixed(2)}`);
  }
  if (dragRounds.length) {
    const of = (pick) => spanOf(dragRounds.map(pick));
    console.log(`drag end over ${dragRounds.length} rounds, medians of the round medians (min–max):`);
    console.log(`  application: release and its work ${of((r) => r.application.commit)} ms, to the next frame ${of((r) => r.application.frame)} ms`);
    console.log(`  floor:       release and its work ${of((r) => r.floor.commit)} ms, to the next frame ${of((r) => r.floor.frame)} ms`);
    console.log(`  ratio:       ${of((r) => r.application.commit / r.floor.commit)}, to the next frame ${of((r) => r.application.frame / r.floor.frame)}`);
  }
} finally {
  await close();
}

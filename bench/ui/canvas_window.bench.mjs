#!/usr/bin/env node
// The canvas in the real window (WebKitGTK through WebKitWebDriver) with 1,000 cards, side by side
// with its floors: frame times while panning at zoom 1 and with all in view, each beside the same
// canvas copied into a static page (bench/ui/pan-floor.mjs) whose view is moved one step per frame,
// shown by a bare window (bench/bare_window.c, the row "floor") and in the application's own
// window in place of its page, and beside its peer (LiteGraph with the same graph and pan,
// bench/ui/peer-litegraph.mjs) in that window; a start of the application with the document
// as its recovery copy, from navigation to drawn; and the end of a drag of 90 selected cards
// beside the same canvas copied into the window, moved by a bare script. The probes are those of the Chromium benchmark.
//   scripts/build && xvfb-run -a -s "-screen 0 1920x1080x24" node bench/ui/canvas_window.bench.mjs [rounds] [--variants] [--only=pan,drag] [--still]
// --variants adds the floor with one thing changed at a time (background, shadows, filters, the
// moving layer, the minimap, the edges, an edge taken out and put back each frame, compositing
// off, Skia painting on the processor). FLOOR_PAGES=DIR keeps the floor pages written, to look at.
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { binDir, makeConfiguredHome } from "../../tests/e2e/support.mjs";
import { startDriver } from "../../tests/e2e/webdriver.mjs";
import { DRAG_CARDS_PROBE, DRAG_END_PROBE, PAN_PROBE, SELECT_PROBE, STILL_PROBE, benchDocument, median, percentile } from "./canvas-probe.mjs";
import { runProbe, startOnDocument } from "./window-session.mjs";
import { CAPTURE_PROBE, DRAG_FLOOR, FLOOR_PAN, IN_WINDOW_FLOOR, VARIANTS, floorOptions, floorPage, inWindowFloorOptions } from "./pan-floor.mjs";
import { LITEGRAPH_SOURCE, LITEGRAPH_VERSION, PEER_CARDS_PROBE, PEER_PAN, peerGraph } from "./peer-litegraph.mjs";

const rounds = Number(process.argv.slice(2).find((arg) => /^\d+$/.test(arg)) ?? 3);
const withVariants = process.argv.includes("--variants");
// --only=pan,drag runs those measures alone; --still stops every CSS animation and the edges' flow
// for the drag measure.
const only = process.argv.find((arg) => arg.startsWith("--only="))?.slice(7).split(",");
const measures = (name) => !only || only.includes(name);
const still = process.argv.includes("--still");
const { home, env } = makeConfiguredHome();
const driver = await startDriver({ env });
const pages = mkdtempSync(join(tmpdir(), "ostrel-floor-"));
const run = runProbe;
const startWith = (document) => startOnDocument(driver, document);

const IN_WINDOW = "the copy in the application's window";
const PEER = `LiteGraph ${LITEGRAPH_VERSION} in the application's window`;
// The peer's library and its pan, run in the application's window in place of its page.
const PEER_IN_WINDOW = `async (options) => {
${LITEGRAPH_SOURCE}
;return (${PEER_PAN})(options);
}`;
const FLOORS = [
  ...Object.keys(VARIANTS).map((variant) => ({ name: variant, variant })),
  { name: "compositing off (acceleration policy never)", variant: "floor", args: ["--no-compositing"] },
  { name: "Skia painting on the processor", variant: "floor", env: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1" } },
];

async function floorPan(capture, floor, options) {
  const file = join(process.env.FLOOR_PAGES ?? pages, `floor-${capture.cards}-${floor.variant.replace(/\W+/g, "-")}.html`);
  writeFileSync(file, floorPage(capture, floor.variant, options));
  const { stdout } = await promisify(execFile)(join(binDir, "bare-window"), ["pan-floor", file, ...(floor.args ?? [])], {
    env: { ...process.env, ...env, ...floor.env },
    timeout: 300000,
  });
  const times = JSON.parse(stdout.trim());
  if (!Array.isArray(times)) throw new Error(`the floor page failed: ${stdout}`);
  return times;
}

const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const LAYOUTS = [
  { layout: "spread", label: "zoom 1", pan: { step: 6, swing: 50 } },
  { layout: "dense", label: "all in view (zoom 0.25)", pan: { step: 2, swing: 20 } },
];
// figures[label][name] = the round medians.
const figures = {};
const drawnCounts = {};
const starts = [];
const loads = [];
const failures = [];
const record = (label, name, times) => ((figures[label] ??= {})[name] ??= []).push(median(times));

// The end of a drag of 90 selected cards at zoom 0.25 in the 1,000-card document, as the Chromium
// benchmark takes it: 12 drags of the application, then 12 of the same canvas copied into the
// window in its page's place, whose only script moves the cards and their edges' ends.
const drags = [];
async function dragRound(round) {
  const spread = benchDocument(1000);
  const { session } = await startWith({ ...spread, sidecar: { ...spread.sidecar, viewport: { x: 40, y: 40, zoom: 0.25 } } });
  try {
    // The size of the Chromium benchmark's page, so that as many cards lie clear of the controls.
    await session.setWindowRect({ x: 0, y: 0, width: 1920, height: 1080 });
    await new Promise((resolve) => setTimeout(resolve, 500));
    const selected = await run(session, SELECT_PROBE, { points: await run(session, DRAG_CARDS_PROBE, { count: 90 }) });
    if (still && !(await run(session, STILL_PROBE))) throw new Error("the edges' flow did not stop");
    const capture = await run(session, CAPTURE_PROBE);
    const twelve = async () => {
      const commits = [];
      const frames = [];
      for (let i = 0; i < 12; i += 1) {
        // Once the recovery copy the last drag owed is written, as a person's next drag would.
        await new Promise((resolve) => setTimeout(resolve, 1100));
        const result = await run(session, DRAG_AT_SELECTION, { index: Math.floor(selected / 2), dx: i % 2 ? -48 : 48, dy: i % 2 ? -32 : 32 });
        commits.push(result.commit);
        frames.push(result.frame);
      }
      return { commit: median(commits), frame: median(frames), commitP95: percentile(commits, 0.95), frameP95: percentile(frames, 0.95) };
    };
    const application = await twelve();
    await run(session, IN_WINDOW_FLOOR, inWindowFloorOptions(capture));
    await run(session, `async () => (${DRAG_FLOOR})({})`);
    const floor = await twelve();
    drags.push({ selected, application, floor });
    console.error(`round ${round}, drag end: application ${application.commit} ms (next frame ${application.frame}), floor ${floor.commit} ms (next frame ${floor.frame})`);
  } finally {
    await session.end().catch(() => {});
  }
}
// The drag probe on the selected card `index`, from a point inside its top edge.
const DRAG_AT_SELECTION = `async ({ index, dx, dy }) => {
  const box = document.querySelectorAll(".workflow-node.selected")[index].getBoundingClientRect();
  return (${DRAG_END_PROBE})({ x: box.x + 6, y: box.y + 6, dx, dy });
}`;

try {
  for (let round = 1; round <= rounds; round += 1) {
    loads.push(load());
    if (measures("drag")) {
      try {
        await dragRound(round);
      } catch (error) {
        console.error(`round ${round}, drag end: failed, left out: ${error.message}`);
        failures.push(`round ${round}, drag end`);
      }
    }
    for (const { layout, label, pan } of measures("pan") ? LAYOUTS : []) {
      let session;
      let capture;
      try {
        let drawnAt;
        ({ session, drawnAt } = await startWith(benchDocument(1000, layout)));
        starts.push(drawnAt);
        capture = await run(session, CAPTURE_PROBE);
        const cards = await run(session, PEER_CARDS_PROBE);
        record(label, "application", await run(session, PAN_PROBE, pan));
        console.error(`round ${round}, ${label}: application ${figures[label].application.at(-1)} ms`);
        // The same copy in the application's own window and process, its page replaced by it.
        await run(session, IN_WINDOW_FLOOR, inWindowFloorOptions(capture));
        record(label, IN_WINDOW, await run(session, FLOOR_PAN, floorOptions(capture, "floor", pan)));
        console.error(`round ${round}, ${label}: ${IN_WINDOW} ${figures[label][IN_WINDOW].at(-1)} ms`);
        // The peer with the same graph, in the same window and process.
        const peer = await run(session, PEER_IN_WINDOW, { graph: peerGraph(benchDocument(1000, layout), cards), ...pan });
        record(label, PEER, peer.times);
        console.error(`round ${round}, ${label}: ${PEER} ${figures[label][PEER].at(-1)} ms (${peer.nodes} nodes, ${peer.links} links)`);
      } catch (error) {
        // On a loaded machine the web process may be ended by WebKit's own hang watchdog.
        console.error(`round ${round}, ${label}: failed, left out: ${error.message}`);
        failures.push(`round ${round}, ${label}`);
        continue;
      } finally {
        await session?.end().catch(() => {});
      }
      drawnCounts[label] = `${capture.cards} cards, ${capture.edges} edges drawn`;
      for (const floor of withVariants ? FLOORS : FLOORS.slice(0, 1)) {
        record(label, floor.name, await floorPan(capture, floor, pan));
        console.error(`round ${round}, ${label}: ${floor.name} ${figures[label][floor.name].at(-1)} ms`);
      }
    }
    loads[loads.length - 1] += ` → ${load()}`;
  }
} finally {
  await driver.stop();
  await home.cleanup();
  rmSync(pages, { recursive: true, force: true });
}

// Medians of the rounds' medians with their lowest and highest; the application's ratio to the
// floor is taken round by round.
const span = (values, digits = 1) => `${median(values).toFixed(digits)} (${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)})`;
console.log(`${rounds} rounds${Object.keys(figures).length ? " of 150 frames each" : ""}; load average per round (1, 5, 15 min, start → end): ${loads.join("; ")}`);
for (const [label, rows] of Object.entries(figures)) {
  console.log(`\npan, 1,000 cards, ${label}: ${drawnCounts[label]}; frame ms, median of round medians (min–max)`);
  const ratio = (values, floor) => span(values.map((value, i) => value / floor[i]), 2);
  for (const [name, values] of Object.entries(rows)) {
    console.log(`  ${name.padEnd(46)} ${span(values).padStart(22)}   × bare window ${ratio(values, rows.floor)}   × in its window ${ratio(values, rows[IN_WINDOW])}`);
  }
  if (rows[PEER]) console.log(`  application × ${PEER}: ${ratio(rows.application, rows[PEER])}`);
}
if (drags.length > 0) {
  const of = (pick, digits = 1) => span(drags.map(pick), digits);
  console.log(`\nend of a drag of ${drags[0].selected} selected cards${still ? ", animations stopped" : ""}, 12 drags a round; medians of the round medians (min–max)`);
  console.log(`  application: release and its work ${of((r) => r.application.commit)} ms (p95 ${of((r) => r.application.commitP95)}), to the next frame ${of((r) => r.application.frame)} ms (p95 ${of((r) => r.application.frameP95)})`);
  console.log(`  the copy in its window: release and its work ${of((r) => r.floor.commit)} ms, to the next frame ${of((r) => r.floor.frame)} ms`);
  console.log(`  ratio to the next frame ${of((r) => r.application.frame / r.floor.frame, 2)}`);
}
if (failures.length > 0) console.log(`\nleft out, failed: ${failures.join("; ")}`);
if (starts.length > 0) console.log(`\nstart with a 1,000-node recovery copy, navigation to drawn: ${span(starts, 0)} ms`);

#!/usr/bin/env node
// The canvas in the real window (WebKitGTK through WebKitWebDriver) with 1,000 cards, side by side
// with its floors: frame times while panning at zoom 1 and with all in view, each beside the same
// canvas copied into a static page (bench/ui/pan-floor.mjs) whose view is moved one step per frame,
// shown by a bare window (bench/bare_window.c, the row "floor") and in the application's own
// window in place of its page; and a start of the application with the document as its
// recovery copy, from navigation to drawn. The probes are those of the Chromium benchmark.
//   scripts/build && xvfb-run -a -s "-screen 0 1920x1080x24" node bench/ui/canvas_window.bench.mjs [rounds] [--variants]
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
import { PAN_PROBE, benchDocument, median } from "./canvas-probe.mjs";
import { runProbe, startOnDocument } from "./window-session.mjs";
import { CAPTURE_PROBE, FLOOR_PAN, IN_WINDOW_FLOOR, VARIANTS, floorOptions, floorPage, inWindowFloorOptions } from "./pan-floor.mjs";

const rounds = Number(process.argv.slice(2).find((arg) => /^\d+$/.test(arg)) ?? 3);
const withVariants = process.argv.includes("--variants");
const { home, env } = makeConfiguredHome();
const driver = await startDriver({ env });
const pages = mkdtempSync(join(tmpdir(), "ostrel-floor-"));
const run = runProbe;
const startWith = (document) => startOnDocument(driver, document);

const IN_WINDOW = "the copy in the application's window";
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

try {
  for (let round = 1; round <= rounds; round += 1) {
    loads.push(load());
    for (const { layout, label, pan } of LAYOUTS) {
      let session;
      let capture;
      try {
        let drawnAt;
        ({ session, drawnAt } = await startWith(driver, benchDocument(1000, layout)));
        starts.push(drawnAt);
        capture = await run(session, CAPTURE_PROBE);
        record(label, "application", await run(session, PAN_PROBE, pan));
        console.error(`round ${round}, ${label}: application ${figures[label].application.at(-1)} ms`);
        // The same copy in the application's own window and process, its page replaced by it.
        await run(session, IN_WINDOW_FLOOR, inWindowFloorOptions(capture));
        record(label, IN_WINDOW, await run(session, FLOOR_PAN, floorOptions(capture, "floor", pan)));
        console.error(`round ${round}, ${label}: ${IN_WINDOW} ${figures[label][IN_WINDOW].at(-1)} ms`);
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
  home.cleanup();
  rmSync(pages, { recursive: true, force: true });
}

// Medians of the rounds' medians with their lowest and highest; the application's ratio to the
// floor is taken round by round.
const span = (values, digits = 1) => `${median(values).toFixed(digits)} (${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)})`;
console.log(`${rounds} rounds of 150 frames each; load average per round (1, 5, 15 min, start → end): ${loads.join("; ")}`);
for (const [label, rows] of Object.entries(figures)) {
  console.log(`\npan, 1,000 cards, ${label}: ${drawnCounts[label]}; frame ms, median of round medians (min–max)`);
  const ratio = (values, floor) => span(values.map((value, i) => value / floor[i]), 2);
  for (const [name, values] of Object.entries(rows)) {
    console.log(`  ${name.padEnd(46)} ${span(values).padStart(22)}   × bare window ${ratio(values, rows.floor)}   × in its window ${ratio(values, rows[IN_WINDOW])}`);
  }
}
if (failures.length > 0) console.log(`\nleft out, failed: ${failures.join("; ")}`);
console.log(`\nstart with a 1,000-node recovery copy, navigation to drawn: ${span(starts, 0)} ms`);

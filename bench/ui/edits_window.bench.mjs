#!/usr/bin/env node
// One edit at 10,000 and 20,000 nodes in the real window (WebKitGTK through WebKitWebDriver), each
// beside its floor taken in the same run: the canvas as drawn, copied into the application's window
// in its page's place (bench/ui/pan-floor.mjs), receiving the same change with nothing else at work.
//   key      a key typed into a card's prompt, to the end of the next frame (canvas-probe.mjs's
//            KEY_PROBE); floor: the same key into the copy's prompt box
//   undo     Ctrl+Z of one drag, to the end of the first frame that shows the card back; floor: the
//            copy's card and its edges put back by a bare handler
//   drop     the release of a card dragged by its header, to the end of the next frame; floor: the
//            copy's card and its edges' ends moved by DRAG_FLOOR
//   recovery the longest frame after a key's own next frame until 1.6 s after the key (the recovery
//            copy is written a second after an edit); floor: the same after a key into the copy
//   open     every card in view (all at zoom 0.25): the project opened from the open dialog, to the
//            end of the frame that first shows the cards (shown: the low-detail layer's picture,
//            or every card's element), to the end of the last frame over 50 ms (settled), the
//            longest frame, and the end of the last 10 ms timer late by over 50 ms (answering);
//            floor: the copy of the canvas as shown (its elements and the layer's picture) as a
//            static page in the bare window, from navigation
//   pan      every card in view, a frame (PAN_PROBE); floors: the copy in the application's window
//            and in the bare window (FLOOR_PAN)
//   click    a click on a card to the inspector showing it, at 20,000 and 3,000 nodes (no floor)
//   memory   the web process's proportional set size before and after 100 keys at the largest
//            size, each after a full collection forced through the Web Inspector (Heap.gc): the
//            application started without the driver (bench/ui/inspected-app.mjs), the keys from
//            the real X keyboard
//   scripts/build && xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" dbus-run-session \
//     node bench/ui/edits_window.bench.mjs [rounds] [--sizes=10000,20000] [--only=key,undo,drop,open,pan,click,memory,recovery]
// Rounds are 2 unless told; each round starts the application afresh for each size, the floor
// following it in the same window; the click (no floor) is taken in the first round only, the
// memory once after the rounds. Medians of the rounds' medians (of two, their mean), with the lowest and highest.
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";
import { binDir, makeConfiguredHome } from "../../tests/e2e/support.mjs";
import { CONTROL, chord, click, startDriver } from "../../tests/e2e/webdriver.mjs";
import { KEY_PROBE, PAN_PROBE, median } from "./canvas-probe.mjs";
import { CAPTURE_PROBE, DRAG_FLOOR, FLOOR_PAN, IN_WINDOW_FLOOR, floorOptions, inWindowFloorOptions, staticPage } from "./pan-floor.mjs";
import { nameOf, proportionalKiB, tree } from "../proc.mjs";
import { runProbe, seededSession, workspaceReady } from "./window-session.mjs";
import { startInspected } from "./inspected-app.mjs";
import { collectGarbage } from "./web-inspector.mjs";
import {
  CHANGE_TAKEN,
  DROP_PROBE,
  FOCUS_BOX,
  FRAMES_FOR,
  INSPECT_PROBE,
  MOVED_CARD,
  OPEN_PROBE,
  PROMPT_BOX,
  SELECT_IN_COPY,
  UNDO_FLOOR,
  UNDO_PROBE,
  edgeCount,
  editsDocument,
  openingFloorScript,
} from "./edits-probe.mjs";

const args = process.argv.slice(2);
const rounds = Number(args.find((arg) => /^\d+$/.test(arg)) ?? 2);
const sizes = (args.find((arg) => arg.startsWith("--sizes="))?.slice(8) ?? "10000,20000").split(",").map(Number);
const only = args.find((arg) => arg.startsWith("--only="))?.slice(7).split(",");
const measures = (name) => !only || only.includes(name);
// What the opening reports, each in ms from its start (OPENING_MONITOR).
const OPENING_MEASURES = ["shown", "settled", "longest", "answering"];
const KEYS = 12;
const WARM = 4;
const DROPS = 6;
const RECOVERIES = 3;
const CLICKS = 6;
const MEMORY_KEYS = 100;
const DENSE_PAN = { step: 2, swing: 20 };
const BACKSPACE = "\uE003";

const began = Date.now();
const { home, workspace, env } = makeConfiguredHome();
const driver = await startDriver({ env });
const pages = mkdtempSync(join(tmpdir(), "ostrel-edits-"));
const run = runProbe;
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

// figures[measure][size][name] = the round medians; notes[...] what a round left out.
const figures = {};
const record = (measure, size, name, value) => (((figures[measure] ??= {})[size] ??= {})[name] ??= []).push(value);
const failures = [];
const loads = [];
const memory = [];

/**
 * The application started on `document` (none: a new one) as its recovery copy, in Pro mode with the
 * left panel folded and the right one folded unless `inspector`, its window 1920 x 1080; with the
 * time from navigation until the first card was in the page.
 */
async function startApplication(document, { inspector = false, timeout = 180000 } = {}) {
  const session = await seededSession(driver, document, { inspector });
  try {
    await session.setWindowRect({ x: 0, y: 0, width: 1920, height: 1080 });
    await workspaceReady(session, timeout);
    if (document) await session.waitFor("return document.querySelectorAll('.react-flow__node .card-ports:not(.empty)').length > 0", { timeout });
    await sleep(1500);
    return session;
  } catch (error) {
    await session.end();
    throw error;
  }
}

const press = (session, value) =>
  session.send("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value }, { type: "keyUp", value }] }] });
// A word typed and taken back, as a person corrects a prompt: the prompt ends as it began.
const keySequence = (count) => Array.from({ length: count }, (_, i) => (i % 10 < 5 ? "maple"[i % 5] : BACKSPACE));

/** Types `count` keys into the box, each timed by KEY_PROBE; answers the samples after the warm-up. */
async function typeKeys(session, selector, count, warm = WARM) {
  if (!(await run(session, FOCUS_BOX, { selector }))) throw new Error(`${selector} did not take the focus`);
  await session.execute(`(${KEY_PROBE})()`);
  const keys = keySequence(count + warm);
  for (const [i, key] of keys.entries()) {
    await press(session, key);
    const taken = await session.executeAsync("const done = arguments[arguments.length - 1]; globalThis.__keySamplesTaken(arguments[0]).then(done);", [i + 1]);
    if (!taken) throw new Error(`a key typed into ${selector} made no input event`);
  }
  return (await session.execute("return globalThis.__keySamples")).slice(warm);
}

/**
 * The longest frame from the end of a key's own next frame until 1.6 s after its keydown (the
 * recovery copy is written a second after an edit), `times` times, a second and a half apart.
 */
async function recoveryFrames(session, selector, times) {
  const longest = [];
  for (let i = 0; i < times; i += 1) {
    await sleep(1500);
    if (!(await run(session, FOCUS_BOX, { selector }))) throw new Error(`${selector} did not take the focus`);
    await session.execute(`(${KEY_PROBE})()`);
    await press(session, i % 2 ? BACKSPACE : "x");
    if (!(await session.executeAsync("const done = arguments[arguments.length - 1]; globalThis.__keySamplesTaken(1).then(done);"))) throw new Error("the key made no input event");
    const [{ framed }] = await session.execute("return globalThis.__keySamples");
    longest.push((await run(session, FRAMES_FOR, { ms: Math.max(0, 1600 - framed) })).longest);
  }
  return longest;
}

/** Drags and drops the card, then takes the drag back with Ctrl+Z, `times` times; answers both kinds of samples. */
async function dropsAndUndos(session, times, pause) {
  await session.execute("document.activeElement?.blur()");
  await session.execute(`(${UNDO_PROBE})(arguments[0])`, [{ id: MOVED_CARD }]);
  const drops = [];
  for (let i = 0; i < times; i += 1) {
    await sleep(pause);
    const drop = await run(session, DROP_PROBE, { id: MOVED_CARD });
    if (!drop.moved) throw new Error("the dropped card did not move");
    drops.push(drop);
    await sleep(pause);
    await chord(session, [CONTROL], "z");
    if (!(await run(session, CHANGE_TAKEN, { count: i + 1 }))) throw new Error("Ctrl+Z made no change in 10 s");
  }
  const undos = await session.execute("return globalThis.__changeSamples");
  if (undos.some((sample) => !sample.moved)) throw new Error("Ctrl+Z did not put the card back");
  return { drops, undos };
}

// The web process under `pid` (the one holding most).
function webProcess(pid) {
  const found = tree(pid).filter((each) => {
    try {
      return nameOf(each).startsWith("WebKitWebProces");
    } catch {
      return false;
    }
  });
  return found.map((each) => ({ pid: each, pss: proportionalKiB(each) })).sort((a, b) => b.pss - a.pss)[0];
}

// Two full collections of the page's heap, then a pause for the heap to give back its pages.
async function collected(app) {
  await collectGarbage(app.inspector);
  await collectGarbage(app.inspector);
  await sleep(3000);
  return webProcess(app.pid);
}

// The web process before and after 100 keys into the prompt, each after a collection.
async function memoryRound(size) {
  const app = await startInspected(env, editsDocument(size));
  try {
    await app.evaluate(`document.querySelector(${JSON.stringify(PROMPT_BOX)}).focus(), true`);
    const before = await collected(app);
    const text = await app.evaluate(`document.querySelector(${JSON.stringify(PROMPT_BOX)}).value`);
    for (let i = 0; i < MEMORY_KEYS; i += 10) {
      app.keys(..."maple".split(""), ...Array(5).fill("BackSpace"));
      await app.evaluate("new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(true), 0)))");
    }
    await sleep(1500);
    // A word typed and taken back: the prompt ends as it began, unless keys went astray.
    const left = await app.evaluate(`document.querySelector(${JSON.stringify(PROMPT_BOX)}).value`);
    const after = await collected(app);
    memory.push({ size, before, after, note: left === text ? "" : ` (the prompt ended as ${JSON.stringify(left.slice(0, 40))}, not ${JSON.stringify(text)}: keys went astray)` });
    console.error(`${size}: memory of the web process ${(before.pss / 1024).toFixed(1)} → ${(after.pss / 1024).toFixed(1)} MiB over ${MEMORY_KEYS} keys`);
  } finally {
    await app.stop();
  }
}

const pick = (samples, what) => median(samples.map((sample) => sample[what]));

// The edits in the 1920 x 1080 window at zoom 1: keys, the recovery write, drops and undos, and
// (at the largest size) the memory over 100 keys; then the same changes to the copy of the canvas.
async function editRound(size) {
  const document = editsDocument(size);
  const session = await startApplication(document);
  try {
    if (measures("key")) {
      const samples = await typeKeys(session, PROMPT_BOX, KEYS);
      record("key", size, "application", pick(samples, "framed"));
    }
    if (measures("recovery")) record("recovery", size, "application", median(await recoveryFrames(session, PROMPT_BOX, RECOVERIES)));
    if (measures("drop") || measures("undo")) {
      const { drops, undos } = await dropsAndUndos(session, DROPS, 1100);
      record("drop", size, "application", pick(drops, "framed"));
      record("undo", size, "application", pick(undos, "framed"));
    }
    console.error(`${size}: application ${JSON.stringify(Object.fromEntries(Object.entries(figures).map(([m, bySize]) => [m, bySize[size]?.application?.at(-1)])))}`);
    // The floor: the canvas as it stands, copied into this window in the page's place.
    const capture = await run(session, CAPTURE_PROBE);
    await run(session, IN_WINDOW_FLOOR, inWindowFloorOptions(capture));
    await run(session, `async () => { (${DRAG_FLOOR})({}); await (${UNDO_FLOOR})(); }`);
    await run(session, SELECT_IN_COPY, { id: MOVED_CARD });
    if (measures("key")) record("key", size, "floor", pick(await typeKeys(session, PROMPT_BOX, KEYS), "framed"));
    if (measures("recovery")) record("recovery", size, "floor", median(await recoveryFrames(session, PROMPT_BOX, RECOVERIES)));
    if (measures("drop") || measures("undo")) {
      const { drops, undos } = await dropsAndUndos(session, DROPS, 300);
      record("drop", size, "floor", pick(drops, "framed"));
      record("undo", size, "floor", pick(undos, "framed"));
    }
    console.error(`${size}: floor (${capture.cards} cards, ${capture.edges} edges drawn) ${JSON.stringify(Object.fromEntries(Object.entries(figures).map(([m, bySize]) => [m, bySize[size]?.floor?.at(-1)])))}`);
  } finally {
    await session.end();
  }
}

// Every card in view: the project opened from the open dialog, panned, and copied into the window
// and into a static page for the bare window, which opens and pans it.
async function openRound(size) {
  const document = editsDocument(size, "dense");
  const folder = join(workspace, "workflows");
  const path = `workflows/edits-${size}`;
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, `edits-${size}.workflow.json`), JSON.stringify(document.graph));
  writeFileSync(join(folder, `edits-${size}.ostrel.json`), JSON.stringify(document.sidecar));
  writeFileSync(join(folder, `edits-${size}.inputs.json`), JSON.stringify({}));
  const session = await startApplication(null);
  let capture;
  try {
    if (measures("open")) {
      await click(session, "//button[@title='Open workflow']");
      await session.waitFor("return [...document.querySelectorAll('[role=\"dialog\"] button')].some((button) => button.textContent.includes(arguments[0]))", { args: [path], timeout: 60000 });
      const opening = await run(session, OPEN_PROBE, { path, expected: size });
      if (opening.timedOut) throw new Error(`the cards were not shown in time (${opening.cards} in the page)`);
      for (const what of OPENING_MEASURES) record("open", size, `application ${what}`, opening[what]);
      console.error(`${size}: opening ${JSON.stringify(opening)}`);
    } else {
      throw new Error("--only=pan needs the opening: add open");
    }
    await sleep(2000);
    if (measures("pan")) {
      record("pan", size, "application", median(await run(session, PAN_PROBE, DENSE_PAN)));
      console.error(`${size}: pan ${figures.pan[size].application.at(-1)} ms`);
    }
    capture = await run(session, CAPTURE_PROBE);
    if (measures("pan")) {
      await run(session, IN_WINDOW_FLOOR, inWindowFloorOptions(capture));
      record("pan", size, "the copy in its window", median(await run(session, FLOOR_PAN, floorOptions(capture, "floor", DENSE_PAN))));
    }
  } finally {
    await session.end();
  }
  // The bare window opening the copy and panning it.
  const file = join(pages, `open-${size}.html`);
  writeFileSync(file, staticPage(capture, { script: openingFloorScript(capture.cards, FLOOR_PAN, floorOptions(capture, "floor", DENSE_PAN)) }));
  const { stdout } = await promisify(execFile)(join(binDir, "bare-window"), ["edits-floor", file], { env: { ...process.env, ...env }, timeout: 600000, maxBuffer: 1 << 24 });
  const result = JSON.parse(stdout.trim());
  if (result.error) throw new Error(`the floor page failed: ${result.error}`);
  for (const what of OPENING_MEASURES) record("open", size, `floor ${what}`, result.opening[what]);
  if (measures("pan")) record("pan", size, "bare window", median(result.pan));
  console.error(`${size}: floor opening ${JSON.stringify(result.opening)} (${capture.cards} cards, ${capture.edges} edges), pan ${median(result.pan)} ms`);
}

// Clicks on two cards in turn, the inspector open.
async function clickRound(size) {
  const session = await startApplication(editsDocument(size), { inspector: true });
  try {
    await session.waitFor("return !!document.querySelector('[aria-label=\"Inspector\"]')", { timeout: 60000 });
    const samples = [];
    for (let i = 0; i < CLICKS + 1; i += 1) {
      await sleep(600);
      samples.push(await run(session, INSPECT_PROBE, { id: i % 2 ? "n1" : "n2" }));
    }
    record("click", size, "application", pick(samples.slice(1), "framed"));
    console.error(`${size}: click to the inspector ${figures.click[size].application.at(-1)} ms`);
  } finally {
    await session.end();
  }
}

async function attempt(what, step) {
  try {
    await step();
  } catch (error) {
    console.error(`${what}: failed, left out: ${error.stack ?? error}`);
    failures.push(what);
  }
}

try {
  for (let round = 1; round <= rounds; round += 1) {
    loads.push(load());
    for (const size of sizes) {
      if (["key", "undo", "drop", "recovery"].some(measures)) await attempt(`round ${round}, ${size}, edits`, () => editRound(size));
      if (measures("open") || measures("pan")) await attempt(`round ${round}, ${size}, opening`, () => openRound(size));
      if (measures("click") && round === 1 && size === Math.max(...sizes)) await attempt(`round ${round}, ${size}, click`, () => clickRound(size));
    }
    if (measures("click") && round === 1) await attempt(`round ${round}, 3000, click`, () => clickRound(3000));
    loads[loads.length - 1] += ` → ${load()}`;
  }
  // Last: the driver's next start after this one, on the recovery copy it leaves, did not come up
  // in 180 s at 20,000 nodes.
  if (measures("memory")) await attempt(`${Math.max(...sizes)}, memory`, () => memoryRound(Math.max(...sizes)));
} finally {
  await driver.stop();
  await home.cleanup();
  rmSync(pages, { recursive: true, force: true });
}

// The middle value, or the mean of the middle two (of two rounds, their mean).
const middle = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const half = sorted.length >> 1;
  return sorted.length % 2 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
};
const span = (values, digits = 1) => `${middle(values).toFixed(digits)} (${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)})`;
const ratios = (values, floor) => values.map((value, i) => value / floor[i]).filter(Number.isFinite);
console.log(`${rounds} rounds in ${((Date.now() - began) / 60000).toFixed(1)} min; load average per round (1, 5, 15 min, start → end): ${loads.join("; ")}`);
for (const size of sizes) {
  const document = editsDocument(size);
  console.log(`\n${size} nodes, ${edgeCount(document)} edges; ms, median of the round medians (lowest–highest)`);
  for (const [measure, label] of [
    ["key", `a key into a prompt, to the next frame (${KEYS} keys a round)`],
    ["undo", `Ctrl+Z of a drag, to the frame showing it (${DROPS} a round)`],
    ["drop", `a drop, to the next frame (${DROPS} a round)`],
    ["recovery", `the longest frame after a key's own, within 1.6 s (${RECOVERIES} a round)`],
  ]) {
    const row = figures[measure]?.[size];
    if (!row?.application) continue;
    const floor = row.floor ?? [];
    const over = ratios(row.application, floor);
    console.log(`  ${label.padEnd(64)} ${span(row.application).padStart(22)}   floor ${floor.length ? span(floor) : "—"}${over.length ? `   × floor ${span(over, 2)}   floor + ${span(row.application.map((value, i) => value - floor[i]))}` : ""}`);
  }
  const open = figures.open?.[size];
  if (open) {
    console.log(`  opening every card in view (zoom 0.25), application from the click, floor from navigation:`);
    for (const what of OPENING_MEASURES) {
      const app = open[`application ${what}`] ?? [];
      const floor = open[`floor ${what}`] ?? [];
      const over = ratios(app, floor);
      console.log(`    ${what.padEnd(10)} application ${app.length ? span(app, 0) : "—"}   floor ${floor.length ? span(floor, 0) : "—"}${over.length ? `   × floor ${span(over, 2)}` : ""}`);
    }
    if (open["application shown"]) console.log(`    answering after the cards show: ${span(open["application answering"].map((value, i) => value - open["application shown"][i]), 0)}`);
  }
  const pan = figures.pan?.[size];
  if (pan?.application) {
    console.log(`  pan, every card in view, a frame: application ${span(pan.application)}`);
    for (const floor of ["the copy in its window", "bare window"]) if (pan[floor]) console.log(`    ${floor} ${span(pan[floor])}   × ${span(ratios(pan.application, pan[floor]), 2)}`);
  }
}
for (const [size, row] of Object.entries(figures.click ?? {})) console.log(`\na click on a card to the inspector showing it, ${size} nodes: ${span(row.application)} ms (${CLICKS} clicks a round)`);
for (const { size, before, after, note } of memory) {
  console.log(`\nthe web process over ${MEMORY_KEYS} keys at ${size} nodes, each after Heap.gc: PSS ${(before.pss / 1024).toFixed(1)} → ${(after.pss / 1024).toFixed(1)} MiB, ${((after.pss - before.pss) / 1024).toFixed(1)} MiB${note}`);
}
if (failures.length > 0) console.log(`\nleft out, failed: ${failures.join("; ")}`);

#!/usr/bin/env node
// Typing into the JSON view in the real window (WebKitGTK through WebKitWebDriver, 1440 x 900):
// the cost of one key in the editor with a workflow of about 100 KB and 1 MB, beside its floor in
// the same window, a bare text area with little text (the first 40 lines) put in the editor's
// place; at 100 KB also a bare text area with the whole text, which is what the view cost while it
// was a text area. Then the undo and redo of an Apply of that document on the canvas and with the
// JSON view shown, beside the same window's cost of a frame that changes one short text.
//   scripts/build && xvfb-run -a -s "-screen 0 1920x1080x24" node bench/ui/json_view_window.bench.mjs [keys] [steps]
// Keys are real key presses through the driver (x and Backspace in turn; the first 4 warm up),
// each timed from its keydown to the end of the next frame; an undo (Ctrl+Z) or redo
// (Shift+Ctrl+Z) from its keydown to the frame that shows it and to the last frame that changed.
import { readFileSync } from "node:fs";
import { makeConfiguredHome } from "../../tests/e2e/support.mjs";
import { CONTROL, SHIFT, chord, click, startDriver } from "../../tests/e2e/webdriver.mjs";
import { DRAWN_PROBE, median, percentile } from "./canvas-probe.mjs";
import { runProbe, startOnDocument } from "./window-session.mjs";
import { CARET_PROBE, FLOOR_PROBE, KEY_PROBE, NAME_PROBE, STEP_PROBE, TEXT_CHANGE_PROBE, jsonViewDocument } from "./json-view-probe.mjs";

const [keys = 20, steps = 5] = process.argv.slice(2).map(Number);
const WARM = 4;
const BACKSPACE = "\uE003";
const { home, env } = makeConfiguredHome();
const driver = await startDriver({ env });
const run = runProbe;

async function typeKeys(session, count) {
  await run(session, CARET_PROBE);
  const before = await run(session, NAME_PROBE);
  await run(session, KEY_PROBE);
  for (let i = 0; i < count + WARM; i += 1) {
    await chord(session, [], i % 2 ? BACKSPACE : "x");
    await session.waitFor("return globalThis.__keySamples.length >= arguments[0]", { args: [i + 1], timeout: 120000 });
  }
  // The check keeps a benchmark of a broken view from passing.
  const after = await run(session, NAME_PROBE);
  if (after !== before + ((count + WARM) % 2 ? "x" : "")) throw new Error(`the keys did not all reach the text: ${before} → ${after}`);
  return (await session.execute("return globalThis.__keySamples")).slice(WARM).map((sample) => sample.framed);
}

async function step(session, modifiers, heading) {
  await run(session, STEP_PROBE, { heading });
  await chord(session, modifiers, "z");
  await session.waitFor("return globalThis.__step !== null", { timeout: 120000 });
  const times = await session.execute("return globalThis.__step");
  if (times.error) throw new Error(times.error);
  return times;
}

// Undo and redo of the Apply in turn, from the keyboard outside any field, beside the floor.
async function undoSteps(session, what, applied) {
  const undo = [];
  const redo = [];
  for (let i = 0; i < steps; i += 1) {
    undo.push(await step(session, [CONTROL], "Benchmark"));
    redo.push(await step(session, [SHIFT, CONTROL], applied));
  }
  line(`${what}: keydown to shown`, undo.map((times) => times.shown));
  line(`${what}: keydown to settled`, undo.map((times) => times.settled));
  line(`${what}, its redo: keydown to shown`, redo.map((times) => times.shown));
  line(`its floor: one short text changed beside the heading`, await run(session, TEXT_CHANGE_PROBE, { count: steps * 2 }));
}

// On a loaded machine WebKit's own watchdog may end a web process that is slow to start: once more.
async function start(document) {
  try {
    return (await startOnDocument(driver, document, { timeout: 180000 })).session;
  } catch (error) {
    console.error(`the start failed, once more: ${error.message}`);
    return (await startOnDocument(driver, document, { timeout: 180000 })).session;
  }
}

const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const rows = [];
const line = (name, values) => {
  rows.push(`${name.padEnd(62)} median ${median(values).toFixed(1).padStart(7)} ms  p95 ${percentile(values, 0.95).toFixed(1).padStart(7)} ms  (${values.length})`);
  console.error(rows.at(-1));
};

const loads = [load()];
try {
  for (const target of [100_000, 1_000_000]) {
    const document = jsonViewDocument(target);
    const text = JSON.stringify(document.graph, null, 2);
    const size = `${(text.length / 1000).toFixed(1)} KB`;
    const session = await start(document);
    try {
      await chord(session, [], "3");
      await session.waitFor("return !!document.querySelector('.json-text .cm-content')", { timeout: 60000 });
      line(`JSON view, ${size}: keydown to the next frame`, await typeKeys(session, keys));
      const floors = [["bare text area, first 40 lines", text.split("\n").slice(0, 40).join("\n"), keys]];
      // A text area lays out its whole text on every key: a few keys tell at 100 KB, and a key
      // at 1 MB takes seconds.
      if (target === 100_000) floors.push([`bare text area, ${size}`, text, Math.min(keys, 8)]);
      for (const [name, floorText, count] of floors) {
        await run(session, FLOOR_PROBE, { text: floorText });
        line(`${name}: keydown to the next frame`, await typeKeys(session, count));
      }
      await session.execute(`document.querySelector("#bench-floor").remove(); document.querySelector(".json-text").style.display = "";`);

      // One key more in the name (the editor's text keeps what the keys left), then Apply: the undo
      // goes back to the document as it was opened.
      await run(session, CARET_PROBE);
      await chord(session, [], "x");
      const applied = await run(session, NAME_PROBE);
      await click(session, "//button[normalize-space()='Apply']");
      await run(session, DRAWN_PROBE, { timeout: 180000 });
      await undoSteps(session, `undo of the Apply, ${size}`, applied);
      // The same with the JSON view shown, which then shows the document's text again.
      await chord(session, [], "3");
      await session.waitFor("return !!document.querySelector('.json-text .cm-content')", { timeout: 60000 });
      await undoSteps(session, `the same in the JSON view, ${size}`, applied);
    } finally {
      await session.end();
    }
    loads.push(load());
  }
} finally {
  await driver.stop();
  await home.cleanup();
}
console.log(`The real window, 1440 x 900, Pro mode; ${keys} keys per text, ${steps} undo and redo steps; load average (1, 5, 15 min) before and after each document: ${loads.join(" → ")}`);
for (const row of rows) console.log(row);

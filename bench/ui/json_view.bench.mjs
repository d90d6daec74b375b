#!/usr/bin/env node
// Typing into the JSON view in Chromium, as built here, served by ostrel-harness with the fake
// runtime: the cost of one key in the editor with a workflow of about 100 KB and 1 MB, beside its
// floors in the same page: a bare text area with little text (the first 40 lines) and one with the
// whole text (what the view cost while it was a text area), each put in the editor's place. Then
// the undo and redo of an Apply of that document on the canvas and with the JSON view shown,
// beside the page's cost of a frame that changes one short text.
//   scripts/build --target ostrel-harness fake-vorn-run && node bench/ui/json_view.bench.mjs [keys] [steps]
// Each key is a real key press (the DevTools protocol's input events), x and Backspace in turn (the
// first 5 warm up). Two times per key, from the keydown's first listener: to the end of what the
// key's events queued (the editing, and a render if there were one), and to the end of the next
// frame (style, layout and paint), with the frame rate unlimited so that no time is spent waiting
// for the display. An undo (Ctrl+Z) or redo (Shift+Ctrl+Z) is timed from its keydown to the end of
// the frame that shows it and of the last frame that changed the view.
import { openBenchPage, seedStorage } from "./bench-page.mjs";
import { DRAWN_PROBE, median, percentile } from "./canvas-probe.mjs";
import { CARET_PROBE, FLOOR_PROBE, KEY_PROBE, NAME_PROBE, STEP_PROBE, TEXT_CHANGE_PROBE, jsonViewDocument } from "./json-view-probe.mjs";

const [keys = 60, steps = 10] = process.argv.slice(2).map(Number);
const WARM = 5;

const { harness, browser, page, close } = await openBenchPage({ name: "json-bench", width: 1440, height: 900, args: ["--disable-frame-rate-limit", "--disable-gpu-vsync"] });
const probe = (source, options = {}) => page.evaluate(([text, value]) => (0, eval)(text)(value), [source, options]);

const line = (name, values) =>
  console.log(`${name.padEnd(62)} median ${median(values).toFixed(1).padStart(6)} ms  p95 ${percentile(values, 0.95).toFixed(1).padStart(6)} ms  (${values.length})`);

async function typeKeys(what, count) {
  await probe(CARET_PROBE);
  const before = await probe(NAME_PROBE);
  await probe(KEY_PROBE);
  for (let i = 0; i < count + WARM; i += 1) {
    await page.keyboard.press(i % 2 ? "Backspace" : "x");
    await page.waitForFunction((total) => globalThis.__keySamples.length >= total, i + 1);
  }
  // The check keeps a benchmark of a broken view from passing.
  if ((await probe(NAME_PROBE)) !== before + ((count + WARM) % 2 ? "x" : "")) throw new Error("the keys did not all reach the text");
  const samples = (await page.evaluate(() => globalThis.__keySamples)).slice(WARM);
  line(`${what}: keydown to the keys' events handled`, samples.map((sample) => sample.handled));
  line(`${what}: keydown to the next frame`, samples.map((sample) => sample.framed));
}

async function step(chord, heading) {
  await probe(STEP_PROBE, { heading });
  await page.keyboard.press(chord);
  await page.waitForFunction(() => globalThis.__step !== null, null, { timeout: 120000 });
  const times = await page.evaluate(() => globalThis.__step);
  if (times.error) throw new Error(times.error);
  return times;
}

// Undo and redo of the Apply in turn, from the keyboard outside any field, beside the floor.
async function undoSteps(what, applied) {
  const undo = [];
  const redo = [];
  for (let i = 0; i < steps; i += 1) {
    undo.push(await step("Control+z", "Benchmark"));
    redo.push(await step("Control+Shift+Z", applied));
  }
  line(`${what}: keydown to shown`, undo.map((times) => times.shown));
  line(`${what}: keydown to settled`, undo.map((times) => times.settled));
  line(`${what}, its redo: keydown to shown`, redo.map((times) => times.shown));
  line(`its floor: one short text changed beside the heading`, await probe(TEXT_CHANGE_PROBE, { count: steps * 2 }));
}

try {
  console.log(`Chromium ${browser.version()}, window 1440 x 900, Pro mode, ${keys} keys per text, ${steps} undo and redo steps`);
  for (const target of [100_000, 1_000_000]) {
    const document = jsonViewDocument(target);
    const text = JSON.stringify(document.graph, null, 2);
    const size = `${(text.length / 1000).toFixed(1)} KB`;
    if (!page.url().startsWith(harness.url)) await page.goto(harness.url);
    await seedStorage(page, JSON.stringify(document));
    await page.reload();
    await page.evaluate((source) => (0, eval)(source)({ timeout: 120000 }), DRAWN_PROBE);
    await page.locator(".health-chip").getByText("Ready", { exact: true }).waitFor();
    await page.keyboard.press("3");
    await page.locator(".json-text .cm-content").waitFor();
    await typeKeys(`JSON view, ${size}`, keys);
    for (const [name, floorText] of [
      ["bare text area, first 40 lines", text.split("\n").slice(0, 40).join("\n")],
      [`bare text area, ${size}`, text],
    ]) {
      await probe(FLOOR_PROBE, { text: floorText });
      await typeKeys(name, keys);
    }
    await page.evaluate(() => {
      document.querySelector("#bench-floor").remove();
      document.querySelector(".json-text").style.display = "";
    });

    // One key more in the name (the editor's text keeps what the keys left), then Apply: the undo
    // goes back to the document as it was opened.
    await probe(CARET_PROBE);
    await page.keyboard.press("x");
    const applied = await probe(NAME_PROBE);
    await page.getByRole("button", { name: "Apply", exact: true }).click();
    await page.evaluate((source) => (0, eval)(source)({ timeout: 120000 }), DRAWN_PROBE);
    await undoSteps(`undo of the Apply, ${size}`, applied);
    // The same with the JSON view shown, which then shows the document's text again.
    await page.keyboard.press("3");
    await page.locator(".json-text .cm-content").waitFor();
    await undoSteps(`the same in the JSON view, ${size}`, applied);
  }
} finally {
  await close();
}

#!/usr/bin/env node
// Where one edit's time goes in the real window: JavaScriptCore's sampling profile (the Web
// Inspector's, through bench/ui/web-inspector.mjs) of each edit of edits_window.bench.mjs at one
// size: keys typed into a card's prompt (the real X keyboard), Ctrl+Z of a drag, a drop, and the
// recovery write a second after an edit; each summed by function of the UI's sources (through the
// build's source maps) and shared out per edit. With --opening, instead: the opening of every card in
// view (edits_window.bench.mjs's open) from the open dialog, to 2 s after it settles. With --click,
// instead: clicks on a card's header with the inspector open (n1 and n2 in turn), each to the end of
// the frame after the inspector shows it.
//   scripts/build && xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" dbus-run-session node bench/ui/edits_profile.mjs [nodes] [edits] [--opening|--click]
// PROFILE_TOP=n lists the n functions of most time in each table (28 unless told).
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { makeConfiguredHome } from "../../tests/e2e/support.mjs";
import { GESTURES } from "./canvas-probe.mjs";
import { DROP_PROBE, FRAMES_FOR, MOVED_CARD, OPEN_PROBE, PROMPT_BOX, editsDocument } from "./edits-probe.mjs";
import { startInspected } from "./inspected-app.mjs";
import { startProfile, summarise } from "./web-inspector.mjs";

const numbers = process.argv.slice(2).filter((arg) => /^\d+$/.test(arg));
const size = Number(numbers[0] ?? 20000);
const edits = Number(numbers[1] ?? 6);
const opening = process.argv.includes("--opening");
const clicking = process.argv.includes("--click");
const TOP = Number(process.env.PROFILE_TOP ?? 28);
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const { home, workspace, env } = makeConfiguredHome();
const loads = [load()];
const reports = [];
let app;

// Profiles `step` (which makes `count` edits) and prints the functions by their time per edit.
async function profiled(name, count, step) {
  const profile = await startProfile(app.inspector);
  const wall = await step();
  const traces = await profile.stop();
  const { samples, self, total, owned } = summarise(traces);
  const top = (table) => [...table].sort((a, b) => b[1] - a[1]).slice(0, TOP);
  const lines = [`\n${name}: ${count} edits, ${samples} samples; ms per edit${wall ? `; in the page: ${wall}` : ""}`, "  total (the function and what it calls), the UI's sources and the engine's own entries:"];
  for (const [what, ms] of top(total)) lines.push(`    ${(ms / count).toFixed(1).padStart(7)}  ${what}`);
  lines.push("  self (the innermost frame):");
  for (const [what, ms] of top(self)) lines.push(`    ${(ms / count).toFixed(1).padStart(7)}  ${what}`);
  lines.push("  by the innermost frame of the UI's sources:");
  for (const [what, ms] of top(owned)) lines.push(`    ${(ms / count).toFixed(1).padStart(7)}  ${what}`);
  reports.push(lines.join("\n"));
  console.error(lines.join("\n"));
}

const box = JSON.stringify(PROMPT_BOX);
// The dense document as a project in the workspace, opened from the open dialog under the profile.
async function profileOpening() {
  const document = editsDocument(size, "dense");
  const path = `workflows/edits-${size}`;
  mkdirSync(join(workspace, "workflows"), { recursive: true });
  writeFileSync(join(workspace, `${path}.workflow.json`), JSON.stringify(document.graph));
  writeFileSync(join(workspace, `${path}.ostrel.json`), JSON.stringify(document.sidecar));
  writeFileSync(join(workspace, `${path}.inputs.json`), "{}");
  app = await startInspected(env, editsDocument(100));
  await sleep(1500);
  await app.evaluate(`(document.querySelector("button[title='Open workflow']").click(), true)`);
  await app.evaluate(`new Promise((resolve) => { const check = () => [...document.querySelectorAll('[role="dialog"] button')].some((button) => button.textContent.includes(${JSON.stringify(path)})) ? resolve(true) : setTimeout(check, 50); check(); })`);
  await profiled(`the opening of ${size} cards in view`, 1, async () => JSON.stringify(await app.evaluate(`(${OPEN_PROBE})(${JSON.stringify({ path, expected: size })})`)));
}

// A click on a card's header, as the pointer gives it, to the end of the frame after the inspector
// shows the node.
const CLICK = (id) => `(async () => {
  ${GESTURES}
  const aimed = aim(document.querySelector('.react-flow__node[data-id="${id}"] .card-header'));
  const start = performance.now();
  clickOn(aimed);
  const handled = performance.now() - start;
  for (;;) {
    await new Promise((resolve) => requestAnimationFrame(resolve));
    if (document.querySelector('[aria-label="Inspector"] input[aria-label="Node ID"]')?.value === "${id}") break;
  }
  await new Promise((resolve) => setTimeout(resolve, 0));
  return [handled, performance.now() - start];
})()`;

try {
  if (opening) await profileOpening();
  else if (clicking) await profileClicks();
  else await profileEdits();
} finally {
  await app?.stop();
  await home.cleanup();
  loads.push(load());
}
console.log(`${size} nodes, the window at the application's own size, load average ${loads.join(" → ")}; a sample is 1 ms (the profiler's interval; its samples carry no times here)`);
for (const report of reports) console.log(report);

async function profileClicks() {
  app = await startInspected(env, editsDocument(size));
  await app.evaluate(`(document.querySelector('button[title="Expand inspector"]')?.click(), true)`);
  await sleep(1500);
  await app.evaluate(CLICK("n2"));
  await sleep(700);
  const times = [];
  await profiled("a click on a card to the inspector showing it", edits, async () => {
    for (let i = 0; i < edits; i += 1) {
      await sleep(700);
      times.push(await app.evaluate(CLICK(i % 2 ? "n2" : "n1")));
    }
    const sorted = (k) => times.map((each) => each[k]).sort((a, b) => a - b)[times.length >> 1].toFixed(0);
    return `median ${sorted(0)} ms in the click's handlers, ${sorted(1)} ms to the end of the frame after`;
  });
}

async function profileEdits() {
  app = await startInspected(env, editsDocument(size));
  // Keys: each pressed on its own, waited for until the next frame is done, the recovery copy not
  // yet due (it follows a second after the last edit).
  await app.evaluate(`document.querySelector(${box}).focus(), true`);
  await profiled("a key typed into the prompt", edits, async () => {
    const started = await app.evaluate("performance.now()");
    for (let i = 0; i < edits; i += 1) app.keys(i % 2 ? "BackSpace" : "x");
    await app.evaluate("new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))");
    return `${((await app.evaluate("performance.now()")) - started).toFixed(0)} ms for the keys from the first pressed to the frame after the last`;
  });
  // The recovery write: the frames after one key, for 1.6 s.
  await sleep(1500);
  await profiled("the second and a half after a key (the recovery write)", 1, async () => {
    const frames = app.evaluate(`(${FRAMES_FOR})({ ms: 1600 })`);
    app.keys("y");
    const { longest } = await frames;
    return `the longest frame ${longest.toFixed(0)} ms`;
  });
  await sleep(1500);
  await app.evaluate("(document.activeElement?.blur(), true)");
  // Drops (the drag's moves with them), each then taken back by Ctrl+Z, profiled apart; the
  // recovery write each leaves is let go by between them.
  const dropTimes = [];
  const undoTimes = [];
  const dropProfile = [];
  const undoProfile = [];
  for (let i = 0; i < edits; i += 1) {
    await sleep(1200);
    let profile = await startProfile(app.inspector);
    const drop = await app.evaluate(`(${DROP_PROBE})({ id: ${JSON.stringify(MOVED_CARD)} })`);
    if (!drop.moved) throw new Error("the dropped card did not move");
    dropProfile.push(await profile.stop());
    dropTimes.push(drop.framed);
    await sleep(1300);
    profile = await startProfile(app.inspector);
    const before = await app.evaluate(`document.querySelector('.react-flow__node[data-id="${MOVED_CARD}"]').getAttribute("style")`);
    const start = await app.evaluate("performance.now()");
    app.keys("Control+z");
    await app.evaluate(`new Promise((resolve) => { const check = () => document.querySelector('.react-flow__node[data-id="${MOVED_CARD}"]').getAttribute("style") !== ${JSON.stringify(before)} ? requestAnimationFrame(() => setTimeout(resolve, 0)) : requestAnimationFrame(check); check(); })`);
    undoTimes.push((await app.evaluate("performance.now()")) - start);
    undoProfile.push(await profile.stop());
    await sleep(1300);
  }
  for (const [name, traces, times] of [
    ["a drag of the card by its header and its drop (the profile holds the drag's six moves too)", dropProfile, dropTimes],
    ["Ctrl+Z of the drag (its time from the page's asking for the X key press, the key-chord process included)", undoProfile, undoTimes],
  ]) {
    const self = new Map();
    const total = new Map();
    let samples = 0;
    for (const each of traces) {
      const summary = summarise(each);
      samples += summary.samples;
      for (const [what, ms] of summary.self) self.set(what, (self.get(what) ?? 0) + ms);
      for (const [what, ms] of summary.total) total.set(what, (total.get(what) ?? 0) + ms);
    }
    const top = (table) => [...table].sort((a, b) => b[1] - a[1]).slice(0, TOP);
    const sorted = [...times].sort((a, b) => a - b);
    const lines = [`\n${name}: ${edits} edits, ${samples} samples; in the page, to the end of the frame after: median ${sorted[sorted.length >> 1].toFixed(0)} ms; ms per edit`, "  total:"];
    for (const [what, ms] of top(total)) lines.push(`    ${(ms / edits).toFixed(1).padStart(7)}  ${what}`);
    lines.push("  self:");
    for (const [what, ms] of top(self)) lines.push(`    ${(ms / edits).toFixed(1).padStart(7)}  ${what}`);
    reports.push(lines.join("\n"));
    console.error(lines.join("\n"));
  }
}

#!/usr/bin/env node
// Typing outside the JSON view with 1,000 cards in the document and a card selected, in Chromium
// (served by ostrel-harness) and in the application's window (WebKitGTK through WebKitWebDriver):
// the palette's search, the inspector's node id (kept in the box until it loses the focus) and an
// argument's text box (each key a change of the graph), and the App view's form (each key a change
// of the inputs).
//   scripts/build --target vorn-graph-ostrel ostrel-harness fake-vorn-run
//   xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" dbus-run-session node bench/ui/typing.bench.mjs [keys] [--only=window,chromium] [--profile]
// Each key is a real key press (the DevTools protocol's input events; the driver's key actions),
// timed in the page by canvas-probe.mjs's KEY_PROBE: from its keydown to its
// input event handled and to the end of the next frame. Chromium's frame rate is not limited, so
// no time is spent waiting for the display; the window draws at its own rate. Each box has its
// floor beside it: a bare box of the same kind, class and text put in its place (the box itself
// hidden), which none of the application's handlers of that box listen to. --profile adds, in
// Chromium, the DevTools protocol's sampling profile of each box's keys, by source and function.
import { readFileSync } from "node:fs";
import { makeConfiguredHome } from "../../tests/e2e/support.mjs";
import { CONTROL, chord, startDriver } from "../../tests/e2e/webdriver.mjs";
import { openBenchPage, seedStorage } from "./bench-page.mjs";
import { KEY_PROBE, benchDocument, median, percentile } from "./canvas-probe.mjs";
import { addSelfTimes, addTotalTimes } from "./profile-sources.mjs";
import { startOnDocument } from "./window-session.mjs";

const keys = Number(process.argv.slice(2).find((arg) => /^\d+$/.test(arg)) ?? 40);
const only = process.argv.find((arg) => arg.startsWith("--only="))?.slice(7).split(",");
const profiling = process.argv.includes("--profile");
const WARM = 5;
const BACKSPACE = "\uE003";
const ESCAPE = "\uE00C";

// The 1,000-card document with a text input feeding the first generate card, for the App form.
function typingDocument() {
  const document = benchDocument(1000);
  const nodes = document.graph.nodes.map((node) => (node.id === "n2" ? { ...node, arguments: { ...node.arguments, prompt: { $ref: "inputs.prompt" } } } : node));
  return {
    ...document,
    graph: { ...document.graph, inputs: { prompt: { type: "string", required: true } }, nodes },
    inputs: { prompt: "a fox in the snow" },
    sidecar: { ...document.sidecar, inputs: { prompt: { x: -400, y: 0 } } },
  };
}

// Where the keys go: the box, how to reach it, and whether the key changes the document.
const TARGETS = [
  { name: "palette search", selector: '[aria-label="Search commands"]', open: "palette" },
  { name: "inspector: node id (kept until the box is left)", selector: '[aria-label="Inspector"] input[aria-label="Node ID"]' },
  { name: "inspector: the separator argument (a graph change a key)", selector: '[aria-label="Inspector"] input[aria-label="separator"]' },
  { name: "App form: the prompt input (an inputs change a key)", selector: '[role="region"][aria-label="App"] :is(input, textarea)[aria-label="Prompt"]', open: "app" },
];
// A word typed and taken back, over and over, as a person corrects a box; whole words, so that each
// box ends as it began (a node id left changed would rename the node when its box is left).
const sequence = (count) => Array.from({ length: Math.ceil(count / 10) * 10 }, (_, i) => (i % 10 < 5 ? "maple"[i % 5] : "Backspace"));

// The floor: a bare box of the same kind, class and text in the box's place, the box hidden.
const FLOOR = `const box = document.querySelector(arguments[0]);
  const bare = document.createElement(box.tagName);
  bare.className = box.className;
  bare.value = box.value;
  bare.spellcheck = false;
  bare.id = "bench-floor";
  box.after(bare);
  box.style.display = "none";`;
const UNFLOOR = `document.getElementById("bench-floor")?.remove(); document.querySelector(arguments[0]).style.display = "";`;

// Puts the caret at the end of the box's text.
const FOCUS = `const box = document.querySelector(arguments[0]);
  if (!box) return false;
  box.focus();
  box.setSelectionRange(box.value.length, box.value.length);
  return document.activeElement === box;`;
const SELECTED = `return !!document.querySelector('.react-flow__node[data-id="n1"] .workflow-node.selected')`;
const CARD_HEADER = `const box = document.querySelector('.react-flow__node[data-id="n1"] .card-header').getBoundingClientRect();
  return { x: Math.round(box.x + 12), y: Math.round(box.y + box.height / 2) };`;

const figures = [];
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const report = (engine, target, samples) => {
  const pick = (what) => samples.map((sample) => sample[what]);
  const text = (values) => `${median(values).toFixed(1).padStart(6)} ms (p95 ${percentile(values, 0.95).toFixed(1).padStart(6)})`;
  figures.push(`${`${engine}, ${target}`.padEnd(84)} to input handled ${text(pick("handled"))}   to the next frame ${text(pick("framed"))}   (${samples.length} keys, load ${load()})`);
  console.error(figures.at(-1));
};

// Types the sequence into each target of `page`, then into its floor, and reports both; `page`
// runs scripts, presses keys, and (in Chromium) profiles.
async function typeInto(engine, page) {
  for (const target of TARGETS) {
    if (target.open === "palette") await page.chord("k");
    if (target.open === "app") await page.clickTab("App");
    await page.waitFor(`return !!document.querySelector(arguments[0])`, [target.selector]);
    for (const floor of [false, true]) {
      if (floor) await page.execute(FLOOR, [target.selector]);
      const selector = floor ? "#bench-floor" : target.selector;
      if (!(await page.execute(FOCUS, [selector]))) throw new Error(`${engine}: ${target.name} did not take the focus`);
      await page.execute(`(${KEY_PROBE})()`);
      if (page.profile && !floor) await page.profile.start();
      const typed = sequence(keys + WARM);
      for (const [i, key] of typed.entries()) {
        await page.press(key);
        if (!(await page.samplesTaken(i + 1))) throw new Error(`${engine}: a key typed into ${target.name} made no input event`);
      }
      if (page.profile && !floor) await page.profile.stop(target.name, typed.length);
      const samples = (await page.execute(`return globalThis.__keySamples`)).slice(WARM);
      report(engine, `${target.name}${floor ? ", its floor" : ""}`, samples);
    }
    await page.execute(UNFLOOR, [target.selector]);
    if (target.open === "palette") await page.press("Escape");
  }
}

async function chromiumFigures() {
  const { harness, page, close } = await openBenchPage({ name: "typing-bench", width: 1440, height: 900, args: ["--disable-frame-rate-limit", "--disable-gpu-vsync"] });
  try {
    await page.goto(harness.url);
    await seedStorage(page, JSON.stringify(typingDocument()));
    await page.evaluate(() => localStorage.setItem("vorn-ostrel-right-collapsed", "0"));
    await page.reload();
    await page.locator(".health-chip").getByText("Ready", { exact: true }).waitFor();
    await page.locator('.react-flow__node[data-id="n1"] .card-ports:not(.empty)').waitFor();
    const execute = (body, args = []) => page.evaluate(([script, given]) => new Function(script)(...given), [body, args]);
    const at = await execute(CARD_HEADER);
    await page.mouse.click(at.x, at.y);
    if (!(await execute(SELECTED))) throw new Error("Chromium: the card was not selected");
    const cdp = profiling ? await page.context().newCDPSession(page) : null;
    if (cdp) {
      await cdp.send("Profiler.enable");
      await cdp.send("Performance.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
    }
    // The page's counters (s) of its main thread: all its tasks, script, style and layout.
    const COUNTERS = ["TaskDuration", "ScriptDuration", "RecalcStyleDuration", "LayoutDuration"];
    const counters = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.filter((one) => COUNTERS.includes(one.name)).map((one) => [one.name, one.value]));
    let before;
    const profile = cdp && {
      async start() {
        before = await counters();
        await cdp.send("Profiler.start");
      },
      async stop(name, count) {
        const after = await counters();
        console.log(`main thread a key, ${name}: ${COUNTERS.map((key) => `${key} ${((1000 * (after[key] - before[key])) / count).toFixed(2)} ms`).join(", ")}`);
        const bySource = new Map();
        const byFunction = new Map();
        const byTotal = new Map();
        const { profile: taken } = await cdp.send("Profiler.stop");
        addSelfTimes(taken, bySource, byFunction);
        addTotalTimes(taken, byTotal);
        const top = (table) => [...table].filter(([what]) => what !== "(idle)").sort((a, b) => b[1] - a[1]).slice(0, Number(process.env.PROFILE_TOP ?? 12));
        console.log(`sampled self time a key, ${name}, by source:`);
        for (const [what, ms] of top(bySource)) console.log(`  ${(ms / count).toFixed(2).padStart(7)}  ${what}`);
        console.log("by function:");
        for (const [what, ms] of top(byFunction)) console.log(`  ${(ms / count).toFixed(2).padStart(7)}  ${what}`);
        console.log("the application's functions, with what they call:");
        for (const [what, ms] of top(byTotal)) console.log(`  ${(ms / count).toFixed(2).padStart(7)}  ${what}`);
      },
    };
    await typeInto("Chromium", {
      profile,
      samplesTaken: (count) => page.evaluate((taken) => globalThis.__keySamplesTaken(taken), count),
      execute,
      waitFor: async (body, args) => {
        for (const until = Date.now() + 60000; !(await execute(body, args)); ) if (Date.now() > until) throw new Error(`timed out waiting for: ${body}`);
      },
      press: (key) => page.keyboard.press(key),
      chord: (key) => page.keyboard.press(`Control+${key}`),
      clickTab: (name) => page.getByRole("tab", { name, exact: true }).click(),
    });
  } finally {
    await close();
  }
}

async function windowFigures() {
  const { home, env } = makeConfiguredHome();
  const driver = await startDriver({ env });
  try {
    const document = typingDocument();
    const { session } = await startOnDocument(driver, document, { drawn: false });
    try {
      // The inspector is wanted here: the right panel unfolded, and the page started again on the copy.
      await session.execute(`localStorage.setItem("vorn-ostrel-right-collapsed", "0"); location.reload();`);
      await session.waitFor("return document.readyState === 'complete' && !!document.querySelector('.react-flow__node')", { timeout: 120000 });
      await session.waitFor(`return !!document.querySelector('.react-flow__node[data-id="n1"] .card-ports:not(.empty)')`, { timeout: 60000 });
      const at = await session.execute(CARD_HEADER);
      await session.send("POST", "/actions", {
        actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", x: at.x, y: at.y, origin: "viewport" }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }] }],
      });
      await session.waitFor(SELECTED);
      const keyOf = (key) => ({ Backspace: BACKSPACE, Escape: ESCAPE })[key] ?? key;
      await typeInto("window", {
        samplesTaken: (count) => session.executeAsync("const done = arguments[arguments.length - 1]; globalThis.__keySamplesTaken(arguments[0]).then(done);", [count]),
        execute: (body, args = []) => session.execute(body, args),
        waitFor: (body, args) => session.waitFor(body, { args, timeout: 60000 }),
        press: async (key) => {
          const value = keyOf(key);
          await session.send("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value }, { type: "keyUp", value }] }] });
        },
        chord: (key) => chord(session, [CONTROL], key),
        clickTab: (name) => session.execute(`[...document.querySelectorAll('[role="tab"]')].find((tab) => tab.textContent.trim() === arguments[0]).click()`, [name]),
      });
    } finally {
      await session.end();
    }
  } finally {
    await driver.stop();
    await home.cleanup();
  }
}

const loads = [load()];
if (!only || only.includes("chromium")) await chromiumFigures();
if (!only || only.includes("window")) await windowFigures();
loads.push(load());
console.log(`${keys} keys a box after ${WARM} to warm up, 1,000 cards, card n1 selected; medians (p95); load average (1, 5, 15 min) ${loads.join(" → ")}`);
for (const line of figures) console.log(line);

#!/usr/bin/env node
// Processor time of the canvas at rest, per process: the application's window (WebKitGTK through
// WebKitWebDriver: its UI, web and network processes, and the X server it draws to; WebKitGTK
// composites in the web process) and Chromium (browser, renderer and GPU processes, served by
// ostrel-harness), each on a document of 10 and of 1,000 cards, with nothing selected, with a card
// selected whose two edges are drawn active (their dashes flowing), and with the card selected and
// the window without the focus; nothing moves and the pointer rests over the empty canvas.
//   scripts/build --target vorn-graph-ostrel ostrel-harness fake-vorn-run bare-window
//   xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" dbus-run-session node bench/ui/idle_cpu.bench.mjs [seconds] [--only=window,chromium] [--variants] [--floors] [--threads]
// Each figure is the processor time used over `seconds` (10 unless told), after 2 s of settling,
// in per cent of one processor. OSTREL_BIN_DIR=DIR takes another build's programs (the build
// before a change, in the same sitting). Where no GPU render node opens the shell turns the view's
// compositing off; WEBKIT_DISABLE_COMPOSITING_MODE=0 leaves it on (=1 turns it off anywhere).
// --variants adds rows with one style sheet laid over the page's own while the card stays
// selected (other ways of drawing the flow, and a running run's spinner); --floors adds the flow
// alone on an empty page, in a bare window (bench/bare_window.c, with compositing on and off) and
// in Chromium; --threads prints the busiest threads of the web process or renderer for each row.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { DASH_OFFSETS, binDir, makeConfiguredHome } from "../../tests/e2e/support.mjs";
import { startDriver } from "../../tests/e2e/webdriver.mjs";
import { cpuTicks, nameOf, tree, waitForExit } from "../proc.mjs";
import { openBenchPage, seedStorage } from "./bench-page.mjs";
import { DRAWN_PROBE, benchDocument } from "./canvas-probe.mjs";
import { startOnDocument } from "./window-session.mjs";

const seconds = Number(process.argv.slice(2).find((arg) => /^\d+$/.test(arg)) ?? 10);
const only = process.argv.find((arg) => arg.startsWith("--only="))?.slice(7).split(",");
const withVariants = process.argv.includes("--variants");
const withFloors = process.argv.includes("--floors");
const withThreads = process.argv.includes("--threads");
const COUNTS = [10, 1000];
// The card clicked: a join card fed by the text card before it and feeding the generate card after
// it, both through data edges.
const CARD = "n1";
const FLOW = ".graph-canvas .react-flow__edge.animated .react-flow__edge-path";

// Laid over the page's style sheets one at a time, the card selected; `spinner` adds the mark a
// running run shows (the run bar's and each running card's), turning as it does.
const VARIANTS = [
  { name: "the flow as a CSS animation at the display's rate", css: `${FLOW}{animation:bench-flow .9s linear infinite!important}@keyframes bench-flow{to{stroke-dashoffset:-13px}}` },
  { name: "the same without the glow", css: `${FLOW}{animation:bench-flow .9s linear infinite!important;filter:none!important}@keyframes bench-flow{to{stroke-dashoffset:-13px}}` },
  { name: "a CSS animation in 4 steps a cycle", css: `${FLOW}{animation:bench-flow .9s steps(4) infinite!important}@keyframes bench-flow{to{stroke-dashoffset:-13px}}` },
  { name: "the timer's steps without the glow", css: `${FLOW}{filter:none!important}` },
  { name: "a run's spinner turning beside the flow", css: "", spinner: true },
];
const LAY_OVER = `let sheet = document.getElementById("bench-variant");
  if (!sheet) { sheet = document.createElement("style"); sheet.id = "bench-variant"; document.head.append(sheet); }
  sheet.textContent = arguments[0];
  document.getElementById("bench-spinner")?.remove();
  if (arguments[1]) {
    const mark = document.createElement("span");
    mark.id = "bench-spinner";
    mark.className = "spinning";
    mark.style.cssText = "position:fixed;left:12px;top:12px;width:14px;height:14px;border:2px solid;border-radius:50%;border-right-color:transparent;z-index:10";
    document.body.append(mark);
  }`;

// The floor: the flow alone, one edge as the canvas draws it on an empty page of the same size and
// colour, its offset stepped by the same timer (or, `animated`, by the CSS animation of before).
const floorPage = (animated, title) => `<!doctype html><html><head><meta charset="utf-8"><style>
html,body{margin:0;height:100%;background:#0c0e12}
path{fill:none;stroke:#b9f279;stroke-width:2.2;stroke-dasharray:7 6;filter:drop-shadow(0 0 3px rgb(185 242 121 / 55%));
${animated ? "animation:flow .9s linear infinite" : "stroke-dashoffset:var(--flow,0)"}}
@keyframes flow{to{stroke-dashoffset:-13px}}</style></head><body>
<svg width="1440" height="900"><path d="M 300 300 C 460 300, 520 520, 700 520"/><path d="M 700 520 C 860 520, 920 300, 1100 300"/></svg>
<script>
const step = () => { const now = performance.now(); document.body.style.setProperty("--flow", -(Math.floor(now / 225) % 4) * 3.25 + "px"); setTimeout(step, 225 - (now % 225) + 1); };
${animated ? "" : "step();"}
${title ? `setTimeout(() => (document.title = "result done"), ${(seconds + 4) * 1000});` : ""}
</script></body></html>`;

const clockTick = 100;
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

function threadTicks(pids) {
  const found = new Map();
  for (const task of pids.flatMap((pid) => readdirSync(`/proc/${pid}/task`).map((tid) => `/proc/${pid}/task/${tid}`))) {
    try {
      const stat = readFileSync(`${task}/stat`, "utf8");
      const fields = stat.split(") ")[1].split(" ");
      found.set(task, { name: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // Gone meanwhile.
    }
  }
  return found;
}

/** Per cent of one processor used by each group of processes over `seconds`; with --threads, by the threads of `threadsOf` too. */
async function usage(groups, threadsOf) {
  const before = Object.fromEntries(Object.entries(groups).map(([name, pids]) => [name, cpuTicks(pids)]));
  const threadsBefore = withThreads ? threadTicks(threadsOf) : null;
  await sleep(seconds * 1000);
  const result = {};
  for (const [name, pids] of Object.entries(groups)) result[name] = ((cpuTicks(pids) - before[name]) / clockTick / seconds) * 100;
  if (threadsBefore) {
    result.threads = [...threadTicks(threadsOf)]
      .map(([task, { name, ticks }]) => ({ name, share: ((ticks - (threadsBefore.get(task)?.ticks ?? 0)) / clockTick / seconds) * 100 }))
      .filter((each) => each.share >= 1)
      .sort((a, b) => b.share - a.share)
      .slice(0, 8);
  }
  return result;
}

const rows = [];
function report(engine, count, state, figures) {
  const { threads, ...groups } = figures;
  rows.push({ engine, count, state, groups });
  const text = Object.entries(groups).map(([name, value]) => `${name} ${value.toFixed(1)} %`).join(", ");
  console.error(`${engine}, ${count}, ${state}: ${text} (load ${load()})`);
  if (threads) console.error(`  busiest threads: ${threads.map((each) => `${each.name} ${each.share.toFixed(0)} %`).join(", ")}`);
}

// The rows of one page, driven through `page`: `execute` runs a script body with arguments,
// `click` presses a page point and rests the pointer over the empty canvas.
async function pageRows(engine, count, page, groups, threadsOf) {
  const measure = () => usage(groups, threadsOf);
  await sleep(2000);
  report(engine, `${count} cards`, "nothing selected", await measure());
  const box = await page.execute(
    `const box = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: Math.round(box.x + 12), y: Math.round(box.y + box.height / 2) };`,
    [`.react-flow__node[data-id="${CARD}"] .card-header`],
  );
  await page.click(box);
  const active = await page.execute(`return document.querySelectorAll(".react-flow__edge.edge-active.animated").length`);
  const flows = async () => new Set(await page.offsets()).size > 1;
  if (!(await flows())) throw new Error(`${engine}: the selected card's edges do not flow`);
  await sleep(1000);
  report(engine, `${count} cards`, `card selected (${active} edges drawn active, flowing)`, await measure());
  for (const variant of withVariants ? VARIANTS : []) {
    await page.execute(LAY_OVER, [variant.css, Boolean(variant.spinner)]);
    await sleep(2000);
    report(engine, `${count} cards`, variant.name, await measure());
  }
  await page.execute(LAY_OVER, ["", false]);
  await page.execute(`window.dispatchEvent(new Event("blur"))`);
  report(engine, `${count} cards`, `card selected, the window without the focus${(await flows()) ? " (still flowing)" : ""}`, await measure());
  await page.execute(`window.dispatchEvent(new Event("focus"))`);
}

async function windowRows() {
  const { home, env } = makeConfiguredHome();
  const driver = await startDriver({ env });
  const server = readdirSync("/proc").find((pid) => {
    try {
      const argv = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
      return /Xvfb|Xorg/.test(argv[0]) && argv.includes(process.env.DISPLAY);
    } catch {
      return false;
    }
  });
  const xServer = server ? { "X server": [Number(server)] } : {};
  try {
    for (const count of COUNTS) {
      const { session } = await startOnDocument(driver, benchDocument(count));
      try {
        const below = tree(driver.pid).filter((pid) => pid !== driver.pid);
        const web = below.filter((pid) => nameOf(pid).startsWith("WebKitWebProces"));
        const groups = {
          "UI process": below.filter((pid) => !nameOf(pid).startsWith("WebKit")),
          "web process": web,
          "network process": below.filter((pid) => nameOf(pid).startsWith("WebKitNetworkPr")),
          ...xServer,
        };
        const page = {
          execute: (script, args = []) => session.execute(script, args),
          offsets: () => session.executeAsync(`const done = arguments[arguments.length - 1]; (${DASH_OFFSETS})(arguments[0], 700).then(done);`, [FLOW]),
          click: ({ x, y }) =>
            session.send("POST", "/actions", {
              actions: [
                {
                  type: "pointer",
                  id: "mouse",
                  parameters: { pointerType: "mouse" },
                  actions: [
                    { type: "pointerMove", x, y, origin: "viewport" },
                    { type: "pointerDown", button: 0 },
                    { type: "pointerUp", button: 0 },
                    { type: "pointerMove", x: 700, y: 860, origin: "viewport" },
                  ],
                },
              ],
            }),
        };
        await pageRows("window", count, page, groups, web);
      } finally {
        await session.end();
      }
    }
    for (const [name, args] of withFloors ? [["bare window, compositing on", ["--compositing"]], ["bare window, compositing off", ["--no-compositing"]]] : []) {
      for (const animated of [false, true]) {
        const folder = mkdtempSync(join(tmpdir(), "ostrel-idle-floor-"));
        const file = join(folder, "flow.html");
        writeFileSync(file, floorPage(animated, true));
        const child = spawn(join(binDir, "bare-window"), ["idle-floor", file, ...args], { env: { ...process.env, ...env }, stdio: ["ignore", "ignore", "inherit"] });
        await sleep(3000);
        const pids = tree(child.pid);
        const groups = {
          "UI process": [child.pid],
          "web process": pids.filter((pid) => nameOf(pid).startsWith("WebKitWebProces")),
          "network process": pids.filter((pid) => nameOf(pid).startsWith("WebKitNetworkPr")),
          ...xServer,
        };
        report(name, "the flow alone", animated ? "a CSS animation at the display's rate" : "in the timer's steps", await usage(groups, groups["web process"]));
        await waitForExit(child.pid);
        rmSync(folder, { recursive: true, force: true });
      }
    }
  } finally {
    await driver.stop();
    await home.cleanup();
  }
}

async function chromiumRows() {
  const { harness, page, close } = await openBenchPage({ name: "idle-bench", width: 1440, height: 900 });
  // Chromium's processes are children of this one, beside the harness; each says its type.
  const groupsNow = () => {
    const chromium = tree(process.pid).filter((pid) => /chrom/i.test(nameOf(pid)));
    const typeOf = (pid) => /--type=([\w-]+)/.exec(readFileSync(`/proc/${pid}/cmdline`, "utf8"))?.[1] ?? "browser";
    const of = (type) => chromium.filter((pid) => typeOf(pid) === type);
    return {
      browser: of("browser"),
      renderer: of("renderer"),
      "GPU process": of("gpu-process"),
      other: chromium.filter((pid) => !["browser", "renderer", "gpu-process"].includes(typeOf(pid))),
    };
  };
  try {
    for (const count of COUNTS) {
      if (!page.url().startsWith(harness.url)) await page.goto(harness.url);
      await seedStorage(page, JSON.stringify(benchDocument(count)));
      await page.reload();
      await page.locator(".health-chip").getByText("Ready", { exact: true }).waitFor();
      await page.evaluate((probe) => (0, eval)(probe)({}), DRAWN_PROBE);
      const groups = groupsNow();
      const driven = {
        execute: (script, args = []) => page.evaluate(([body, given]) => new Function(body)(...given), [script, args]),
        offsets: () => page.evaluate(([probe, selector]) => (0, eval)(probe)(selector, 700), [DASH_OFFSETS, FLOW]),
        click: async ({ x, y }) => {
          await page.mouse.click(x, y);
          await page.mouse.move(700, 860);
        },
      };
      await pageRows("Chromium", count, driven, groups, groups.renderer);
    }
    for (const animated of withFloors ? [false, true] : []) {
      await page.setContent(floorPage(animated, false));
      await sleep(2000);
      const groups = groupsNow();
      report("Chromium", "the flow alone", animated ? "a CSS animation at the display's rate" : "in the timer's steps", await usage(groups, groups.renderer));
    }
  } finally {
    await close();
  }
}

const loads = [load()];
if (!only || only.includes("window")) await windowRows();
if (!only || only.includes("chromium")) await chromiumRows();
loads.push(load());

console.log(`processor time at rest over ${seconds} s, per cent of one processor (${binDir}); load average (1, 5, 15 min) ${loads.join(" → ")}`);
for (const { engine, count, state, groups } of rows) {
  console.log(`${`${engine}, ${count}, ${state}`.padEnd(96)} ${Object.entries(groups).map(([name, value]) => `${name} ${value.toFixed(1).padStart(5)}`).join("  ")}`);
}

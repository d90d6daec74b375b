#!/usr/bin/env node
// Where the rest of an edit's frame goes in the real window. The application is started through the
// Web Inspector (bench/ui/inspected-app.mjs, at its own window size); a drag's drop and its undo are
// each split in the page: `handled`, from the event to the first task after it (WebKit may render a
// frame before that task); `toFrame`, to the first animation frame that shows the change; `layout`,
// style and layout forced in that frame's callback; `rest`, from there to the frame's end (the
// painting); `framed`, the whole. One more of each runs under the inspector's Timeline, which names
// the area each frame painted (its records carry no times in this WebKit). Each variant adds a style
// sheet to the page first (`none` adds nothing), to see what a part of the page costs the frame.
//   --by-click   the undo by a click on the toolbar's Undo instead of Ctrl+Z (the real X keyboard)
//   --replay     the undo's own changes to the page made by hand, one kind at a time and together,
//                each with the area it painted (no timing)
//   --click      instead of the edits, clicks on a card with the inspector open, to the frame in which
//                the inspector shows it; split also at the end of the handlers (`dispatched`), after
//                the microtask React renders the click in (`script`) and after style and layout forced
//                then (`styled`). TRACE_SETTLE=ms waits that long under the Timeline before the traced
//                click, so that its frames are not the Timeline's first
//   --mutations  with --click: what one click changes in the page, element by element
//   --replay-click  a click's changes made by hand (CLICK_REPLAY), each timed and traced
//   FRAME_SPLIT_RECORDS=file  writes the Timeline's records of the last traced step there
//   --pixels     the window's pixels of the top bar with and without each variant, in both states of
//                the buttons Undo and Redo and of the canvas's layout toolstrip
//   scripts/build && xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" dbus-run-session \
//     node bench/ui/frame_split.mjs [nodes] [edits] [--variants=none,opaque,...] [--by-click] [--replay] [--pixels] [--click [--mutations]]
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { makeConfiguredHome, sourceDir } from "../../tests/e2e/support.mjs";
import { GESTURES, median } from "./canvas-probe.mjs";
import { MOVED_CARD, editsDocument } from "./edits-probe.mjs";
import { startInspected } from "./inspected-app.mjs";

const args = process.argv.slice(2);
const numbers = args.filter((arg) => /^\d+$/.test(arg)).map(Number);
const size = numbers[0] ?? 20000;
const edits = numbers[1] ?? 5;
const BUTTONS = "[role=toolbar] :is(.primary-button, .secondary-button, .icon-button)";
const VARIANTS = {
  none: "",
  // The toolbar's enabled buttons fully opaque, as before: a button crossing between opaque and
  // translucent as it is enabled or disabled.
  opaque: `${BUTTONS}:not(:disabled) { opacity: 1 !important; }`,
  // Parts of the page that paint nothing or are gone.
  topbar: ".topbar { visibility: hidden !important; }",
  minimap: ".canvas-minimap { display: none !important; }",
  edges: ".react-flow__edges { display: none !important; }",
  dots: ".canvas-dots { display: none !important; }",
  panels: ".react-flow__controls, .react-flow__panel { display: none !important; }",
  status: ".status-bar, footer { visibility: hidden !important; }",
  cards: ".react-flow__node { contain: paint; }",
  outline: "*:focus, *:focus-visible { outline: none !important; }",
  // For a click: the inspector's content or the workspace column not painted, or each kept to
  // its own box.
  noinspector: ".inspector-column > * { visibility: hidden !important; }",
  nocanvas: ".workspace-column { visibility: hidden !important; }",
  nolibrary: ".library-column > * { display: none !important; }",
  inspectorbox: ".inspector-column { contain: strict; }",
  canvasbox: ".workspace-column { contain: strict; }",
  // Ways that did not keep the toolbar's repaint to the buttons (with `opaque`).
  positioned: `${BUTTONS} { position: relative; z-index: 0; } ${VARIANTS_OPAQUE()}`,
  isolated: `${BUTTONS} { isolation: isolate; } ${VARIANTS_OPAQUE()}`,
  willchange: `${BUTTONS} { will-change: opacity; } ${VARIANTS_OPAQUE()}`,
  filter: `${BUTTONS}:disabled { opacity: 1 !important; filter: opacity(0.4); } ${VARIANTS_OPAQUE()}`,
  contained: `.topbar, .workspace-column { contain: paint; } ${VARIANTS_OPAQUE()}`,
  // Disabled buttons not dimmed at all: nothing translucent comes or goes.
  undimmed: `${BUTTONS}:disabled { opacity: 1 !important; } ${VARIANTS_OPAQUE()}`,
};
function VARIANTS_OPAQUE() {
  return `${BUTTONS}:not(:disabled) { opacity: 1 !important; }`;
}
const chosen = (args.find((arg) => arg.startsWith("--variants="))?.slice(11) ?? "none,opaque").split(",");
const byClick = args.includes("--by-click");
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const PARTS = ["handled", "toFrame", "layout", "rest", "framed"];

const SPLIT = `globalThis.__split = async (start, changed) => {
  const sample = {};
  await new Promise((resolve) => setTimeout(resolve, 0));
  sample.handled = performance.now() - start;
  for (let i = 0; i < 600; i += 1) {
    await new Promise((resolve) => requestAnimationFrame(resolve));
    if (!changed()) continue;
    const frame = performance.now();
    sample.toFrame = frame - start;
    document.body.getBoundingClientRect();
    document.body.offsetHeight;
    sample.layout = performance.now() - frame;
    await new Promise((resolve) => setTimeout(resolve, 0));
    sample.framed = performance.now() - start;
    sample.rest = sample.framed - sample.toFrame - sample.layout;
    return sample;
  }
  return null;
};
globalThis.__place = (id) => document.querySelector('.react-flow__node[data-id="' + id + '"]')?.getAttribute("style") ?? "";
true`;

// Drags the card by its header in six moves, a frame each, and splits its release.
const DROP = (id) => `(async () => {
  const card = document.querySelector('.react-flow__node[data-id="${id}"]');
  ${GESTURES}
  const release = await pressAndMove(aim(card.querySelector(".card-header, .low-detail-title") ?? card), 48, 32);
  const classes = card.className;
  const start = performance.now();
  release();
  return globalThis.__split(start, () => card.className !== classes);
})()`;

// Installed before the X key: splits the next Ctrl+Z from its keydown.
const UNDO_KEY = (id) => `(() => {
  const before = globalThis.__place("${id}");
  globalThis.__undo = new Promise((resolve) => {
    const taken = (event) => {
      if (event.key !== "z" && event.key !== "Z") return;
      window.removeEventListener("keydown", taken, { capture: true });
      resolve(globalThis.__split(performance.now(), () => globalThis.__place("${id}") !== before));
    };
    window.addEventListener("keydown", taken, { capture: true });
  });
  return true;
})()`;
const UNDO_CLICK = (id) => `(() => {
  const before = globalThis.__place("${id}");
  const start = performance.now();
  document.querySelector('button[title^="Undo"]').click();
  return globalThis.__split(start, () => globalThis.__place("${id}") !== before);
})()`;

// The undo's changes to the page, by hand: the card put back, its edges' paths, Undo and Redo.
const REPLAY = {
  card: `const c = document.querySelector('.react-flow__node[data-id="${MOVED_CARD}"]'); c.style.left = (parseFloat(c.style.left) + 48) + "px"; c.style.top = (parseFloat(c.style.top) + 32) + "px";`,
  edges: `for (const p of document.querySelectorAll(".react-flow__edge path")) { const d = p.getAttribute("d"); if (d && d.startsWith("M333,116")) p.setAttribute("d", d.replace(/C.*/, "C388,116 388,220 443,220")); }`,
  buttons: `for (const b of document.querySelectorAll('button[title^="Undo"], button[title^="Redo"]')) b.toggleAttribute("disabled");`,
  // Another change to the top bar, one that makes nothing translucent: its text colour.
  colour: `const b = document.querySelector(".topbar .secondary-button"); b.style.color = b.style.color ? "" : "red";`,
  fade: `const b = document.querySelector(".topbar .secondary-button"); b.style.opacity = b.style.opacity ? "" : "0.5";`,
};
Object.assign(REPLAY, {
  "card+colour": REPLAY.card + REPLAY.colour,
  "card+fade": REPLAY.card + REPLAY.fade,
  "card+buttons": REPLAY.card + REPLAY.buttons,
  "card+edges+buttons": REPLAY.card + REPLAY.edges + REPLAY.buttons,
});

// A click's changes to the page by hand, each timed (to the end of the next frame) and traced: the
// inspector's heading, a card's selection, both in one frame, and an opaque block of one colour
// over the area the click's frame paints (1392 x 772 below the top bar, right of the library's
// rail), over the page and with the page hidden beneath it.
const COVER = `let d = document.getElementById("bench-cover"); if (!d) { d = document.body.appendChild(document.createElement("div")); d.id = "bench-cover"; d.style.cssText = "position: fixed; left: 48px; top: 68px; width: 1392px; height: 772px; z-index: 99999; background: #222"; } else d.style.background = d.style.background.includes("34") ? "#232323" : "#222";`;
const CLICK_REPLAY = {
  heading: `document.querySelector(".inspector-column h2").textContent += "x";`,
  card: `document.querySelector('.react-flow__node[data-id="n1"] .workflow-node').classList.toggle("selected");`,
  cover: COVER,
  "cover, the page hidden": `document.querySelector(".app-shell").style.visibility = "hidden"; ${COVER}`,
};
CLICK_REPLAY["heading+card"] = CLICK_REPLAY.heading + CLICK_REPLAY.card;
const CLICK_REPLAY_ORDER = ["heading", "card", "heading+card", "cover", "cover, the page hidden"];
const TIMED = (script) => `(async () => { const start = performance.now(); ${script} await new Promise((resolve) => requestAnimationFrame(resolve)); await new Promise((resolve) => setTimeout(resolve, 0)); return performance.now() - start; })()`;

// The Timeline's records of one step, reduced to each frame's painted areas (width x height at x,y).
function paints(records) {
  const frames = [];
  const walk = (record, frame) => {
    if (record.type === "Paint") {
      const [x0, y0, x1, , , y2] = record.data.clip;
      frame.push(`${x1 - x0}x${y2 - y0}@${x0},${y0}`);
    }
    for (const child of record.children ?? []) walk(child, frame);
  };
  for (const record of records) {
    const frame = [];
    walk(record, frame);
    if (frame.length) frames.push(frame.join(" + "));
  }
  return frames.join(" | ") || "nothing";
}

const { home, env } = makeConfiguredHome();
const loads = [load()];
const lines = [];
let app;
try {
  app = await startInspected(env, editsDocument(size));
  const { inspector } = app;
  let records = null;
  inspector.on("Timeline.eventRecorded", ({ record }) => records?.push(record));
  const traced = async (step) => {
    records = [];
    await inspector.send("Timeline.enable");
    await inspector.send("Timeline.start");
    const value = await step();
    await inspector.send("Timeline.stop");
    await inspector.send("Timeline.disable");
    const painted = paints(records);
    if (process.env.FRAME_SPLIT_RECORDS) writeFileSync(process.env.FRAME_SPLIT_RECORDS, JSON.stringify(records, null, 1));
    records = null;
    return { value, painted };
  };
  const applyVariant = (variant) =>
    app.evaluate(`(() => { let sheet = document.getElementById("bench-variant"); if (!sheet) { sheet = document.createElement("style"); sheet.id = "bench-variant"; document.head.append(sheet); } sheet.textContent = ${JSON.stringify(VARIANTS[variant])}; return true; })()`);
  await app.evaluate(SPLIT);
  await app.evaluate("(document.activeElement?.blur(), true)");
  const elements = await app.evaluate("document.querySelectorAll('*').length");
  const window = await app.evaluate("[innerWidth, innerHeight].join(' x ')");
  lines.push(`${size} nodes, window ${window}, ${elements} elements in the page`);

  if (args.includes("--pixels")) {
    const { PNG } = createRequire(join(sourceDir, "web/package.json"))("playwright-core/lib/utilsBundle");
    const shot = async () => {
      await sleep(600);
      const { dataURL } = await inspector.send("Page.snapshotRect", { x: 0, y: 0, width: 1440, height: 140, coordinateSystem: "Viewport" });
      return PNG.sync.read(Buffer.from(dataURL.split(",")[1], "base64")).data;
    };
    const toggle = `(() => { for (const b of document.querySelectorAll('button[title^="Undo"], button[title^="Redo"], .layout-toolstrip button')) b.toggleAttribute("disabled"); return true; })()`;
    const differing = (a, b) => {
      let count = 0;
      let most = 0;
      for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) [count, most] = [count + 1, Math.max(most, Math.abs(a[i] - b[i]))];
      return count ? `${count} bytes (by up to ${most} of 255)` : "none";
    };
    for (const variant of chosen.filter((each) => each !== "none")) {
      const shots = [];
      for (const each of ["none", variant]) {
        await applyVariant(each);
        const first = await shot();
        await app.evaluate(toggle);
        shots.push([first, await shot()]);
        await app.evaluate(toggle);
      }
      lines.push(`  pixels of the top 140 px, ${variant} against none: ${differing(shots[0][0], shots[1][0])} differ as it stands, ${differing(shots[0][1], shots[1][1])} with the buttons toggled (toggling them changes ${differing(shots[0][0], shots[0][1])})`);
    }
    await applyVariant("none");
  }

  if (args.includes("--replay")) {
    for (const variant of chosen) {
      await applyVariant(variant);
      for (const [name, script] of Object.entries(REPLAY)) {
        await sleep(1000);
        const { painted } = await traced(async () => {
          await app.evaluate(`(() => { ${script} return true; })()`);
          await sleep(800);
        });
        lines.push(`  ${variant.padEnd(10)} replay ${name.padEnd(18)} painted ${painted}`);
      }
    }
    await applyVariant("none");
  }

  if (args.includes("--replay-click")) {
    await app.evaluate(`(document.querySelector('button[title="Expand inspector"]')?.click(), true)`);
    await sleep(1500);
    for (const name of CLICK_REPLAY_ORDER) {
      const times = [];
      for (let i = 0; i < 2 * edits; i += 1) {
        await sleep(300);
        times.push(await app.evaluate(TIMED(CLICK_REPLAY[name])));
      }
      await sleep(500);
      const { painted } = await traced(async () => {
        await sleep(400);
        await app.evaluate(`(() => { ${CLICK_REPLAY[name]} return true; })()`);
        await sleep(600);
      });
      lines.push(`  replay ${name.padEnd(24)} to the end of the next frame ${median(times).toFixed(1)} ms (${Math.min(...times).toFixed(0)}–${Math.max(...times).toFixed(0)}); painted ${painted.split(" | ").filter((each) => !/^(1048x175|796x199)@/.test(each)).join(" | ")}`);
      console.error(lines.at(-1));
    }
  }

  if (args.includes("--click")) {
    // A click on a card's header with the inspector open, to the end of the first frame in which the
    // inspector shows the node; cards n1 and n2 in turn.
    await app.evaluate(`(document.querySelector('button[title="Expand inspector"]')?.click(), true)`);
    await sleep(1500);
    const CLICK = (id) => `(() => {
      ${GESTURES}
      const aimed = aim(document.querySelector('.react-flow__node[data-id="${id}"] .card-header'));
      const start = performance.now();
      clickOn(aimed);
      const dispatched = performance.now() - start;
      // React renders a click's update in a microtask queued by the handlers: this one runs after it.
      return Promise.resolve().then(() => {
        const script = performance.now() - start;
        document.body.getBoundingClientRect();
        document.body.offsetHeight;
        const styled = performance.now() - start - script;
        return globalThis.__split(start, () => document.querySelector('[aria-label="Inspector"] input[aria-label="Node ID"]')?.value === "${id}").then((split) => split && Object.assign(split, { dispatched, script, styled }));
      });
    })()`;
    if (args.includes("--mutations")) {
      // What one click changes in the page: each changed element by its tag and first classes, with
      // the attribute or the children changed; the inspector's panel counted as one. From n2's
      // inspector, as the timed clicks are.
      await app.evaluate(CLICK("n2"));
      await sleep(700);
      await app.evaluate(`(() => {
        const name = (node) => node.nodeType === 1 ? node.tagName.toLowerCase() + [...node.classList].slice(0, 3).map((each) => "." + each).join("") : "text in " + name(node.parentNode);
        const seen = (globalThis.__seen = new Map());
        globalThis.__observer = new MutationObserver((records) => {
          for (const record of records) {
            const element = record.target.nodeType === 1 ? record.target : record.target.parentNode;
            const key = element.closest('[aria-label="Inspector"]') ? "(the inspector's panel)" : name(record.target) + " " + (record.type === "attributes" ? "@" + record.attributeName : record.type);
            seen.set(key, (seen.get(key) ?? 0) + 1);
          }
        });
        globalThis.__observer.observe(document.documentElement, { subtree: true, attributes: true, childList: true, characterData: true });
        return true;
      })()`);
      await app.evaluate(CLICK("n1"));
      await sleep(150);
      const seen = await app.evaluate(`(globalThis.__observer.disconnect(), [...globalThis.__seen].map(([key, count]) => count + " " + key).join("\\n"))`);
      lines.push(`  changed by a click:\n${seen.split("\n").map((line) => "    " + line).join("\n")}`);
      console.error(lines.at(-1));
    }
    for (const variant of chosen) {
      await applyVariant(variant);
      const samples = [];
      for (let i = 0; i < edits + 1; i += 1) {
        await sleep(700);
        samples.push(await app.evaluate(CLICK(i % 2 ? "n1" : "n2")));
      }
      samples.shift();
      await sleep(700);
      const { painted } = await traced(async () => {
        await sleep(Number(process.env.TRACE_SETTLE ?? 0));
        await app.evaluate(CLICK(edits % 2 ? "n2" : "n1"));
        await sleep(700);
      });
      lines.push(`  ${variant.padEnd(10)} click ${["dispatched", "script", "styled", ...PARTS].map((part) => `${part} ${median(samples.map((each) => each[part])).toFixed(1)}`).join("  ")}`);
      lines.push(`             painted: ${painted}`);
      console.error(lines.slice(-2).join("\n"));
    }
  }

  const step = async () => {
    await sleep(1200);
    const drop = await app.evaluate(DROP(MOVED_CARD));
    await sleep(1200);
    let undo;
    if (byClick) undo = await app.evaluate(UNDO_CLICK(MOVED_CARD));
    else {
      await app.evaluate(UNDO_KEY(MOVED_CARD));
      app.keys("Control+z");
      undo = await app.evaluate("globalThis.__undo");
    }
    if (!drop || !undo) throw new Error("the card did not move");
    return { drop, undo };
  };
  for (const variant of edits && !args.includes("--click") && !args.includes("--replay-click") ? chosen : []) {
    await applyVariant(variant);
    const samples = [];
    for (let i = 0; i < edits; i += 1) samples.push(await step());
    // The drop's and the undo's frames under the Timeline, apart.
    let undoPainted;
    const { painted: dropPainted } = await traced(async () => {
      await sleep(1200);
      await app.evaluate(DROP(MOVED_CARD));
      await sleep(1200);
    });
    ({ painted: undoPainted } = await traced(async () => {
      if (byClick) await app.evaluate(UNDO_CLICK(MOVED_CARD));
      else {
        await app.evaluate(UNDO_KEY(MOVED_CARD));
        app.keys("Control+z");
        await app.evaluate("globalThis.__undo");
      }
      await sleep(1200);
    }));
    for (const what of ["drop", "undo"]) lines.push(`  ${variant.padEnd(10)} ${what.padEnd(5)} ${PARTS.map((part) => `${part} ${median(samples.map((each) => each[what][part])).toFixed(1)}`).join("  ")}`);
    lines.push(`             painted: the drag and its drop ${dropPainted}; the undo ${undoPainted}`);
    console.error(lines.slice(-3).join("\n"));
  }
} finally {
  await app?.stop();
  await home.cleanup();
  loads.push(load());
}
console.log(`${lines[0]}; load ${loads.join(" → ")}; ms from the event, median of ${edits}${byClick ? "; the undo by a click on Undo" : ""}`);
for (const line of lines.slice(1)) console.log(line);

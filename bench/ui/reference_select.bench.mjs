#!/usr/bin/env node
// The first focus of a long reference select in the real window: an image card's prompt select
// over every text output of the bench document (6,667 at 20,000 nodes), from `focus()` to the end
// of its handlers, to the list being whole and to the end of the frame after. Each build given
// (OSTREL_BIN_DIR's, or this one's, and those after --other=DIR) in turn, round by round, each in
// a session of its own. Floors in the same page, turn by turn in alternating order: a bare
// <select> in the same row, holding the chosen option, that fills the same entries on its focus
// with one DocumentFragment, with one innerHTML, or one option at a time into the live select.
//   scripts/build && x node bench/ui/reference_select.bench.mjs [--turns=N] [--rounds=N] [--other=DIR ...] 3000 20000
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { makeConfiguredHome, sourceDir } from "../../tests/e2e/support.mjs";
import { startDriver } from "../../tests/e2e/webdriver.mjs";
import { DRAWN_PROBE, benchDocument, median } from "./canvas-probe.mjs";
import { runProbe, seededSession, workspaceReady } from "./window-session.mjs";

const flag = (name, fallback) => Number(process.argv.find((arg) => arg.startsWith(`--${name}=`))?.split("=")[1] ?? fallback);
const turns = flag("turns", 8);
const rounds = flag("rounds", 2);
const sizes = process.argv.slice(2).filter((arg) => /^\d+$/.test(arg)).map(Number);
const builds = [process.env.OSTREL_BIN_DIR ?? join(sourceDir, "build/bin"), ...process.argv.filter((arg) => arg.startsWith("--other=")).map((arg) => arg.slice(8))];
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

const frameEnd = "new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))";
// The inspector's reference select: the one holding a node output.
const findSelect = `[...document.querySelectorAll('[aria-label="Inspector"] select')].find((select) => select.value.startsWith("nodes."))`;

// Clicks card `id` (its top edge) and waits for its inspector and reference select, then settles.
const SHOW_PROBE = `async ({ id }) => {
  const card = document.querySelector('.react-flow__node[data-id="' + id + '"]');
  if (!card) throw new Error("no card " + id + " in the page");
  const box = card.getBoundingClientRect();
  const x = box.left + box.width / 2, y = box.top + 6;
  const target = document.elementFromPoint(x, y);
  for (const type of ["mousedown", "mouseup", "click"]) {
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: window, clientX: x, clientY: y, button: 0, buttons: type === "mousedown" ? 1 : 0 }));
  }
  const subtitle = () => document.querySelector('[aria-label="Inspector"] .inspector-heading-text p')?.textContent;
  for (let i = 0; i < 5000 && !(subtitle() === id && ${findSelect}); i += 1) await new Promise((resolve) => setTimeout(resolve, 1));
  const select = ${findSelect};
  if (subtitle() !== id || !select) throw new Error("the inspector did not show " + id + "'s reference select");
  await ${frameEnd};
  await new Promise((resolve) => setTimeout(resolve, 300));
  return select.options.length;
}`;

// Focuses a select and times it: its focus handlers, the list whole (the last change of its
// children, when they went on after the handlers), the end of the frame after. Blurs it after.
const timeFocus = `async (select) => {
  let changed = null;
  const observer = new MutationObserver(() => { changed = performance.now(); });
  observer.observe(select, { childList: true });
  const start = performance.now();
  select.focus();
  const handled = performance.now() - start;
  const atHandled = select.options.length;
  await ${frameEnd};
  const frame = performance.now() - start;
  for (let i = 0; i < 3; i += 1) await ${frameEnd};
  observer.disconnect();
  const options = select.options.length;
  const whole = atHandled === options ? handled : changed - start;
  const chosen = select.selectedOptions[0]?.textContent ?? null;
  select.blur();
  await ${frameEnd};
  return { handled, whole, frame, options, chosen };
}`;

// The application's select; the first time, keeps its entries in the page for the floors.
const APP_PROBE = `async () => {
  const select = ${findSelect};
  const before = select.options.length;
  const result = await (${timeFocus})(select);
  if (!globalThis.__entries) globalThis.__entries = [...select.options].map((option) => [option.value, option.textContent]);
  return { ...result, before };
}`;

const escape = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/"/g, "&quot;");
// A bare select beside the application's, holding its chosen entry, filled on its first focus.
const FLOOR_PROBE = `async ({ way }) => {
  const escape = ${escape};
  const entries = globalThis.__entries;
  const app = ${findSelect};
  const chosen = app.value;
  const select = document.createElement("select");
  const lone = document.createElement("option");
  lone.value = chosen;
  lone.textContent = entries.find(([value]) => value === chosen)?.[1] ?? chosen;
  select.append(lone);
  app.after(select);
  select.value = chosen;
  select.addEventListener("focus", () => {
    if (way === "fragment") {
      const fragment = document.createDocumentFragment();
      for (const [value, label] of entries) {
        const option = document.createElement("option");
        option.value = value;
        option.textContent = label;
        fragment.append(option);
      }
      select.replaceChildren(fragment);
    } else if (way === "html") {
      select.innerHTML = entries.map(([value, label]) => '<option value="' + escape(value) + '">' + escape(label) + "</option>").join("");
    } else {
      lone.remove();
      for (const [value, label] of entries) {
        const option = document.createElement("option");
        option.value = value;
        option.textContent = label;
        select.append(option);
      }
    }
    select.value = chosen;
  }, { once: true });
  await ${frameEnd};
  await ${frameEnd};
  const result = await (${timeFocus})(select);
  select.remove();
  await ${frameEnd};
  return result;
}`;

const FLOORS = ["fragment", "html", "append"];
// Two image cards in view at zoom 1 in a 1920 x 1080 window (every sixth node from n2 is one).
const CARDS = ["n2", "n26"];

async function session(driver, build, count) {
  const binary = join(build, "vorn-graph-ostrel");
  const s = await seededSession(driver, benchDocument(count), { binary, inspector: true });
  try {
    await s.setWindowRect({ x: 0, y: 0, width: 1920, height: 1080 });
    await runProbe(s, DRAWN_PROBE, { timeout: 180000 });
    await workspaceReady(s, 240000);
    await new Promise((resolve) => setTimeout(resolve, 500));
    return s;
  } catch (error) {
    await s.end().catch(() => {});
    throw error;
  }
}

const { home, env } = makeConfiguredHome();
const driver = await startDriver({ env });
// results.get(count).get(build or floor) = [{ handled, whole, frame, options, … }]
const results = new Map(sizes.map((count) => [count, new Map()]));
const put = (count, key, one) => results.get(count).set(key, [...(results.get(count).get(key) ?? []), one]);
try {
  for (let round = 1; round <= rounds; round += 1) {
    for (const count of sizes) {
      for (const build of builds) {
        const before = load();
        let s;
        try {
          s = await session(driver, build, count);
          const run = (probe, options) => runProbe(s, probe, options);
          // A turn not counted: the first focus compiles the code it runs.
          await run(SHOW_PROBE, { id: CARDS.at(-1) });
          await run(APP_PROBE);
          for (const way of FLOORS) await run(FLOOR_PROBE, { way });
          for (let turn = 0; turn < turns; turn += 1) {
            await run(SHOW_PROBE, { id: CARDS[turn % CARDS.length] });
            const app = async () => put(count, build, await run(APP_PROBE));
            const floors = async () => {
              for (const way of FLOORS) put(count, way, await run(FLOOR_PROBE, { way }));
            };
            if (turn % 2 === 0) {
              await app();
              await floors();
            } else {
              await floors();
              await app();
            }
          }
          console.error(`round ${round}, ${count} nodes, ${build}: load ${before} → ${load()}`);
        } catch (error) {
          console.error(`round ${round}, ${count} nodes, ${build}: failed: ${error.message}`);
        } finally {
          await s?.end().catch(() => {});
        }
      }
    }
  }
} finally {
  await driver.stop();
  await home.cleanup();
}

const ms = (values) => `${median(values).toFixed(1)} (${Math.min(...values).toFixed(1)}–${Math.max(...values).toFixed(1)})`;
console.log(`The first focus of the inspector's reference select, 1920 x 1080, ${rounds} rounds of ${turns} turns: ms from focus(), medians (min–max)`);
for (const [count, byKey] of results) {
  for (const [key, list] of byKey) {
    const of = (field) => ms(list.map((one) => one[field]));
    const shown = [...new Set(list.map((one) => `${one.before ?? 1} → ${one.options}`))].join(", ");
    const floor = FLOORS.includes(key) ? `floor (${key})` : key;
    console.log(`${count} nodes, ${floor}: options ${shown}; handlers ${of("handled")}, whole ${of("whole")}, end of the frame after ${of("frame")}`);
  }
}

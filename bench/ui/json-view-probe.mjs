// Shared by the JSON view benchmarks in Chromium and in the real window: the documents, and the
// in-page probes (sent to the page as source text) that place the caret, put a bare text area in
// the editor's place and time keys and undo steps from their keydown.
import { benchDocument } from "./canvas-probe.mjs";

/** The smallest benchmark document whose graph, as the JSON view shows it, has at least `bytes`. */
export function jsonViewDocument(bytes) {
  let count = 1;
  while (JSON.stringify(benchDocument(count).graph, null, 2).length < bytes) count += Math.max(1, Math.floor(count / 8));
  return benchDocument(count);
}

// The probes below run inside the page; each is the source of an async function expression.

/** What the keys go to: the bare text area when there is one, else the JSON view's editor. */
const TARGET = `const target = () => document.querySelector("#bench-floor") ?? document.querySelector(".json-text .cm-content");`;

/**
 * Puts the caret after "Benchmark" in the graph's name near the top, where a person would edit
 * it, and focuses it.
 */
export const CARET_PROBE = `async () => {
  ${TARGET}
  const box = target();
  box.focus();
  if (box instanceof HTMLTextAreaElement) {
    const at = box.value.indexOf('"Benchmark"') + 10;
    box.setSelectionRange(at, at);
    return;
  }
  const line = [...box.querySelectorAll(".cm-line")].find((each) => each.textContent.includes('"name": "Benchmark'));
  const text = line.firstChild;
  const range = document.createRange();
  range.setStart(text, text.data.indexOf('"Benchmark') + 10);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
  // The editor takes the selection from the selectionchange event.
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}`;

/** The graph's name as shown: the keys' check. */
export const NAME_PROBE = `async () => {
  ${TARGET}
  const box = target();
  const text = box instanceof HTMLTextAreaElement ? box.value : [...box.querySelectorAll(".cm-line")].map((line) => line.textContent).join("\\n");
  return /"name": "([^"]*)"/.exec(text)?.[1] ?? null;
}`;

/**
 * The floor: a bare text area of the editor's size holding \`text\` put in its place (the editor
 * hidden), which no script of the application listens to.
 */
export const FLOOR_PROBE = `async ({ text }) => {
  document.querySelector("#bench-floor")?.remove();
  const host = document.querySelector(".json-text");
  const bare = document.createElement("textarea");
  bare.id = "bench-floor";
  bare.spellcheck = false;
  bare.value = text;
  bare.style.cssText = "flex: 1; min-height: 0; resize: none; padding: 12px; font: 12.5px/1.5 monospace; tab-size: 2";
  host.after(bare);
  host.style.display = "none";
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}`;

/**
 * Times every following key from its keydown's first listener: to the end of what the key's own
 * events queued (the editing, a render), and to the end of the next frame (style, layout, paint).
 */
export const KEY_PROBE = `async () => {
  const samples = (globalThis.__keySamples = []);
  globalThis.__keyProbe?.abort();
  globalThis.__keyProbe = new AbortController();
  window.addEventListener("keydown", () => {
    const start = performance.now();
    const sample = {};
    setTimeout(() => (sample.handled = performance.now() - start), 0);
    requestAnimationFrame(() => setTimeout(() => { sample.framed = performance.now() - start; samples.push(sample); }, 0));
  }, { capture: true, signal: globalThis.__keyProbe.signal });
}`;

/**
 * Times the next key (undo or redo) from its keydown: to the end of the frame after the first that
 * shows the heading \`heading\`, and to the end of the last frame in which the view still changed
 * (three quiet frames in a row end it).
 * Answers at once; the times, or the error, land in \`__step\`, for the driver's key press has to
 * come after this script.
 */
export const STEP_PROBE = `async ({ heading, timeout = 60000 }) => {
  globalThis.__step = null;
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const afterFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const measure = async (start) => {
    let changed = true;
    const observer = new MutationObserver(() => (changed = true));
    observer.observe(document.querySelector(".view-area"), { subtree: true, childList: true, attributes: true, characterData: true });
    try {
      while (document.querySelector("h1")?.textContent !== heading) {
        await frame();
        if (performance.now() - start > timeout) throw new Error("the step did not show " + heading);
      }
      await afterFrame();
      const shown = performance.now() - start;
      let settled = shown;
      for (let quiet = 0; quiet < 3; ) {
        changed = false;
        await afterFrame();
        if (changed) {
          settled = performance.now() - start;
          quiet = 0;
        } else quiet += 1;
      }
      return { shown, settled };
    } finally {
      observer.disconnect();
    }
  };
  window.addEventListener("keydown", () => {
    measure(performance.now()).then((times) => (globalThis.__step = times), (error) => (globalThis.__step = { error: String(error) }));
  }, { capture: true, once: true });
}`;

/**
 * The undo's floor: a change of one short text beside the heading (by script, nothing else
 * changed), timed as an undo is, to the end of the frame after the first that shows it. Answers
 * the times of \`count\` changes, 300 ms apart.
 */
export const TEXT_CHANGE_PROBE = `async ({ count = 5 }) => {
  const afterFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  let tick = document.querySelector("#bench-tick");
  if (!tick) {
    tick = document.createElement("span");
    tick.id = "bench-tick";
    document.querySelector("h1").after(tick);
    await afterFrame();
  }
  const times = [];
  for (let i = 0; i < count; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 300));
    const start = performance.now();
    tick.textContent = i % 2 ? "" : "x";
    await afterFrame();
    await afterFrame();
    times.push(performance.now() - start);
  }
  return times;
}`;
